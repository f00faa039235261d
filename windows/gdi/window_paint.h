// Window painting: window backgrounds and borders painted straight into the Windows window of
// an X window, and the screen procedures of the screen saver, the pointer's non-interest box and
// fonts, which this device does nothing for.
#pragma once

#include <cstdint>
#include <span>

#include <windows.h>

struct Box;
struct PixmapRecord;
struct Region;
struct WindowRecord;
struct FontRecord;
struct ScreenRec;

// The screen's SaveScreen procedure: the Windows screen saver is the system's; returns true.
bool WSaveScreen(ScreenRec *screen, int on);
// The screen's PointerIgnoreBox procedure: does nothing.
void WPointerNonInterestBox(ScreenRec *screen, Box *box);
// The screen's RealizeFont and UnrealizeFont procedures: fonts need no per-screen work;
// return true.
bool WRealizeFont(ScreenRec *screen, FontRecord *font);
bool WUnrealizeFont(ScreenRec *screen, FontRecord *font);
// The screen's PaintWindowBackground (what 0) and PaintWindowBorder (what 1) procedures: fill
// the region (screen coordinates) with the window's background or border.
void WPaintWindow(WindowRecord *window, Region *region, int what);
// Boxes (root coordinates) of the window's Windows window painted with one pixel; the solid
// brush is kept for the next paint of the same pixel.
void PaintBoxesSolid(WindowRecord *window, std::span<const Box> boxes, std::uint32_t pixel);
// Boxes painted with the tile, its origin at (tileX, tileY) in root coordinates.
void PaintBoxesTiled(WindowRecord *window, std::span<const Box> boxes, PixmapRecord *tile,
                     int tileX, int tileY);
// Deletes the kept solid brush (the screen's close).
void DeleteBackgroundBrush();
// The kept solid brush, or null (for tests).
[[nodiscard]] HBRUSH CachedBackgroundBrush();
// The device's backing-store procedures. Save copies the region's boxes (pixmap coordinates)
// from the window, read at (xOrigin, yOrigin) + box in root coordinates, into the pixmap;
// restore copies the region's boxes (root coordinates) from the pixmap, read at box minus
// (xOrigin, yOrigin), onto the window.
void SaveAreasToBackingPixmap(PixmapRecord *pixmap, Region *region, int xOrigin, int yOrigin,
                              WindowRecord *window);
void RestoreAreasFromBackingPixmap(PixmapRecord *pixmap, Region *region, int xOrigin, int yOrigin,
                                   WindowRecord *window);
