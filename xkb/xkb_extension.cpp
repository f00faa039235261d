// FIXME: XKEYBOARD stays unseen by clients until the map, names and geometry requests exist:
// a library that finds the extension asks for the keyboard map at once and treats the
// BadRequest it would get as fatal. Its slot is held (so that later extensions keep their
// numbers); the event code, the major opcode, the error code and the interest resource type
// already serve the events, the interest records and the request handlers built so far
// (xkb/xkb_requests.cpp).
#include "xkb/xkb_extension.h"

#include "core/input/input_device.h"
#include "core/protocol/extension.h"
#include "os/log.h"
#include "xkb/xkb_events.h"
#include "xkb/xkb_requests.h"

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
    RTXkbClient = CreateNewResourceType(XkbClientGone);
    ExtensionEntry *entry = ReserveExtensionSlot(1, 1);
    if (entry == nullptr || RTXkbClient == 0) {
        XkbEventBase = 0;
        XkbReqCode = 0;
        XkbErrorBase = 0;
        return;
    }
    XkbEventBase = entry->firstEvent;
    XkbErrorBase = entry->firstError;
    XkbReqCode = entry->majorOpcode;
}
