#include "core/extension_requests.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/dispatch.h"
#include "core/extension.h"
#include "core/x_errors.h"
#include "os/alloc.h"
#include "windows/host/trace.h"

namespace {

struct xQueryExtensionReply {
    std::uint8_t type;
    std::uint8_t pad0;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint8_t present;
    std::uint8_t majorOpcode;
    std::uint8_t firstEvent;
    std::uint8_t firstError;
    std::uint8_t pad[20];
};
static_assert(sizeof(xQueryExtensionReply) == 32);

struct xListExtensionsReply {
    std::uint8_t type;
    std::uint8_t nExtensions;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint8_t pad[24];
};
static_assert(sizeof(xListExtensionsReply) == 32);

} // namespace

int ProcQueryExtension(ClientPtr client) {
    QueryExtensionAnswer answer{};
    if (int error = AnswerQueryExtension(client, &answer); error != Success) {
        return error;
    }
    xQueryExtensionReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.present = answer.present ? 1 : 0;
    reply.majorOpcode = answer.majorOpcode;
    reply.firstEvent = answer.firstEvent;
    reply.firstError = answer.firstError;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int SProcQueryExtension(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    std::swap(request[2], request[3]);
    if (client->req_len < 2) {
        return BadLength;
    }
    std::swap(request[4], request[5]);
    return ProcQueryExtension(client);
}

int ProcListExtensions(ClientPtr client) {
    if (client->req_len != 1) {
        return BadLength;
    }
    int count = 0;
    std::size_t length = ExtensionNamesLength(&count);
    xListExtensionsReply reply{};
    reply.type = 1;
    reply.nExtensions = static_cast<std::uint8_t>(count);
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.length = static_cast<std::uint32_t>((length + 3) / 4);
    std::uint8_t *names = nullptr;
    if (length > 0) {
        names = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(length)));
        if (names == nullptr) {
            return BadAlloc;
        }
        WriteExtensionNames(names);
    }
    WriteReplyToClient(client, sizeof reply, &reply);
    if (names != nullptr) {
        (void)TraceWriteClientOutput(client, static_cast<int>(length), names);
        ServerFree(names);
    }
    return client->noClientException;
}
