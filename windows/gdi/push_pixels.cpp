#include "windows/gdi/push_pixels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/pixmap.h"

// The bitmap's set bits in the box (width x height at x, y on the drawable) become spans drawn
// with the GC's fill: right for every fill style, function and plane mask.
void WPushPixels(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                 int height, int x, int y) {
    if (bitmap == nullptr || width <= 0 || height <= 0) {
        return;
    }
    std::vector<std::uint8_t> rows;
    int rowBytes = 0;
    if (!ReadBitmapRows(bitmap, &rows, &rowBytes)) {
        return;
    }
    width = std::min<int>(width, bitmap->drawable.width);
    height = std::min<int>(height, bitmap->drawable.height);
    int dx = x;
    int dy = y;
    if (gc->translate != 0) {
        dx += drawable->x;
        dy += drawable->y;
    }
    std::vector<xPoint> points;
    std::vector<int> widths;
    auto flush = [&] {
        if (!points.empty()) {
            gc->ops->FillSpans(drawable, gc, static_cast<int>(points.size()), points.data(),
                               widths.data(), true);
            points.clear();
            widths.clear();
        }
    };
    for (int row = 0; row < height; ++row) {
        const std::uint8_t *bits = rows.data() + static_cast<std::size_t>(row) * rowBytes;
        ForEachBitRun(bits, width, [&](int x1, int x2) {
            points.push_back({static_cast<std::int16_t>(x1 + dx),
                              static_cast<std::int16_t>(row + dy)});
            widths.push_back(x2 - x1);
        });
        if (points.size() >= 500) {
            flush();
        }
    }
    flush();
}
