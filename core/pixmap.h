// The server's pixmap record. The device layer keeps a pixmap's pixels in a GDI bitmap and
// its pixmaps in a least-recently-used list (windows/gdi/pixmap.h); the core and the generic
// drawing layer use a pixmap as its drawable and count its references.
#pragma once

#include <cstdint>

#include <windows.h>

#include "core/drawable.h"

struct PixmapRecord {
    DrawableHeader drawable; // first: a pixmap is used as its drawable
    std::int32_t refcnt;     // destroyed at 0
    std::int32_t devKind;    // bytes per row: 0, not used by the device layer
    void *devPrivate;        // the DIB copy while swapped out (no bitmap), else null
    PixmapRecord *older;     // toward the least recently used end of the list
    PixmapRecord *newer;     // toward the head
    HBITMAP bitmap;          // null while swapped out
};
