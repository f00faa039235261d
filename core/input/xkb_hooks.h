// The keyboard extension's entry points into the core's input code: device set-up and clean-up,
// event processing and delivery, the core keyboard requests. The core calls them only while
// XkbEnabled is set (and for clean-up, which finds nothing to free without the extension). The
// table's defaults do the least: the core keyboard and pointer paths, as without "+kb". The
// keyboard extension fills the table from its start-up (XkbRegisterCoreHooks).
#pragma once

#include <cstdint>

#include "core/client.h"

struct InputDevice;
struct ProtocolEvent;
struct XkbDeviceInfo;
struct XkbLedInfo;

// "+kb" on, "-kb" off; off by default. Read on the event paths: a plain flag.
extern bool XkbEnabled;

// What caused a keyboard-extension change; all fields zero: not recorded.
struct XkbEventCause {
    std::uint8_t keycode;
    std::uint8_t eventType;
    std::uint8_t majorCode;
    std::uint8_t minorCode;
    ClientPtr client;
};

// The key-symbols bit of a client's map-notify selection (mapNotifyMask).
constexpr unsigned XKB_MAP_NOTIFY_KEY_SYMS = 0x02;

struct XkbCoreHooks {
    // The devices' input procedures while the extension is on.
    void (*processKeyboardEvent)(ProtocolEvent *events, InputDevice *keyboard, int count);
    void (*processPointerEvent)(ProtocolEvent *events, InputDevice *pointer, int count);
    // A keyboard's key class was built / its feedback added.
    void (*initDevice)(InputDevice *device);
    bool (*finishKeyboardInit)(InputDevice *device);
    // Clean-up of a closing device (each accepts what the extension never set up).
    void (*freeDeviceInfo)(XkbDeviceInfo *info);
    void (*freeLedInfo)(XkbLedInfo *led);
    void (*removeDeviceInterests)(InputDevice *device);
    // The core keyboard requests' effects on the extension's description.
    void (*applyCoreMappingChange)(InputDevice *device, int request, int first, int count,
                                   ClientPtr client);
    void (*markExplicitAutoRepeat)(InputDevice *device, int key);
    void (*applyCoreLedChange)(InputDevice *device, std::uint32_t affect, std::uint32_t values,
                               const XkbEventCause *cause);
    void (*applyCoreAutoRepeat)(InputDevice *device, int key, bool on);
    void (*ringBellAndNotify)(bool force, bool eventOnly, InputDevice *keyboard, int percent,
                              void *controls, int bellClass, std::uint32_t name, void *window,
                              ClientPtr client);
    // Adjusts the state in core events before they go to a client; 0: send nothing.
    int (*adjustEventsForClient)(ClientPtr client, int count, ProtocolEvent *events);
};

extern XkbCoreHooks xkbCoreHooks;
