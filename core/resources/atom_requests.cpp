// The InternAtom and GetAtomName requests, with their swapped entries and reply swappers.
// The core request handlers' module takes them over (its definitions win at link time).
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/resources/atom.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"
#include "windows/host/trace.h"

namespace {

std::uint16_t Load16(const std::uint8_t *p) {
    std::uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint32_t Load32(const std::uint8_t *p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void Swap16At(std::uint8_t *p) {
    std::swap(p[0], p[1]);
}

void Swap32At(std::uint8_t *p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

struct xInternAtomReply {
    std::uint8_t type;
    std::uint8_t pad1;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t atom;
    std::uint8_t pad[20];
};
static_assert(sizeof(xInternAtomReply) == 32);

struct xGetAtomNameReply {
    std::uint8_t type;
    std::uint8_t pad1;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint16_t nameLength;
    std::uint8_t pad[22];
};
static_assert(sizeof(xGetAtomNameReply) == 32);

} // namespace

[[gnu::weak]] int ProcInternAtom(ClientPtr client) {
    const std::uint8_t *request = client->requestBuffer;
    if (client->req_len < 2) {
        return BadLength;
    }
    std::size_t nameLength = Load16(request + 4);
    if (client->req_len != 2 + (nameLength + 3) / 4) {
        return BadLength;
    }
    std::uint8_t onlyIfExists = request[1];
    if (onlyIfExists > 1) {
        client->errorValue = onlyIfExists;
        return BadValue;
    }
    Atom atom =
        MakeAtom(reinterpret_cast<const char *>(request + 8), nameLength, onlyIfExists == 0);
    if (atom == BAD_RESOURCE) {
        return BadAlloc;
    }
    xInternAtomReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.length = 0;
    reply.atom = atom;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

[[gnu::weak]] int ProcGetAtomName(ClientPtr client) {
    if (client->req_len != 2) {
        return BadLength;
    }
    Atom atom = Load32(client->requestBuffer + 4);
    const char *name = NameForAtom(atom);
    if (name == nullptr) {
        client->errorValue = atom;
        return BadAtom;
    }
    std::size_t length = std::strlen(name);
    xGetAtomNameReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.length = static_cast<std::uint32_t>((length + 3) / 4);
    reply.nameLength = static_cast<std::uint16_t>(length);
    WriteReplyToClient(client, sizeof reply, &reply);
    (void)TraceWriteClientOutput(client, static_cast<int>(length), name);
    return client->noClientException;
}

[[gnu::weak]] int SProcInternAtom(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    Swap16At(request + 2);
    if (client->req_len < 2) {
        return BadLength;
    }
    Swap16At(request + 4);
    return ProcInternAtom(client);
}

[[gnu::weak]] int SProcResourceReq(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    Swap16At(request + 2);
    if (client->req_len < 2) {
        return BadLength;
    }
    Swap32At(request + 4);
    return ProcVector[request[0]](client);
}

[[gnu::weak]] void SInternAtomReply(ClientPtr client, int size, void *reply) {
    auto *bytes = static_cast<std::uint8_t *>(reply);
    Swap16At(bytes + 2);
    Swap32At(bytes + 8);
    (void)WriteClientOutput(client, size, reply);
}

[[gnu::weak]] void SGetAtomNameReply(ClientPtr client, int size, void *reply) {
    auto *bytes = static_cast<std::uint8_t *>(reply);
    Swap16At(bytes + 2);
    Swap32At(bytes + 4);
    Swap16At(bytes + 8);
    (void)WriteClientOutput(client, size, reply);
}
