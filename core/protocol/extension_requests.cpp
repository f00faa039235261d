// QueryExtension and ListExtensions: the registry's answers (core/protocol/extension.h) as replies.
#include "core/protocol/extension_requests.h"

#include <cstring>

#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "wire/xproto.h"

int ProcQueryExtension(ClientPtr client) {
    QueryExtensionAnswer answer;
    if (int result = AnswerQueryExtension(client, &answer); result != Success) {
        return result;
    }
    wire::xproto::QueryExtensionReply reply;
    StartReply(reply, client, 0);
    reply.present = answer.present ? 1 : 0;
    reply.major_opcode = answer.majorOpcode;
    reply.first_event = answer.firstEvent;
    reply.first_error = answer.firstError;
    WriteReplyToClient(client, sizeof reply, &reply);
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
    wire::xproto::ListExtensionsReply reply;
    StartReply(reply, client, static_cast<std::uint32_t>((length + 3) / 4));
    reply.names_len = static_cast<std::uint8_t>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (length != 0) {
        WriteReplyData(client, static_cast<int>(length), names, nullptr);
        ServerFree(names);
    }
    return client->noClientException;
}

namespace {} // namespace

int SProcQueryExtension(ClientPtr client) {
    SwapRequestLength(client);
    if (client->req_len < wire::xproto::QueryExtensionRequest::kWords) {
        return BadLength;
    }
    wire::xproto::QueryExtensionRequest::Swap(client->requestBuffer);
    return ProcQueryExtension(client);
}
