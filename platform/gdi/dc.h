// GDI's device-context records and the handle table behind HDC values.
//
// A DC handle is a 32-bit number: the slot index in the low 16 bits and the slot's generation
// above it, so a released DC's handle does not name the next DC made in its slot.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <windows.h>

#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/window_area.h"

namespace platform {

struct BitmapObject;

enum class DCKind {
    Display, // GetDC/GetWindowDC: the screen, or a window's part of it
    Memory,  // CreateCompatibleDC: the bitmap selected into it
};

// What SaveDC keeps and RestoreDC puts back.
struct DCState {
    HBITMAP bitmap = nullptr; // memory DCs
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin = {0, 0};
    POINT position = {0, 0};
    std::optional<RegionData> clip; // DC coordinates; none: no clip region
};

struct DCRecord {
    HDC hdc;
    DCKind kind;
    HWND hwnd;        // the window given to GetDC (null: the whole screen)
    bool wholeWindow; // GetWindowDC: the window's frame included
    DCState state;
    // The window's drawing area as last worked out, kept while the window layout generation
    // (window_dc.h) and the screen's size stay as they were.
    std::optional<WindowDrawArea> area;
    std::uint64_t areaGeneration = 0;
    SIZE areaScreen = {0, 0};
    std::uint64_t areaStamp = 0; // bumped each time area is worked out again
    std::vector<DCState> saved;  // SaveDC's stack, oldest first
    // The drawing area combined with the clip region, as last worked out, and what it was
    // worked out from: reused while the area, the surface's size and the clip stay the same.
    struct CompositeClip {
        bool valid = false;
        std::uint64_t areaStamp = 0;
        SIZE surface = {0, 0};
        std::optional<RegionData> clip; // the DC's clip region it was made with
        RegionData region;              // surface coordinates
    } composite;
};

// The record of a live DC, or null.
DCRecord *LookupDC(HDC hdc);
// A point the DC keeps (its brush origin, its current position): SetDCPoint puts the old one
// into old (unless null) and keeps the new one, GetDCPoint gives it; FALSE without a DC (or,
// for GetDCPoint, a place to put it).
BOOL SetDCPoint(HDC hdc, POINT DCState::*point, POINT value, LPPOINT old);
BOOL GetDCPoint(HDC hdc, POINT DCState::*point, LPPOINT out);
// The live DC whose handle has these low 16 bits (a DC as 16-bit code under Win32s knows it),
// or null.
HDC DCFromHandle16(std::uint16_t handle16);

// Makes a DC of the kind with the default state and objects; null (with
// ERROR_NOT_ENOUGH_MEMORY) when the table is full.
DCRecord *NewDC(DCKind kind);
// Frees the record (its objects are deselected); the handle becomes invalid.
void DeleteDCRecord(HDC hdc);

// Where a DC draws, worked out for one call: the surface, the surface position of DC (0, 0) and
// the part of the surface the call may touch (the window's visible part, the DC's clip region
// and the surface's bounds), in surface coordinates.
struct DrawTarget {
    Surface *surface = nullptr;
    BitmapObject *bitmap = nullptr; // memory DCs
    POINT origin = {0, 0};
    RegionData clip;
};

// False for a DC without a surface (a window that is gone).
[[nodiscard]] bool ResolveTarget(DCRecord &dc, DrawTarget &target);
// As ResolveTarget, but target.clip is left empty and clip points at the DC's composite clip,
// kept in the record between calls (valid until the DC changes).
[[nodiscard]] bool ResolveTargetShared(DCRecord &dc, DrawTarget &target, const RegionData *&clip);
// As ResolveTarget, without the clip (for reading the DC as a source).
[[nodiscard]] bool ResolveSource(DCRecord &dc, DrawTarget &target);
// After drawing into a target: writes a DIB section's pixels back to its memory.
void FinishTarget(DrawTarget &target);

} // namespace platform
