// Pixmaps as GDI bitmaps: creation with the spare, the least-recently-used list with its swap
// to DIB memory, and the 8x8 and widened pattern copies.
#include "windows/gdi/pixmap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/windows/window.h"
#include "os/log.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/dib_header.h"
#include "windows/gdi/screen.h"

namespace {

constexpr int kDefaultLimit = 300;

PixmapRecord *head = nullptr; // most recently used
PixmapRecord *tail = nullptr; // least recently used
int count = 0;
PixmapRecord *spare = nullptr;
int limitOverride = 0;

int BitsPerPixelOf(int depth) {
    return depth == 24 && gdiScreen.depth24As32 ? 32 : depth;
}

bool Linked(const PixmapRecord *pixmap) {
    return pixmap == head || pixmap->older != nullptr || pixmap->newer != nullptr;
}

// The bytes of the DIB copy of a pixmap: rows of the depth's bits, padded to 4 bytes.
std::size_t DibRowBytes(const PixmapRecord *pixmap) {
    return (static_cast<std::size_t>(pixmap->drawable.depth) * pixmap->drawable.width + 31) / 32 *
           4;
}

BITMAPINFO *PrepareHeader(const PixmapRecord *pixmap) {
    BITMAPINFO *info = GetDibHeader(pixmap->drawable.depth);
    BITMAPINFOHEADER &h = info->bmiHeader;
    h = BITMAPINFOHEADER{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = pixmap->drawable.width;
    h.biHeight = pixmap->drawable.height;
    h.biPlanes = 1;
    h.biBitCount = pixmap->drawable.depth;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(DibRowBytes(pixmap) * pixmap->drawable.height);
    return info;
}

// A bitmap for a pixmap of the depth: monochrome for depth 1, else the display's format.
HBITMAP MakeBitmap(int depth, int width, int height) {
    HBITMAP bitmap = nullptr;
    if (depth == 1) {
        HDC dc = GetPixmapDC(1, nullptr, 0);
        if (dc == nullptr) {
            LogPrintf("WCreatePixmap: GetDC returns Null\n");
            return nullptr;
        }
        bitmap = CreateCompatibleBitmap(dc, width, height);
        ReleasePixmapDC(dc, 1);
        return bitmap;
    }
    HWND desktop = GetDesktopWindow();
    HDC dc = GetCachedDC(desktop);
    if (dc == nullptr) {
        LogPrintf("WCreatePixmap: GetDC returns Null\n");
        return nullptr;
    }
    bitmap = CreateCompatibleBitmap(dc, width, height);
    ReleaseCachedDC(desktop, dc);
    return bitmap;
}

// On a palette display the DIB's palette indexes go through the monochrome palette (depth 1)
// or the server's, whose entry i is hardware index i.
void SelectDibPalette(HDC dc, int depth) {
    if (DisplayColorCount <= 256) {
        (void)PixmapDCSelectPalette(dc, depth == 1 ? MonoPalette : ServerPalette, 0);
    }
}

void FreeRecord(PixmapRecord *pixmap) {
    std::free(pixmap->devPrivate);
    delete pixmap;
}

void CopyBlock(HDC to, int x, int y, int w, int h, HDC from) {
    BitBlt(to, x, y, w, h, from, 0, 0, SRCCOPY);
}

} // namespace

int PixmapLruLimit() {
    if (limitOverride > 0) {
        return limitOverride;
    }
    static const int setting = [] {
        const char *text = std::getenv("TESSELLAN_PIXMAP_LIMIT");
        int value = text != nullptr ? std::atoi(text) : 0;
        return value >= 1 ? value : kDefaultLimit;
    }();
    return setting;
}

void SetPixmapLruLimit(int limit) {
    limitOverride = limit;
}

int PixmapLruCount() {
    return count;
}

void LinkPixmapAtHead(PixmapRecord *pixmap) {
    pixmap->older = head;
    pixmap->newer = nullptr;
    if (head != nullptr) {
        head->newer = pixmap;
    }
    head = pixmap;
    if (tail == nullptr) {
        tail = pixmap;
    }
    ++count;
}

namespace {

// A pixmap whose bitmap is in memory now: the oldest goes out when there are too many, and
// this one becomes the newest.
void AdmitPixmap(PixmapRecord *pixmap) {
    if (count > PixmapLruLimit()) {
        (void)SwapOutOldestPixmap();
    }
    LinkPixmapAtHead(pixmap);
}

} // namespace

void UnlinkPixmap(PixmapRecord *pixmap) {
    if (!Linked(pixmap)) {
        return;
    }
    if (pixmap->newer != nullptr) {
        pixmap->newer->older = pixmap->older;
    } else {
        head = pixmap->older;
    }
    if (pixmap->older != nullptr) {
        pixmap->older->newer = pixmap->newer;
    } else {
        tail = pixmap->newer;
    }
    pixmap->older = nullptr;
    pixmap->newer = nullptr;
    --count;
}

void DiscardSparePixmap() {
    if (spare == nullptr) {
        return;
    }
    DeselectBitmapFromPixmapDCs(spare->bitmap, 0);
    DeleteObject(spare->bitmap);
    FreeRecord(spare);
    spare = nullptr;
}

PixmapRecord *WCreatePixmap(ScreenRec *screen, int width, int height, int depth) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        return nullptr;
    }
    PixmapRecord *pixmap = nullptr;
    if (spare != nullptr && spare->drawable.screen == screen && spare->drawable.depth == depth &&
        spare->drawable.width == width && spare->drawable.height == height) {
        pixmap = spare;
        spare = nullptr;
    } else {
        DiscardSparePixmap();
        HBITMAP bitmap = MakeBitmap(depth, width, height);
        if (bitmap == nullptr) {
            return nullptr;
        }
        pixmap = new (std::nothrow) PixmapRecord{};
        if (pixmap == nullptr) {
            DeleteObject(bitmap);
            return nullptr;
        }
        pixmap->drawable.type = DRAWABLE_PIXMAP;
        pixmap->drawable.screen = screen;
        pixmap->drawable.depth = static_cast<std::uint8_t>(depth);
        pixmap->drawable.bitsPerPixel = static_cast<std::uint8_t>(BitsPerPixelOf(depth));
        pixmap->drawable.width = static_cast<std::uint16_t>(width);
        pixmap->drawable.height = static_cast<std::uint16_t>(height);
        pixmap->bitmap = bitmap;
    }
    pixmap->drawable.serialNumber = NewSerialNumber();
    pixmap->drawable.drawableClass = 0;
    pixmap->drawable.id = 0;
    pixmap->drawable.x = 0;
    pixmap->drawable.y = 0;
    pixmap->devKind = 0;
    pixmap->devPrivate = nullptr;
    pixmap->refcnt = 1;
    pixmap->older = nullptr;
    pixmap->newer = nullptr;
    AdmitPixmap(pixmap);
    return pixmap;
}

