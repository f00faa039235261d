// Pixel pushing: a depth-1 bitmap's set bits drawn with the GC's fill, and the bitmap reading
// the pushes and bitmap regions share.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct DrawableHeader;
struct GCRecord;
struct PixmapRecord;

// The routes of WPushPixels (same arguments; x, y in drawable coordinates). Each returns false
// when it cannot draw (no memory DC, a pattern that is not 8x8), leaving the push to the spans.
// PushPixelsStippled ANDs the stipple into the pushed bitmap itself.
[[nodiscard]] bool PushPixelsSolid(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable,
                                   int width, int height, int x, int y);
[[nodiscard]] bool PushPixelsStippled(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable,
                                      int width, int height, int x, int y);
[[nodiscard]] bool PushPixelsPattern(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable,
                                     int width, int height, int x, int y);
[[nodiscard]] bool PushPixelsBySpans(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable,
                                     int width, int height, int x, int y);

// The bitmap's rows top-down, rowBytes apart (a multiple of 4), bit 7 of a byte leftmost: read
// at once, or with rowsAlone one GDI call a row. False when the bits cannot be read.
[[nodiscard]] bool ReadBitmapRows(PixmapRecord *pixmap, std::vector<std::uint8_t> *rows,
                                  int *rowBytes, bool rowsAlone = false);
// Rows of more than this many bytes together are pushed by spans one row read at a time.
constexpr std::int64_t kWholeBitmapReadLimit = 0xFFFB;
// Calls run(x1, x2) for each run [x1, x2) of set bits in the first width bits of the row.
void ForEachBitRun(const std::uint8_t *row, int width, const std::function<void(int, int)> &run);
