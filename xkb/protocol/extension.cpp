// XKEYBOARD's registration in its fixed place among the built-in extensions (only with "+kb"),
// the resource type of the clients' interest records, and what a client's leaving does to them.
#include "xkb/protocol/extension.h"

#include "core/input/input_device.h"
#include "core/protocol/extension.h"
#include "os/log.h"
#include "xkb/init.h"
#include "xkb/input/events.h"
#include "xkb/protocol/requests.h"

int XkbEventBase = 0;
int XkbReqCode = 0;
ResourceType RTXkbClient = 0;

namespace {

bool IsLiveDevice(const InputDevice *device) {
    for (const InputDevice *list : {inputInfo.devices, inputInfo.off_devices}) {
        for (const InputDevice *each = list; each != nullptr; each = each->next) {
            if (each == device) {
                return true;
            }
        }
    }
    return false;
}

// Nothing of the extension's own is reset between generations.
void XkbResetProc(ExtensionEntry *) {
}

} // namespace

int XkbClientGone(void *data, XID id) {
    auto *device = static_cast<InputDevice *>(data);
    // A device closed first took its records with it.
    if (device != nullptr && IsLiveDevice(device) && !RemoveResourceClient(device, id)) {
        LogPrintf("Internal Error! bad RemoveResourceClient in XkbClientGone\n");
    }
    return 1;
}

void XkbExtensionInit() {
    XkbRegisterCoreHooks();
    ExtensionEntry *entry = AddExtensions("XKEYBOARD", 1, 1, ProcXkbDispatch, SProcXkbDispatch,
                                          XkbResetProc, StandardMinorOpcode);
    if (entry == nullptr) {
        XkbEventBase = 0;
        XkbReqCode = 0;
        XkbErrorBase = 0;
        return;
    }
    XkbEventBase = entry->firstEvent;
    XkbErrorBase = entry->firstError;
    XkbReqCode = entry->majorOpcode;
    RTXkbClient = CreateNewResourceType(XkbClientGone);
}