bool WDestroyPixmap(PixmapRecord *pixmap) {
    if (pixmap == nullptr) {
        return true;
    }
    if (--pixmap->refcnt > 0) {
        return true;
    }
    if (pixmap->bitmap == nullptr) {
        FreeRecord(pixmap);
        return true;
    }
    UnlinkPixmap(pixmap);
    DiscardSparePixmap();
    spare = pixmap;
    return true;
}

int SwapOutOldestPixmap() {
    PixmapRecord *pixmap = tail;
    if (pixmap == nullptr) {
        return 0;
    }
    int depth = pixmap->drawable.depth;
    DeselectBitmapFromPixmapDCs(pixmap->bitmap, depth);
    HDC dc = GetPixmapDC(depth, nullptr, 0);
    if (dc == nullptr) {
        return 0;
    }
    SelectDibPalette(dc, depth);
    std::size_t bytes = DibRowBytes(pixmap) * pixmap->drawable.height;
    void *memory = std::malloc(bytes);
    if (memory == nullptr) {
        ReleasePixmapDC(dc, depth);
        return 0;
    }
    int lines = GetDIBitsChunked(dc, pixmap->bitmap, 0, pixmap->drawable.height, memory,
                                 PrepareHeader(pixmap), DIB_PAL_COLORS);
    ReleasePixmapDC(dc, depth);
    // A bitmap still held by a DC in use cannot be deleted; then the pixmap stays as it is.
    if (lines != pixmap->drawable.height || !DeleteObject(pixmap->bitmap)) {
        std::free(memory);
        return 0;
    }
    pixmap->devPrivate = memory;
    UnlinkPixmap(pixmap);
    pixmap->bitmap = nullptr;
    return 1;
}

HBITMAP RestorePixmapBitmap(PixmapRecord *pixmap) {
    int depth = pixmap->drawable.depth;
    HBITMAP bitmap = MakeBitmap(depth, pixmap->drawable.width, pixmap->drawable.height);
    HDC dc = GetPixmapDC(depth, nullptr, 0);
    if (bitmap == nullptr || dc == nullptr) {
        ReleasePixmapDC(dc, depth);
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        return nullptr;
    }
    SelectDibPalette(dc, depth);
    (void)SetDIBitsChunked(dc, bitmap, 0, pixmap->drawable.height, pixmap->devPrivate,
                           PrepareHeader(pixmap), DIB_PAL_COLORS);
    ReleasePixmapDC(dc, depth);
    std::free(pixmap->devPrivate);
    pixmap->devPrivate = nullptr;
    pixmap->bitmap = bitmap;
    AdmitPixmap(pixmap);
    return bitmap;
}

HBITMAP GetPixmapBitmap(PixmapRecord *pixmap) {
    if (pixmap->bitmap != nullptr) {
        if (head != pixmap) {
            UnlinkPixmap(pixmap);
            LinkPixmapAtHead(pixmap);
        }
        return pixmap->bitmap;
    }
    return RestorePixmapBitmap(pixmap);
}

