// The GC's text operations: X text drawn with the Windows fonts the font subsystem attaches to
// every X font (one GDI font for the whole font, or one per encoding row).
#pragma once

#include <cstdint>

struct DrawableHeader;
struct GCRecord;

// 16-bit characters are the request's CHAR2B pairs as they stand (row byte first in memory).
int WPolyText8(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count, const char *chars);
int WPolyText16(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                const std::uint16_t *chars);
void WImageText8(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                 const char *chars);
void WImageText16(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                  const std::uint16_t *chars);
