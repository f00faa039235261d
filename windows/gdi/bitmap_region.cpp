#include "windows/gdi/bitmap_region.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <windows.h>

#include "core/gc/gc.h"
#include "core/regions/region.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/dib_header.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/push_pixels.h"

bool ReadBitmapRows(PixmapRecord *pixmap, std::vector<std::uint8_t> *rows, int *rowBytes,
                    bool rowsAlone) {
    int width = pixmap->drawable.width;
    int height = pixmap->drawable.height;
    *rowBytes = ((width + 31) / 32) * 4;
    rows->clear();
    if (width == 0 || height == 0) {
        return true;
    }
    HBITMAP bitmap = GetPixmapBitmap(pixmap);
    if (bitmap == nullptr) {
        return false;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        return false;
    }
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    info.colours[1] = {255, 255, 255, 0};
    rows->resize(static_cast<std::size_t>(*rowBytes) * static_cast<std::size_t>(height));
    DeselectBitmapFromPixmapDCs(bitmap, 1);
    if (rowsAlone) {
        // Row i is DIB scan line height - 1 - i, read straight into its place.
        for (int i = 0; i < height; ++i) {
            if (GetDIBitsChunked(dc, bitmap, static_cast<UINT>(height - 1 - i), 1,
                                 rows->data() + static_cast<std::size_t>(i) * *rowBytes,
                                 reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS) != 1) {
                DeleteDC(dc);
                rows->clear();
                return false;
            }
        }
        DeleteDC(dc);
        return true;
    }
    // Under Win32s a large bitmap is read in pieces below 64 KB.
    int read = GetDIBitsChunked(dc, bitmap, 0, static_cast<UINT>(height), rows->data(),
                                reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
    DeleteDC(dc);
    if (read != height) {
        rows->clear();
        return false;
    }
    // Bottom-up scan lines into top-down rows.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(*rowBytes));
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t *a = rows->data() + static_cast<std::size_t>(top) * *rowBytes;
        std::uint8_t *b = rows->data() + static_cast<std::size_t>(bottom) * *rowBytes;
        std::copy(a, a + *rowBytes, line.data());
        std::copy(b, b + *rowBytes, a);
        std::copy(line.data(), line.data() + *rowBytes, b);
    }
    return true;
}

void ForEachBitRun(const std::uint8_t *row, int width, const std::function<void(int, int)> &run) {
    auto set = [row](int x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; };
    int x = 0;
    while (x < width) {
        if (!set(x)) {
            // Whole clear bytes are stepped over while no run is open.
            x += (x & 7) == 0 && row[x >> 3] == 0 ? 8 : 1;
            continue;
        }
        int start = x;
        while (x < width && set(x)) {
            x += (x & 7) == 0 && x + 8 <= width && row[x >> 3] == 0xFF ? 8 : 1;
        }
        run(start, std::min(x, width));
    }
}

Region *WBitmapToRegion(PixmapRecord *pixmap) {
    std::vector<std::uint8_t> rows;
    int rowBytes = 0;
    if (pixmap == nullptr || !ReadBitmapRows(pixmap, &rows, &rowBytes)) {
        return nullptr;
    }
    int width = pixmap->drawable.width;
    int height = pixmap->drawable.height;
    std::vector<xRectangle> rectangles;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *bits = rows.data() + static_cast<std::size_t>(y) * rowBytes;
        ForEachBitRun(bits, width, [&](int x1, int x2) {
            rectangles.push_back({static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(x2 - x1), 1});
        });
    }
    if (rectangles.empty()) {
        Region *region = RegionNew(nullptr, 1);
        if (region != nullptr) {
            RegionMakeEmpty(region);
        }
        return region;
    }
    return RegionFromRectangles(rectangles, CT_YXBANDED);
}
