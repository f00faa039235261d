// GDI's object records (bitmaps, brushes, pens, regions, fonts) and the handle table behind them.
//
// An object handle is a 32-bit number: bit 31 set, the slot's generation in bits 16 to 30 and
// the slot index in the low 16 bits, so a deleted object's handle names nothing until the slot's
// generation wraps, and no object handle equals a DC handle.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <windows.h>

#include "platform/gdi/raster_font.h"
#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"

namespace platform {

struct BitmapObject {
    Surface surface;
    HDC selectedInto = nullptr; // the one DC holding it, or null
    // DIB sections: the caller's view of the pixels, in the DIB's own layout. The surface is
    // brought up to date from it before GDI reads and written back after GDI draws.
    bool dibSection = false;
    BITMAPINFOHEADER dibHeader{};
    std::vector<std::uint8_t> dibInfo; // the header and an RGBQUAD colour table
    std::unique_ptr<std::uint32_t[]> dibMemory;
};

struct BrushObject {
    UINT style = BS_SOLID; // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN, BS_DIBPATTERNPT
    COLORREF colour = 0;   // solid and hatched
    int hatch = 0;
    // Pattern brushes: the pattern's pixels (monochrome, or the display's format).
    Surface pattern;
    // A monochrome DIB pattern's two colours; a monochrome bitmap pattern takes the DC's text
    // (0) and background (1) colours instead.
    bool patternColoursGiven = false;
    COLORREF patternColours[2] = {0, 0};
};

struct PenObject {
    int style = PS_SOLID;
    int width = 0;
    COLORREF colour = 0;
};

struct RegionObject {
    RegionData data;
};

struct FontObject {
    LOGFONTA logFont{}; // as asked
    RasterFontRef font; // what it draws with
};

using GdiObjectData =
    std::variant<BitmapObject, BrushObject, PenObject, RegionObject, FontObject>;

struct GdiObject {
    HGDIOBJ handle = nullptr;
    bool stock = false;
    int selectCount = 0; // DCs holding it now (bitmaps: 0 or 1)
    GdiObjectData data;
};

// The record of a live object, or null.
GdiObject *LookupObject(HGDIOBJ handle);
template <typename T> T *LookupObjectOf(HGDIOBJ handle) {
    GdiObject *object = LookupObject(handle);
    return object == nullptr ? nullptr : std::get_if<T>(&object->data);
}
// Adds an object; null (ERROR_NOT_ENOUGH_MEMORY) when the table is full.
GdiObject *NewObject(GdiObjectData &&data);

// The 1 x 1 monochrome bitmap every memory DC starts with.
HBITMAP DefaultBitmap();

// Brings a DIB section's surface up to date from its memory, and back.
void SyncDibSectionIn(BitmapObject &bitmap);
void SyncDibSectionOut(BitmapObject &bitmap);

// The format of the pixels a DC draws into: the display's, or its bitmap's.
PixelFormat TargetFormat(HDC hdc);

// Test driver: the number of live objects that are not stock objects.
int LiveObjectCount();

} // namespace platform
