// FIXME: XKEYBOARD's requests come with the request handlers; until then its slot is held
// unseen by clients (so that later extensions keep their numbers), while its event code, its
// major opcode and the interest resource type already serve the events and the interest
// records.
#include "xkb/xkb_extension.h"

#include "core/input/input_device.h"
#include "core/protocol/extension.h"
#include "xkb/xkb_events.h"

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
    if (device != nullptr && IsLiveDevice(device)) {
        (void)RemoveResourceClient(device, id);
    }
    return 0;
}

void XkbExtensionInit() {
    RTXkbClient = CreateNewResourceType(XkbClientGone);
    ExtensionEntry *entry = ReserveExtensionSlot(1, 1);
    if (entry == nullptr || RTXkbClient == 0) {
        XkbEventBase = 0;
        XkbReqCode = 0;
        return;
    }
    XkbEventBase = entry->firstEvent;
    XkbReqCode = entry->majorOpcode;
}
