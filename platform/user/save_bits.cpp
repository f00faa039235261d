#include "platform/user/save_bits.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/user/window.h"
#include "platform/user/window_dc.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

struct SavedBits {
    HWND hwnd;
    RECT rect;         // screen coordinates, within the screen
    Surface pixels;    // the screen's pixels of rect when the window started to show
    RectSet unchanged; // the part of rect nothing changed in since
};

std::vector<SavedBits> savedBits; // few: an open menu and its submenus

std::vector<SavedBits>::iterator SavedOf(HWND hwnd) {
    return std::find_if(savedBits.begin(), savedBits.end(),
                        [hwnd](const SavedBits &saved) { return saved.hwnd == hwnd; });
}

} // namespace

bool SavesBitsUnder(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    return window != nullptr && window->parent == nullptr && window->windowClass != nullptr &&
           (window->windowClass->style & CS_SAVEBITS) != 0;
}

void SaveBitsUnder(HWND hwnd, const RECT &outer) {
    DropBitsUnder(hwnd);
    Surface &screen = ScreenSurface();
    RECT rect = RectIntersection(outer, RECT{0, 0, screen.width, screen.height});
    if (RectEmpty(rect)) {
        return;
    }
    SavedBits saved{hwnd, rect, {}, RectSet(rect)};
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (!AllocateSurface(saved.pixels, screen.format, width, height)) {
        return;
    }
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        LoadPixels(screen, rect.top + y, rect.left, width, row.data());
        StorePixels(saved.pixels, y, 0, width, row.data());
    }
    savedBits.push_back(std::move(saved));
}

RectSet PutBackBitsUnder(HWND hwnd, const RectSet &shown) {
    auto place = SavedOf(hwnd);
    if (place == savedBits.end()) {
        return RectSet();
    }
    SavedBits saved = std::move(*place);
    savedBits.erase(place);
    Surface &screen = ScreenSurface();
    if (screen.format != saved.pixels.format || saved.rect.right > screen.width ||
        saved.rect.bottom > screen.height) {
        return RectSet(); // the display changed meanwhile
    }
    RectSet back = saved.unchanged;
    back.Intersect(shown);
    std::vector<std::uint32_t> row;
    for (const RECT &r : back.Rects()) {
        const int width = r.right - r.left;
        row.resize(static_cast<std::size_t>(width));
        for (LONG y = r.top; y < r.bottom; ++y) {
            LoadPixels(saved.pixels, y - saved.rect.top, r.left - saved.rect.left, width,
                       row.data());
            StorePixels(screen, y, r.left, width, row.data());
        }
    }
    return back;
}

void DropBitsUnder(HWND hwnd) {
    auto place = SavedOf(hwnd);
    if (place != savedBits.end()) {
        savedBits.erase(place);
    }
}

void NoteChangeUnderSavedBits(const RectSet &area, HWND by) {
    for (SavedBits &saved : savedBits) {
        if (by != nullptr && (by == saved.hwnd || IsDescendantWindow(saved.hwnd, by))) {
            continue;
        }
        saved.unchanged.Subtract(area);
    }
}

void NoteClientChangeUnderSavedBits(HWND hwnd, const RectSet &area) {
    if (savedBits.empty()) {
        return;
    }
    RectSet onScreen = area;
    const RECT client = ClientScreenRect(hwnd);
    onScreen.Offset(client.left, client.top);
    NoteChangeUnderSavedBits(onScreen, hwnd);
}

bool AnyPixelsSaved() {
    return !savedBits.empty();
}

void NoteDrawnOn(HWND hwnd, bool wholeWindow, const RECT *clip) {
    if (savedBits.empty()) {
        return;
    }
    RECT extent{};
    if (hwnd == nullptr || hwnd == GetDesktopWindow()) {
        const Surface &screen = ScreenSurface();
        extent = RECT{0, 0, screen.width, screen.height};
    } else if (!IsWindowVisible(hwnd)) {
        return; // it draws nothing
    } else {
        extent = wholeWindow ? WindowScreenRect(hwnd) : ClientScreenRect(hwnd);
    }
    if (clip != nullptr) {
        extent = RectIntersection(extent, *clip);
    }
    if (!RectEmpty(extent)) {
        NoteChangeUnderSavedBits(RectSet(extent), hwnd);
    }
}

} // namespace platform
