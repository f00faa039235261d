// The region calls: regions as GDI objects.
#include <windows.h>

#include "platform/gdi/gdi_object.h"
#include "platform/gdi/region.h"

namespace {

platform::RegionData *RegionOf(HRGN hrgn) {
    auto *object = platform::LookupObjectOf<platform::RegionObject>(hrgn);
    return object == nullptr ? nullptr : &object->data;
}

} // namespace

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
    platform::GdiObject *object =
        platform::NewObject(platform::RegionObject{platform::RectRegion(x1, y1, x2, y2)});
    return object == nullptr ? nullptr : static_cast<HRGN>(object->handle);
}

HRGN WINAPI CreateRectRgnIndirect(const RECT *lprect) {
    if (lprect == nullptr) {
        return nullptr;
    }
    return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
    platform::RegionData *region = RegionOf(hrgn);
    if (region == nullptr) {
        return FALSE;
    }
    *region = platform::RectRegion(left, top, right, bottom);
    return TRUE;
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
    platform::RegionData *dst = RegionOf(hrgnDst);
    platform::RegionData *a = RegionOf(hrgnSrc1);
    platform::RegionData *b = iMode == RGN_COPY ? a : RegionOf(hrgnSrc2);
    if (dst == nullptr || a == nullptr || b == nullptr || iMode < RGN_AND || iMode > RGN_COPY) {
        return ERROR;
    }
    *dst = platform::CombineRegions(*a, *b, iMode);
    return platform::RegionType(*dst);
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
    platform::RegionData *region = RegionOf(hrgn);
    if (region == nullptr) {
        return ERROR;
    }
    platform::OffsetRegion(*region, x, y);
    return platform::RegionType(*region);
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
    platform::RegionData *region = RegionOf(hrgn);
    if (region == nullptr || lprc == nullptr) {
        return ERROR;
    }
    *lprc = platform::RegionBox(*region);
    return platform::RegionType(*region);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
    platform::RegionData *region = RegionOf(hrgn);
    return region != nullptr && platform::RegionContains(*region, x, y) ? TRUE : FALSE;
}

BOOL WINAPI RectInRegion(HRGN hrgn, const RECT *lprect) {
    platform::RegionData *region = RegionOf(hrgn);
    if (region == nullptr || lprect == nullptr) {
        return FALSE;
    }
    RECT r = *lprect;
    if (r.left > r.right) {
        std::swap(r.left, r.right);
    }
    if (r.top > r.bottom) {
        std::swap(r.top, r.bottom);
    }
    for (const RECT &box : region->rects) {
        RECT part;
        if (platform::IntersectRects(box, r, part)) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
    platform::RegionData *a = RegionOf(hrgn1);
    platform::RegionData *b = RegionOf(hrgn2);
    if (a == nullptr || b == nullptr) {
        return ERROR;
    }
    return platform::RegionsEqual(*a, *b) ? TRUE : FALSE;
}
