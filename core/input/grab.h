// The grab record: an active grab (held inline in its device) or a passive grab (on a
// window's list).
#pragma once

#include <cstdint>

#include "core/client.h"

struct CursorRecord;
struct InputDevice;
struct WindowRecord;

// A key, button or modifier detail of a passive grab: an exact value, or the wildcard with an
// optional mask of the values still covered (8 words of 32 bits; a cleared bit was excluded
// by a later ungrab).
struct DetailRec {
    std::uint16_t exact;
    std::uint32_t *pMask; // owned; null = every value
};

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
    DetailRec modifiersDetail;
    InputDevice *modifierDevice;
    DetailRec detail; // key or button
    WindowRecord *confineTo;
    CursorRecord *cursor;
    std::uint32_t eventMask;
};
