// ScrollDC: a window's own pixels moved inside its device context.
//
// Only pixels the DC can see are moved: a source pixel covered by another window, or outside the
// DC's clip region, is not on the screen as the window's own, so its destination is left as it
// is and reported in the update region for the caller to repaint.
#include <algorithm>
#include <optional>
#include <utility>

#include <windows.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/region.h"
#include "platform/user/window_dc.h"

BOOL WINAPI ScrollDC(HDC hDC, int dx, int dy, const RECT *lprcScroll, const RECT *lprcClip,
                     HRGN hrgnUpdate, LPRECT lprcUpdate) {
    platform::DCRecord *record = platform::LookupDC(hDC);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::RegionObject *updateObject = nullptr;
    if (hrgnUpdate != nullptr) {
        updateObject = platform::LookupObjectOf<platform::RegionObject>(hrgnUpdate);
        if (updateObject == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    platform::DrawTarget target;
    if (!platform::ResolveTarget(*record, target)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // What the DC shows, in DC coordinates.
    platform::RegionData shown = std::move(target.clip);
    if (record->kind == platform::DCKind::Display) {
        // Windows above this one cover part of the screen the DC draws on.
        platform::WindowDCGeometry geometry;
        if (!platform::GetWindowDCGeometry(record->hwnd, record->wholeWindow, &geometry)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        platform::RegionData visible;
        for (const RECT &rect : geometry.visible.Rects()) {
            visible = platform::CombineRegions(
                visible, platform::RectRegion(rect.left, rect.top, rect.right, rect.bottom),
                RGN_OR);
        }
        shown = platform::CombineRegions(shown, visible, RGN_AND);
    }
    platform::OffsetRegion(shown, -target.origin.x, -target.origin.y);
    if (lprcClip != nullptr) {
        shown = platform::IntersectRegionRect(shown, *lprcClip);
    }
    RECT source = lprcScroll != nullptr ? *lprcScroll : platform::RegionBox(shown);
    // Wide sums: a destination past the 32-bit range is simply off the DC.
    auto clampedOffset = [](LONG edge, int delta) {
        long long moved = static_cast<long long>(edge) + delta;
        return static_cast<LONG>(std::clamp<long long>(moved, -0x7FFFFFFFLL, 0x7FFFFFFFLL));
    };
    RECT destination = {clampedOffset(source.left, dx), clampedOffset(source.top, dy),
                        clampedOffset(source.right, dx), clampedOffset(source.bottom, dy)};
    platform::RegionData readable = platform::IntersectRegionRect(shown, source);
    platform::RegionData moved = readable;
    platform::OffsetRegion(moved, dx, dy);
    moved = platform::IntersectRegionRect(moved, destination);
    moved = platform::CombineRegions(moved, shown, RGN_AND);

    if (!moved.rects.empty() && (dx != 0 || dy != 0)) {
        // One transfer clipped to exactly the moved part; the blit orders overlapping rows and
        // columns itself.
        std::optional<platform::RegionData> savedClip = std::move(record->state.clip);
        record->state.clip = moved;
        RECT box = platform::RegionBox(moved);
        BOOL copied = BitBlt(hDC, box.left, box.top, box.right - box.left, box.bottom - box.top,
                             hDC, box.left - dx, box.top - dy, SRCCOPY);
        record->state.clip = std::move(savedClip);
        if (copied == FALSE) {
            return FALSE;
        }
    }

    // Everything the scroll could have changed (the source and destination inside what the DC
    // shows) that did not receive scrolled pixels.
    platform::RegionData touched =
        platform::CombineRegions(platform::IntersectRegionRect(shown, source),
                                 platform::IntersectRegionRect(shown, destination), RGN_OR);
    platform::RegionData update = platform::CombineRegions(touched, moved, RGN_DIFF);
    if (updateObject != nullptr) {
        updateObject->data = update;
    }
    if (lprcUpdate != nullptr) {
        *lprcUpdate = platform::RegionBox(update);
    }
    return TRUE;
}
