// FIXME: indicators follow no XKB state yet: no feedback gets an LED record, so there is
// nothing to scan or evaluate, and a core LED change stays the core's alone.
#include "xkb/xkb_indicators.h"

#include "os/alloc.h"

XkbLedInfo *XkbLookupLedInfo(InputDevice *, unsigned, unsigned, unsigned) {
    return nullptr;
}

void XkbFreeLedInfo(XkbLedInfo *led) {
    ServerFree(led);
}

void XkbScanIndicatorMaps(InputDevice *, XkbLedInfo *, std::uint32_t) {
}

void XkbRecomputeIndicators(InputDevice *, std::uint32_t, bool, XkbChangeSet *,
                            const XkbEventCause *) {
}

std::uint32_t XkbLedUsesControls(const XkbLedInfo *led) {
    return led != nullptr ? led->usesControls : 0;
}

void XkbApplyCoreLedChange(InputDevice *, std::uint32_t, std::uint32_t, const XkbEventCause *) {
}
