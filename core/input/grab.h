// The grab record: an active grab (held inline in its device) or a passive grab (on a
// window's list).
#pragma once

#include <cstdint>

#include "core/client.h"

struct CursorRecord;
struct InputDevice;
struct WindowRecord;

struct GrabRecord {
    GrabRecord *next; // passive grabs: the next grab of the window
    XID resource;     // its client bits name the grabbing client
    InputDevice *device;
    WindowRecord *window;
    unsigned ownerEvents : 1;
    unsigned keyboardMode : 1; // 0 synchronous, 1 asynchronous
    unsigned pointerMode : 1;
    unsigned coreGrab : 1;
    unsigned coreMods : 1;
    std::uint8_t type; // KeyPress or ButtonPress for passive grabs
    std::uint16_t modifiersDetail;
    InputDevice *modifierDevice;
    std::uint8_t detail; // key or button
    WindowRecord *confineTo;
    CursorRecord *cursor;
    std::uint32_t eventMask;
};
