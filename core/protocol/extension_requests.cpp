// QueryExtension and ListExtensions: the registry's answers (core/protocol/extension.h) as replies.
#include "core/protocol/extension_requests.h"

#include <cstring>

#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/alloc.h"

int ProcQueryExtension(ClientPtr client) {
    QueryExtensionAnswer answer;
    if (int result = AnswerQueryExtension(client, &answer); result != Success) {
        return result;
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard8(reply, 8, answer.present ? 1 : 0);
    PutCard8(reply, 9, answer.majorOpcode);
    PutCard8(reply, 10, answer.firstEvent);
    PutCard8(reply, 11, answer.firstError);
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcListExtensions(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    int count = 0;
    const std::size_t length = ExtensionNamesLength(&count);
    std::uint8_t *names = nullptr;
    if (length != 0) {
        names = static_cast<std::uint8_t *>(ServerAlloc(static_cast<long>(length)));
        if (names == nullptr) {
            return BadAlloc;
        }
        WriteExtensionNames(names);
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, static_cast<std::uint32_t>((length + 3) / 4));
    PutCard8(reply, 1, static_cast<std::uint8_t>(count));
    WriteReplyToClient(client, sizeof reply, reply);
    if (length != 0) {
        WriteReplyData(client, static_cast<int>(length), names, nullptr);
        ServerFree(names);
    }
    return client->noClientException;
}

namespace {

void Swap16At(std::uint8_t *request, int offset) {
    std::uint16_t value;
    std::memcpy(&value, request + offset, sizeof value);
    SwapShorts(&value, 1);
    std::memcpy(request + offset, &value, sizeof value);
}

} // namespace

int SProcQueryExtension(ClientPtr client) {
    Swap16At(client->requestBuffer, 2);
    if (client->req_len < 2) {
        return BadLength;
    }
    Swap16At(client->requestBuffer, 4);
    return ProcQueryExtension(client);
}
