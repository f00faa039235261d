// GDI's regions: y-x banded lists of rectangles and the set operations on them.
//
// A region is a list of non-empty rectangles sorted by top, then left, grouped in bands: the
// rectangles of a band share top and bottom, do not overlap or touch, and adjacent bands with
// the same spans are merged. Right and bottom edges are excluded.
#pragma once

#include <vector>

#include <windows.h>

namespace platform {

struct RegionData {
    std::vector<RECT> rects;
};

// The region of one rectangle (its corners in any order; empty when it has no area).
RegionData RectRegion(int left, int top, int right, int bottom);
// a op b, op one of RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF (RGN_COPY gives a).
RegionData CombineRegions(const RegionData &a, const RegionData &b, int op);
RegionData IntersectRegionRect(const RegionData &region, const RECT &rect);
void OffsetRegion(RegionData &region, int dx, int dy);
// The bounding box; all zero when empty.
RECT RegionBox(const RegionData &region);
// NULLREGION, SIMPLEREGION or COMPLEXREGION.
int RegionType(const RegionData &region);
bool RegionContains(const RegionData &region, int x, int y);
bool RegionsEqual(const RegionData &a, const RegionData &b);

// The intersection of two rectangles; false when it is empty.
bool IntersectRects(const RECT &a, const RECT &b, RECT &out);

} // namespace platform
