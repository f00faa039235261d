#include "core/input/xkb_hooks.h"

#include "core/input/processing.h"

bool XkbEnabled = false;

namespace {

void NoDevice(InputDevice *) {
}

bool NoKeyboardInit(InputDevice *) {
    return true;
}

void NoDeviceInfo(XkbDeviceInfo *) {
}

void NoLedInfo(XkbLedInfo *) {
}

void NoMappingChange(InputDevice *, int, int, int, ClientPtr) {
}

void NoExplicitAutoRepeat(InputDevice *, int) {
}

void NoLedChange(InputDevice *, std::uint32_t, std::uint32_t, const XkbEventCause *) {
}

void NoAutoRepeat(InputDevice *, int, bool) {
}

void NoBell(bool, bool, InputDevice *, int, void *, int, std::uint32_t, void *, ClientPtr) {
}

int EventsUnchanged(ClientPtr, int, ProtocolEvent *) {
    return 1;
}

} // namespace

constinit XkbCoreHooks xkbCoreHooks = {
    ProcessCoreKeyboardEvent,
    ProcessCorePointerEvent,
    NoDevice,
    NoKeyboardInit,
    NoDeviceInfo,
    NoLedInfo,
    NoDevice,
    NoMappingChange,
    NoExplicitAutoRepeat,
    NoLedChange,
    NoAutoRepeat,
    NoBell,
    EventsUnchanged,
};