PixmapRecord *ExpandTileTo8x8(PixmapRecord *pixmap) {
    int w = pixmap->drawable.width;
    int h = pixmap->drawable.height;
    if (w == 8 && h == 8) {
        return nullptr;
    }
    auto power = [](int side) { return side == 1 || side == 2 || side == 4 || side == 8; };
    if (!(power(w) && power(h)) && !IsPatternRepeating8x8(pixmap)) {
        return nullptr;
    }
    int bw = w < 8 ? w : 8;
    int bh = h < 8 ? h : 8;
    int depth = pixmap->drawable.depth;
    PixmapRecord *copy = WCreatePixmap(pixmap->drawable.screen, 8, 8, depth);
    if (copy == nullptr) {
        return nullptr;
    }
    HBITMAP sourceBitmap = GetPixmapBitmap(pixmap);
    HDC source = sourceBitmap != nullptr ? GetPixmapDC(depth, sourceBitmap, 2) : nullptr;
    HBITMAP copyBitmap = GetPixmapBitmap(copy);
    HDC target = copyBitmap != nullptr ? GetPixmapDC(depth, copyBitmap, 2) : nullptr;
    if (source == nullptr || target == nullptr) {
        ReleasePixmapDC(target, depth);
        ReleasePixmapDC(source, depth);
        WDestroyPixmap(copy);
        return nullptr;
    }
    for (int y = 0; y < 8; y += bh) {
        for (int x = 0; x < 8; x += bw) {
            CopyBlock(target, x, y, bw, bh, source);
        }
    }
    ReleasePixmapDC(target, depth);
    ReleasePixmapDC(source, depth);
    return copy;
}

bool IsPatternRepeating8x8(PixmapRecord *pixmap) {
    int w = pixmap->drawable.width;
    int h = pixmap->drawable.height;
    auto allowed = [](int side) {
        return side == 1 || side == 2 || side == 4 || side == 8 || side == 16 || side == 24 ||
               side == 32;
    };
    if (!allowed(w) || !allowed(h)) {
        return false;
    }
    HBITMAP bitmap = GetPixmapBitmap(pixmap);
    if (bitmap == nullptr) {
        return false;
    }
    BITMAP bm{};
    if (GetObject(bitmap, sizeof bm, &bm) == 0) {
        return false;
    }
    int bits = bm.bmPlanes * bm.bmBitsPixel;
    bits = bits <= 8 ? bits : bits <= 24 ? 24 : 32;
    if (bits * w < 8) {
        return false;
    }
    HDC dc = GetPixmapDC(1, nullptr, 0);
    if (dc == nullptr) {
        return false;
    }
    std::size_t rowBytes = (static_cast<std::size_t>(bits) * w + 31) / 32 * 4;
    std::vector<std::uint8_t> buffer(rowBytes * h);
    BITMAPINFO *info = GetDibHeader(bits);
    info->bmiHeader = BITMAPINFOHEADER{};
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = w;
    info->bmiHeader.biHeight = -h;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    int lines = GetDIBitsChunked(dc, bitmap, 0, h, buffer.data(), info, DIB_PAL_COLORS);
    ReleasePixmapDC(dc, 1);
    if (lines != h) {
        return false;
    }
    std::size_t b = static_cast<std::size_t>(bits) * (w < 8 ? w : 8) / 8;
    std::size_t pixelBytes = static_cast<std::size_t>(bits) * w / 8;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = buffer.data() + rowBytes * y;
        for (std::size_t i = b; i < pixelBytes; ++i) {
            if (row[i] != row[i - b]) {
                return false;
            }
        }
        if (y >= 8 && std::memcmp(row, buffer.data() + rowBytes * (y - 8), pixelBytes) != 0) {
            return false;
        }
    }
    return true;
}

PixmapRecord *WidenPatternPixmap(PixmapRecord *pixmap, int width) {
    int w = pixmap->drawable.width;
    if (w >= width) {
        return nullptr;
    }
    int newWidth = (width + w - 1) / w * w;
    int h = pixmap->drawable.height;
    int depth = pixmap->drawable.depth;
    HBITMAP sourceBitmap = GetPixmapBitmap(pixmap);
    HDC source = sourceBitmap != nullptr ? GetPixmapDC(depth, sourceBitmap, 2) : nullptr;
    if (source == nullptr) {
        return nullptr;
    }
    PixmapRecord *wide = WCreatePixmap(pixmap->drawable.screen, newWidth, h, depth);
    HBITMAP wideBitmap = wide != nullptr ? GetPixmapBitmap(wide) : nullptr;
    HDC target = wideBitmap != nullptr ? GetPixmapDC(depth, wideBitmap, 2) : nullptr;
    if (target == nullptr) {
        WDestroyPixmap(wide);
        ReleasePixmapDC(source, depth);
        return nullptr;
    }
    BitBlt(target, 0, 0, w, h, source, 0, 0, SRCCOPY);
    for (int filled = w; filled < newWidth; filled *= 2) {
        int part = filled * 2 <= newWidth ? filled : newWidth - filled;
        BitBlt(target, filled, 0, part, h, target, 0, 0, SRCCOPY);
    }
    ReleasePixmapDC(target, depth);
    ReleasePixmapDC(source, depth);
    return wide;
}
