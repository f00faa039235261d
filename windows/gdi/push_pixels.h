// Pixel pushing: a depth-1 bitmap's set bits drawn with the GC's fill, and the bitmap reading
// the pushes and bitmap regions share.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct PixmapRecord;

// The bitmap's rows top-down, rowBytes apart (a multiple of 4), bit 7 of a byte leftmost.
// False when the bits cannot be read.
[[nodiscard]] bool ReadBitmapRows(PixmapRecord *pixmap, std::vector<std::uint8_t> *rows,
                                  int *rowBytes);
// Calls run(x1, x2) for each run [x1, x2) of set bits in the first width bits of the row.
void ForEachBitRun(const std::uint8_t *row, int width, const std::function<void(int, int)> &run);
