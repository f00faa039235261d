#include "extensions/big_requests.h"

#include "core/protocol/byte_order.h"
#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"
#include "wire/bigreq.h"

namespace {

constexpr int X_BigReqEnable = 0;

void BigReqResetProc(ExtensionEntry *) {
}

} // namespace

int ProcBigReqDispatch(ClientPtr client) {
    if (client->swapped) {
        SwapRequestLength(client);
    }
    if (RequestMinorOpcode(client) != X_BigReqEnable) {
        return BadRequest;
    }
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    // From now on a request whose 16-bit length is 0 carries its length in the next word.
    client->big_requests = true;
    wire::bigreq::EnableReply reply;
    reply.maximum_request_length = BigRequestsMaxLength;
    SendReply(client, reply);
    return client->noClientException;
}

void BigReqExtensionInit() {
    (void)AddExtensions("BIG-REQUESTS", 0, 0, ProcBigReqDispatch, ProcBigReqDispatch,
                        BigReqResetProc, StandardMinorOpcode);
}
