// The line output: how one-pixel lines, rectangle outlines and polylines reach GDI, batched
// into PolyPolyline calls or drawn one by one with MoveToEx and LineTo as the line-batch
// setting says. Lines leave out their end point. Callers flush on the same device context
// before changing its pen or raster operation or releasing it.
#pragma once

#include <windows.h>

#include "core/geometry.h"

struct LineOutputTable {
    void (*LineOut)(HDC dc, int x1, int y1, int x2, int y2);
    // The closed outline of [x, x + width] x [y, y + height].
    void (*RectOutlineOut)(HDC dc, int x, int y, int width, int height);
    void (*PolylineOut)(HDC dc, const xPoint *points, int count, int xOffset, int yOffset);
    void (*FlushLineOut)(HDC dc);
};

// Each slot starts at a selector: the first call installs the 32-bit set or, under Win32s,
// the set of 16-bit points drawn through the thunk library.
extern LineOutputTable LineOutput;

// Puts the selectors back and empties the batch, so that the next call chooses again (for
// tests that draw as both platforms in one process).
void ResetLineOutput();

// The batch's point storage in 32-bit points (twice as many 16-bit points under Win32s).
constexpr int LineBatchPoints = 204;
