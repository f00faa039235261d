#include "extensions/big_requests.h"

#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "extensions/swap_fields.h"
#include "os/io.h"

namespace {

constexpr int X_BigReqEnable = 0;

void BigReqResetProc(ExtensionEntry *) {
}

} // namespace

int ProcBigReqDispatch(ClientPtr client) {
    if (client->swapped) {
        SwapCard16At(client->requestBuffer, 2);
    }
    if (client->requestBuffer[1] != X_BigReqEnable) {
        return BadRequest;
    }
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    // From now on a request whose 16-bit length is 0 carries its length in the next word.
    client->big_requests = true;
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard32(reply, 8, BigRequestsMaxLength);
    if (client->swapped) {
        SwapReplyHeader(reply);
        SwapCard32At(reply, 8);
    }
    (void)WriteClientOutput(client, sizeof reply, reply);
    return client->noClientException;
}

void BigReqExtensionInit() {
    (void)AddExtensions("BIG-REQUESTS", 0, 0, ProcBigReqDispatch, ProcBigReqDispatch,
                        BigReqResetProc, StandardMinorOpcode);
}
