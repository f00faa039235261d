// Bitmaps as regions: the set bits of a depth-1 pixmap become a region of row bands.
#pragma once

struct PixmapRecord;
struct Region;

// The region (pixmap coordinates) of the pixmap's set bits; null when no memory DC, buffer or
// region can be had. The caller frees it.
[[nodiscard]] Region *WBitmapToRegion(PixmapRecord *pixmap);
