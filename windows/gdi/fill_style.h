// Tiled, stippled and opaque-stippled fills of rectangles: the set-up that turns the GC's fill
// style, function and plane mask into a pattern brush or a tile bitmap with a raster operation,
// and the drawing of one rectangle with it.
#pragma once

#include <cstdint>

#include <windows.h>

struct GCRecord;
struct DrawableDC;

struct FillStyleState {
    HDC dc = nullptr;           // the destination
    bool patternBrush = false;  // true: PatBlt with brush; false: BitBlt tiling from tileDC
    DWORD rop = 0;
    HBRUSH brush = nullptr;     // the pattern brush made for this fill (deleted at the end)
    HGDIOBJ oldBrush = nullptr; // what the first brush selection replaced
    bool brushSelected = false;
    HBITMAP bitmap = nullptr;   // the tile or stipple bitmap
    int bitmapDepth = 0;        // the memory DC table the tile DC comes from
    HDC tileDC = nullptr;
    int tileWidth = 0;
    int tileHeight = 0;
    int phaseX = 0; // DC position of a tile's top-left corner, modulo the tile size
    int phaseY = 0;
    HBITMAP temporary = nullptr; // a bitmap made for this fill, deleted at the end
    RECT bounds{};               // the clip's bounding box in DC coordinates
};

// How many tile copies a width x height fill takes (0 for a solid fill or a missing pattern).
[[nodiscard]] int FillStyleCopies(GCRecord *gc, int width, int height);
// Prepares the fill; false when nothing is to be drawn (EndFillStyle is still called).
[[nodiscard]] bool BeginFillStyle(FillStyleState *state, const DrawableDC &target, GCRecord *gc,
                                  int tileCopies, int firstWidth, int firstHeight);
// Fills one rectangle in DC coordinates.
void FillStyleRect(FillStyleState *state, int x, int y, int width, int height);
void EndFillStyle(FillStyleState *state);

// The stipple's bitmap coloured for a depth-1 opaque-stippled fill: set bits become the
// foreground's bit, clear bits the background's. A new monochrome bitmap (the caller deletes
// it), or null.
[[nodiscard]] HBITMAP MakeColouredStipple(HBITMAP stipple, int width, int height,
                                          std::uint32_t foreground, std::uint32_t background);
