#include "extensions/sundry.h"

#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "extensions/swap_fields.h"
#include "os/io.h"
#include "os/options.h"

namespace {

constexpr int X_MITSetBugMode = 0;
constexpr int X_MITGetBugMode = 1;

int ProcSetBugMode(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const std::uint8_t mode = RequestCard8(client, 4);
    if (mode != 0 && mode != 1) {
        client->errorValue = mode;
        return BadValue;
    }
    bugCompatibility = mode != 0;
    return Success;
}

int ProcGetBugMode(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard8(reply, 1, bugCompatibility ? 1 : 0);
    if (client->swapped) {
        SwapReplyHeader(reply);
    }
    (void)WriteClientOutput(client, sizeof reply, reply);
    return client->noClientException;
}

void SundryResetProc(ExtensionEntry *) {
}

} // namespace

int ProcSundryDispatch(ClientPtr client) {
    switch (client->requestBuffer[1]) {
    case X_MITSetBugMode:
        return ProcSetBugMode(client);
    case X_MITGetBugMode:
        return ProcGetBugMode(client);
    default:
        return BadRequest;
    }
}

int ProcSundryDispatchSwapped(ClientPtr client) {
    SwapCard16At(client->requestBuffer, 2);
    return ProcSundryDispatch(client);
}

void SundryExtensionInit() {
    (void)AddExtensions("MIT-SUNDRY-NONSTANDARD", 0, 0, ProcSundryDispatch,
                        ProcSundryDispatchSwapped, SundryResetProc, StandardMinorOpcode);
}
