// The InternAtom and GetAtomName requests.
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/trace.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "os/io.h"
#include "wire/xproto.h"

int ProcInternAtom(ClientPtr client) {
    const auto fields = RequestFields<wire::xproto::InternAtomRequest>(client);
    const std::uint8_t *request = client->requestBuffer;
    if (client->req_len < 2) {
        return BadLength;
    }
    std::size_t nameLength = fields.name_len;
    if (client->req_len != 2 + (nameLength + 3) / 4) {
        return BadLength;
    }
    std::uint8_t onlyIfExists = fields.only_if_exists;
    if (onlyIfExists > 1) {
        client->errorValue = onlyIfExists;
        return BadValue;
    }
    Atom atom =
        MakeAtom(reinterpret_cast<const char *>(request + 8), nameLength, onlyIfExists == 0);
    if (atom == BAD_RESOURCE) {
        return BadAlloc;
    }
    wire::xproto::InternAtomReply reply;
    StartReply(reply, client, 0);
    reply.atom = atom;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcGetAtomName(ClientPtr client) {
    if (client->req_len != 2) {
        return BadLength;
    }
    Atom atom = RequestFields<wire::xproto::GetAtomNameRequest>(client).atom;
    const char *name = NameForAtom(atom);
    if (name == nullptr) {
        client->errorValue = atom;
        return BadAtom;
    }
    std::size_t length = std::strlen(name);
    wire::xproto::GetAtomNameReply reply;
    StartReply(reply, client, static_cast<std::uint32_t>((length + 3) / 4));
    reply.name_len = static_cast<std::uint16_t>(length);
    WriteReplyToClient(client, sizeof reply, &reply);
    (void)TraceWriteClientOutput(client, static_cast<int>(length), name);
    return client->noClientException;
}
