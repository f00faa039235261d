// Pixmaps as GDI bitmaps: a pixmap's pixels live in a bitmap compatible with the display
// (depth 1: monochrome). The pixmaps holding a bitmap form a least-recently-used list; past its
// limit the oldest one's pixels move into DIB memory and its bitmap is deleted, to be made again
// at its next use. The last destroyed pixmap is kept as a spare for the next creation of its
// size. Server thread only.
#pragma once

#include <cstdint>

#include <windows.h>

#include "core/drawable.h"
#include "core/pixmap.h" // PixmapRecord

struct ScreenRec;

// The screen's CreatePixmap and DestroyPixmap procedures.
PixmapRecord *WCreatePixmap(ScreenRec *screen, int width, int height, int depth);
bool WDestroyPixmap(PixmapRecord *pixmap);

// The pixmap's bitmap, made again when swapped out; moves it to the head of the list. Null when
// the bitmap cannot be made (the pixels stay in DIB memory).
HBITMAP GetPixmapBitmap(PixmapRecord *pixmap);
HBITMAP RestorePixmapBitmap(PixmapRecord *pixmap);
// 1 when the least recently used pixmap moved to DIB memory.
int SwapOutOldestPixmap();
void LinkPixmapAtHead(PixmapRecord *pixmap);
void UnlinkPixmap(PixmapRecord *pixmap);

// Pattern copies for brushes and tiling (new pixmaps, or null).
PixmapRecord *ExpandTileTo8x8(PixmapRecord *pixmap);
bool IsPatternRepeating8x8(PixmapRecord *pixmap);
PixmapRecord *WidenPatternPixmap(PixmapRecord *pixmap, int width);

// Frees the spare pixmap (the DC cache's close).
void DiscardSparePixmap();

// The list's limit: 300, or the setting TESSELLAN_PIXMAP_LIMIT (at least 1), or a test's value.
int PixmapLruLimit();
void SetPixmapLruLimit(int limit);
// The number of pixmaps in the list.
int PixmapLruCount();
