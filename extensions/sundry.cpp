#include "extensions/sundry.h"

#include "core/protocol/byte_order.h"
#include "core/protocol/extension.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"
#include "os/options.h"
#include "wire/sundry.h"

namespace {

constexpr int X_MITSetBugMode = 0;
constexpr int X_MITGetBugMode = 1;

int ProcSetBugMode(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const std::uint8_t mode = RequestFields<wire::sundry::SetBugModeRequest>(client).on_off;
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
    wire::sundry::GetBugModeReply reply;
    reply.on_off = bugCompatibility ? 1 : 0;
    SendReply(client, reply);
    return client->noClientException;
}

void SundryResetProc(ExtensionEntry *) {
}

} // namespace

int ProcSundryDispatch(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_MITGetBugMode + 1>({
        {X_MITSetBugMode, ProcSetBugMode},
        {X_MITGetBugMode, ProcGetBugMode},
    });
    return DispatchMinor(client, kHandlers);
}

int ProcSundryDispatchSwapped(ClientPtr client) {
    SwapRequestLength(client);
    return ProcSundryDispatch(client);
}

void SundryExtensionInit() {
    (void)AddExtensions("MIT-SUNDRY-NONSTANDARD", 0, 0, ProcSundryDispatch,
                        ProcSundryDispatchSwapped, SundryResetProc, StandardMinorOpcode);
}
