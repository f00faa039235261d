// Spans as one-row images. Every row goes through the image code, whose DIB transfers use the
// drawable's own bits per pixel, so a span's row never reaches past its place in the caller's
// data even where the GDI bitmaps hold more bits a pixel than the pixmap format.
#include "windows/gdi/spans.h"

#include <cstring>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/image.h"

namespace {

constexpr unsigned ZPixmap = 2;

// The bytes a span of the width takes in span data: its row padded to 32 bits.
std::size_t SpanBytes(int width, int bitsPerPixel) {
    if (width <= 0) {
        return 0;
    }
    return static_cast<std::size_t>((static_cast<std::uint64_t>(width) *
                                         static_cast<std::uint64_t>(bitsPerPixel) +
                                     31) /
                                    32 * 4);
}

int SpanBitsPerPixel(const DrawableHeader *drawable) {
    return drawable->depth == 1 ? 1 : drawable->bitsPerPixel;
}

} // namespace

void WGetSpans(DrawableHeader *drawable, int maxWidth, xPoint *points, int *widths, int count,
               std::uint8_t *destination) {
    if (drawable == nullptr || destination == nullptr || count <= 0) {
        return;
    }
    int bitsPerPixel = SpanBitsPerPixel(drawable);
    bool window = drawable->type == DRAWABLE_WINDOW;
    for (int i = 0; i < count; ++i) {
        int width = widths[i];
        std::size_t bytes = SpanBytes(width, bitsPerPixel);
        if (bytes == 0) {
            continue;
        }
        int x = points[i].x - (window ? drawable->x : 0);
        int y = points[i].y - (window ? drawable->y : 0);
        WGetImage(drawable, x, y, width, 1, ZPixmap, ~0u, destination);
        destination += bytes;
    }
}

void WSetSpans(DrawableHeader *drawable, GCRecord *gc, std::uint8_t *source, xPoint *points,
               int *widths, int count, bool) {
    if (drawable == nullptr || gc == nullptr || source == nullptr || count <= 0) {
        return;
    }
    int bitsPerPixel = SpanBitsPerPixel(drawable);
    bool screenCoordinates = drawable->type == DRAWABLE_WINDOW && gc->translate;
    // PutImage may change 32-bit pixels in place; the caller's data is only read (the backing
    // store hands the same data to the window and to its pixmap).
    std::vector<std::uint8_t> row;
    for (int i = 0; i < count; ++i) {
        int width = widths[i];
        std::size_t bytes = SpanBytes(width, bitsPerPixel);
        if (bytes == 0) {
            continue;
        }
        row.assign(source, source + bytes);
        source += bytes;
        int x = points[i].x - (screenCoordinates ? drawable->x : 0);
        int y = points[i].y - (screenCoordinates ? drawable->y : 0);
        WPutImage(drawable, gc, drawable->depth, x, y, width, 1, 0, ZPixmap, row.data());
    }
}
