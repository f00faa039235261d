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

extern LineOutputTable LineOutput;

// The batch's point storage.
constexpr int LineBatchPoints = 204;
