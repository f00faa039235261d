// PutImage and GetImage through DIB transfers. PutImage of ZPixmap data with GXcopy and a full
// plane mask goes straight to the window or into the pixmap's own bitmap; everything else goes
// through a scratch pixmap and the GC's copy operations. GetImage reads a bitmap (the pixmap's
// own, or a scratch filled from the drawable) as one top-down DIB.
#include "windows/gdi/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/protocol/dispatch.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "os/io.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/copy_plane.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/dib_header.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"
#include "windows/host/main_window.h"
#include "windows/host/trace.h"
#include "windows/host/winmain.h"

namespace {

constexpr int XYBitmap = 0;
constexpr int XYPixmap = 1;
constexpr int ZPixmap = 2;
// The widest pixmap (WCreatePixmap's bound).
constexpr int kMaximumDrawableSide = 32767;

bool dibToDevice = true;

std::size_t DibRowBytes(std::uint64_t width, int bitsPerPixel) {
    return static_cast<std::size_t>((width * static_cast<std::uint64_t>(bitsPerPixel) + 31) / 32 *
                                    4);
}

// The X row length of n pixels of the depth at bpp bits per pixel (1 for bitmaps).
std::size_t XRowBytes(std::uint64_t n, int bitsPerPixel) {
    return DibRowBytes(n, bitsPerPixel);
}

BITMAPINFO *PrepareHeader(int depth, int width, int height, int bitsPerPixel) {
    BITMAPINFO *info = GetDibHeader(depth == 1 ? 1 : depth);
    BITMAPINFOHEADER &h = info->bmiHeader;
    h = BITMAPINFOHEADER{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitsPerPixel);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(DibRowBytes(static_cast<std::uint64_t>(width),
                                                   bitsPerPixel) *
                                       static_cast<std::uint64_t>(height < 0 ? -height : height));
    return info;
}

void ShiftPixels(std::uint8_t *data, std::size_t bytes, bool toDib) {
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        std::uint32_t value;
        std::memcpy(&value, data + i, 4);
        value = toDib ? value >> 8 : value << 8;
        std::memcpy(data + i, &value, 4);
    }
}

// Zeroes what follows the first width pixels of each row: the padding of an image sent out
// never carries other pixels (a scratch bitmap can hold an earlier pixmap's contents there).
void ClearRowPadding(std::uint8_t *rows, std::size_t len, int height, int width,
                     int bitsPerPixel) {
    std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel);
    std::size_t whole = static_cast<std::size_t>(bits / 8);
    int partial = static_cast<int>(bits % 8);
    if (partial == 0 && whole >= len) {
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = rows + len * static_cast<std::size_t>(y);
        std::size_t from = whole;
        if (partial != 0) {
            row[whole] &= static_cast<std::uint8_t>(0xFF00 >> partial);
            ++from;
        }
        if (from < len) {
            std::memset(row + from, 0, len - from);
        }
    }
}

UINT ColourUse(int bitsPerPixel) {
    return bitsPerPixel > 8 ? DIB_RGB_COLORS : DIB_PAL_COLORS;
}

void SelectImagePalette(HDC dc, int depth) {
    if (DisplayColorCount <= 256) {
        (void)PixmapDCSelectPalette(dc, depth == 1 ? MonoPalette : ServerPalette, 0);
    }
}

// ZPixmap (or a bitmap handled as one) straight onto a window through the GC's clip.
void PutImageToWindow(DrawableHeader *drawable, GCRecord *gc, int x, int y, int width,
                      int height, int dibWidth, int bitsPerPixel, const std::uint8_t *data) {
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return; // no Windows window: nothing to draw into
    }
    BITMAPINFO *info = PrepareHeader(drawable->depth, dibWidth, -height, bitsPerPixel);
    (void)SetDIBitsToDeviceChunked(target.dc, x + target.offsetX, y + target.offsetY,
                                   static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                   static_cast<UINT>(height), data, info,
                                   ColourUse(bitsPerPixel));
    ReleaseDrawableDC(target);
}

// Writes count bytes of data (null: zeros) to the client, in pieces a write's int count holds.
void WriteImageBytes(ClientPtr client, const std::uint8_t *data, std::uint64_t count) {
    static const std::uint8_t zeros[65536] = {};
    constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;
    while (count != 0) {
        std::uint64_t piece = data != nullptr ? (count < kPiece ? count : kPiece)
                                              : (count < sizeof zeros ? count : sizeof zeros);
        (void)TraceWriteClientOutput(client, static_cast<int>(piece),
                                     data != nullptr ? data : zeros);
        if (data != nullptr) {
            data += piece;
        }
        count -= piece;
    }
}

// Under Win32s the rows go one write each, and a reply that fills the client's socket is pushed
// out while it is produced: from the first row that leaves output waiting (when none waited
// before), for at most a second of flushing in all.
void WriteImageRows(ClientPtr client, const std::uint8_t *rows, std::size_t len, int height) {
    if (!Win32sPlatform) {
        WriteImageBytes(client, rows, static_cast<std::uint64_t>(len) * height);
        return;
    }
    bool waitingBefore = ClientOutputWaiting();
    bool throttling = false;
    std::uint32_t deadline = 0;
    for (int row = 0; row < height; ++row) {
        WriteImageBytes(
            client, rows != nullptr ? rows + len * static_cast<std::size_t>(row) : nullptr, len);
        if (waitingBefore || !ClientOutputWaiting()) {
            continue;
        }
        if (!throttling) {
            throttling = true;
            deadline = GetTickCount() + 1000;
            FlushClientUntil(client, deadline);
        } else if (static_cast<std::int32_t>(GetTickCount() - deadline) < 0) {
            FlushClientUntil(client, deadline);
        }
    }
}

} // namespace

void NoteDibToDeviceSupport(bool supported) {
    dibToDevice = supported;
}

void WPutImage(DrawableHeader *drawable, GCRecord *gc, int depth, int x, int y, int width,
               int height, int leftPad, int format, std::uint8_t *data) {
    if (width <= 0 || height <= 0) {
        return;
    }
    ScreenRec *screen = drawable->screen;
    int bitsPerPixel = depth == 1 ? 1 : drawable->bitsPerPixel;
    std::uint64_t n = static_cast<std::uint64_t>(width) + static_cast<std::uint64_t>(leftPad);
    bool fullPlanes = FullPlaneMask(gc);

    if (format == XYPixmap) {
        // One XYBitmap per plane, in the GC's planes, with foreground all ones.
        std::uint32_t saved[3] = {gc->planemask, gc->fgPixel, gc->bgPixel};
        std::uint32_t colours[2] = {~0u, 0};
        (void)ChangeGC(gc, GCForeground | GCBackground, colours);
        std::size_t planeBytes = XRowBytes(n, 1) * static_cast<std::size_t>(height);
        for (int bit = depth - 1; bit >= 0; --bit, data += planeBytes) {
            std::uint32_t plane = 1u << bit;
            if ((saved[0] & plane) == 0) {
                continue;
            }
            (void)ChangeGC(gc, GCPlaneMask, &plane);
            ValidateGC(drawable, gc);
            gc->ops->PutImage(drawable, gc, 1, x, y, width, height, leftPad, XYBitmap, data);
        }
        (void)ChangeGC(gc, GCPlaneMask | GCForeground | GCBackground, saved);
        ValidateGC(drawable, gc);
        return;
    }
    if (format != ZPixmap && format != XYBitmap) {
        return;
    }
    if (format == XYBitmap) {
        bitsPerPixel = 1;
        bool plainBits = drawable->depth == 1 && (gc->fgPixel & 1) == 1 &&
                         (gc->bgPixel & 1) == 0 && leftPad == 0;
        // Plain bits onto depth 1 are a depth-1 ZPixmap; others go through a scratch bitmap.
        format = plainBits ? ZPixmap : -1;
    }
    std::size_t len = XRowBytes(n, bitsPerPixel);
    int dibWidth = static_cast<int>(
        (n * static_cast<std::uint64_t>(bitsPerPixel) + 31) / 32 * 32 /
        static_cast<std::uint64_t>(bitsPerPixel));
    if (format != -1 && bitsPerPixel == 32) {
        ShiftPixels(data, len * static_cast<std::size_t>(height), true);
    }
    // The X rows are DIB rows: the data is used as a top-down DIB.
    if (format == ZPixmap && drawable->type == DRAWABLE_WINDOW && gc->alu == GXcopy &&
        fullPlanes && dibToDevice) {
        PutImageToWindow(drawable, gc, x, y, width, height, dibWidth, bitsPerPixel, data);
        return;
    }
    auto *pixmap = reinterpret_cast<PixmapRecord *>(drawable);
    bool direct = format == ZPixmap && drawable->type == DRAWABLE_PIXMAP && x == 0 && y >= 0 &&
                  y + height <= drawable->height && dibWidth == drawable->width &&
                  gc->alu == GXcopy && fullPlanes;
    PixmapRecord *target = direct ? pixmap : nullptr;
    int firstScan = direct ? y : 0;
    if (!direct) {
        target = screen->CreatePixmap(screen, dibWidth, height, bitsPerPixel == 1 ? 1 : depth);
        if (target == nullptr) {
            return;
        }
    }
    HBITMAP bitmap = GetPixmapBitmap(target);
    int imageDepth = bitsPerPixel == 1 ? 1 : depth;
    if (bitmap != nullptr) {
        DeselectBitmapFromPixmapDCs(bitmap, target->drawable.depth);
        HDC dc = GetPixmapDC(imageDepth, nullptr, 0);
        if (dc != nullptr) {
            SelectImagePalette(dc, imageDepth);
            // Top-down over the whole bitmap: scan s is bitmap row s.
            BITMAPINFO *info = PrepareHeader(imageDepth, dibWidth,
                                             -static_cast<int>(target->drawable.height),
                                             bitsPerPixel);
            (void)SetDIBitsChunked(dc, bitmap, static_cast<UINT>(firstScan),
                                   static_cast<UINT>(height), data, info,
                                   ColourUse(bitsPerPixel));
            ReleasePixmapDC(dc, imageDepth);
            if (!direct) {
                if (format == ZPixmap) {
                    // The scratch lies wholly inside itself: no exposures come back.
                    Region *exposed = gc->ops->CopyArea(&target->drawable, drawable, gc, 0, 0,
                                                        width, height, x, y);
                    RegionFree(exposed);
                } else {
                    Region *exposed = CopyPlaneFromBitmap(target, drawable, gc, leftPad, 0, width,
                                                          height, x, y, 1, false);
                    RegionFree(exposed);
                }
            }
        }
    }
    if (!direct) {
        (void)screen->DestroyPixmap(target);
    }
}

namespace {

constexpr unsigned kGXand = 1;

// A framed top-level (multi-window mode without an X window manager) has its Windows frame
// where its X border would be, so the screen holds the frame's colour there. The image gets the
// border's own contents instead: rows [y, y + rows) and columns [x, x + width) of the window,
// read into band, have their border pixels filled with the border pixel or tile.
void PutFramedBorder(DrawableHeader *drawable, PixmapRecord *band, int x, int y, int width,
                     int rows, unsigned format, std::uint32_t planeMask) {
    if (drawable->type != DRAWABLE_WINDOW || mainWindowState.frameWindow != nullptr) {
        return;
    }
    auto *window = reinterpret_cast<WindowRecord *>(drawable);
    const int b = window->borderWidth;
    if (b == 0 || window->parent == nullptr || window->parent->parent != nullptr ||
        WinPriv(window)->framed == 0) {
        return;
    }
    const bool tiled = !window->borderIsPixel;
    if (tiled && (format != ZPixmap || window->border.pixmap == nullptr)) {
        return;
    }
    // The outer box less the inside, as four strips in window coordinates, each cut to the
    // band and moved to the band's coordinates.
    const int w = window->drawable.width;
    const int h = window->drawable.height;
    const int strips[4][4] = {
        {-b, -b, w + b, 0    },
        {-b, h,  w + b, h + b},
        {-b, 0,  0,     h    },
        {w,  0,  w + b, h    }
    };
    xRectangle pieces[4];
    int count = 0;
    for (const auto &strip : strips) {
        const int x1 = std::max(strip[0], x);
        const int y1 = std::max(strip[1], y);
        const int x2 = std::min(strip[2], x + width);
        const int y2 = std::min(strip[3], y + rows);
        if (x1 < x2 && y1 < y2) {
            pieces[count++] = {static_cast<std::int16_t>(x1 - x), static_cast<std::int16_t>(y1 - y),
                               static_cast<std::uint16_t>(x2 - x1),
                               static_cast<std::uint16_t>(y2 - y1)};
        }
    }
    if (count == 0) {
        return;
    }
    auto *target = reinterpret_cast<DrawableHeader *>(band);
    GCRecord *gc = GetScratchGC(target->depth, target->screen);
    if (gc == nullptr) {
        return;
    }
    bool set = false;
    if (tiled) {
        // The border tile's origin is the window's origin, at (-x, -y) in the band.
        ChangeGCVal values[4];
        values[0].val = FillTiled;
        values[1].ptr = window->border.pixmap;
        values[2].val = static_cast<std::uint32_t>(-x);
        values[3].val = static_cast<std::uint32_t>(-y);
        set = ChangeGCWithPointers(gc, GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin,
                                   values, 1) == 0;
    } else {
        const std::uint32_t pixel = window->border.pixel & planeMask;
        const std::uint32_t foreground = format == ZPixmap ? pixel : (pixel != 0 ? 1 : 0);
        set = ChangeGC(gc, GCForeground, &foreground) == 0;
    }
    if (set) {
        ValidateGC(target, gc);
        gc->ops->PolyFillRectangle(target, gc, count, pieces);
        const std::uint32_t planes = DepthMask[drawable->depth];
        if (tiled && (planeMask & planes) != planes) {
            // Only the planes asked for.
            const std::uint32_t values[3] = {kGXand, planeMask, FillSolid};
            if (ChangeGC(gc, GCFunction | GCForeground | GCFillStyle, values) == 0) {
                ValidateGC(target, gc);
                gc->ops->PolyFillRectangle(target, gc, count, pieces);
            }
        }
    }
    FreeScratchGC(gc);
}

} // namespace

void WGetImage(DrawableHeader *drawable, int x, int y, int width, int height, unsigned format,
               std::uint32_t planeMask, std::uint8_t *destination) {
    int bitsPerPixel = drawable->depth == 1 || format == XYPixmap ? 1 : drawable->bitsPerPixel;
    std::size_t len = DibRowBytes(static_cast<std::uint64_t>(width), bitsPerPixel);
    std::uint64_t total = static_cast<std::uint64_t>(len) * static_cast<std::uint64_t>(height);
    ClientPtr client = RequestingClient;
    if (width <= 0 || height <= 0) {
        return;
    }
    ScreenRec *screen = drawable->screen;
    if (drawable->bitsPerPixel < 32) {
        planeMask &= (1u << drawable->bitsPerPixel) - 1;
    }
    int dibWidth = static_cast<int>((static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 *
                                    32 / static_cast<std::uint64_t>(bitsPerPixel));
    if (dibWidth > kMaximumDrawableSide) {
        // A pixmap cannot be that wide (the scratch band would not be made, and the rows came
        // back as zeros): the DIB pads its rows to 32 bits by itself.
        dibWidth = width;
    }
    std::uint32_t planes = DepthMask[drawable->depth];
    bool fullMask = (planeMask & planes) == planes;
    bool useDrawable = drawable->type == DRAWABLE_PIXMAP && x == 0 && y == 0 &&
                       drawable->width == dibWidth && drawable->height == height &&
                       ((format == ZPixmap && fullMask) ||
                        (format == XYPixmap && drawable->depth == 1));
    // A ZPixmap reply outside Win32s is read in bands of rows through one scratch bitmap of a
    // band, small enough that the band's pixels stay in the processor's cache from the copy out
    // of the drawable to the DIB conversion. The converted rows gather in a buffer of several
    // bands that goes to the client whenever it is full: the client takes in the first rows
    // while the later ones are read, and every write (which wakes the client) carries enough
    // rows to be worth it.
    const bool inBands =
        destination == nullptr && client != nullptr && !Win32sPlatform && format == ZPixmap;
    constexpr std::size_t kScratchBytes = 64 * 1024;
    constexpr std::size_t kWriteBytes = 128 * 1024;
    const std::size_t scratchRowBytes = static_cast<std::size_t>(dibWidth) * 4;
    const int bandRows =
        inBands ? static_cast<int>(std::clamp<std::size_t>(kScratchBytes / scratchRowBytes, 1,
                                                           static_cast<std::size_t>(height)))
                : height;
    // Rows the buffer holds: whole bands, as many as share the image evenly among the fewest
    // writes of at most about kWriteBytes.
    const std::uint64_t bands = (static_cast<std::uint64_t>(height) + bandRows - 1) /
                                static_cast<std::uint64_t>(bandRows);
    const std::uint64_t writes =
        std::max<std::uint64_t>(1, (total + kWriteBytes - 1) / kWriteBytes);
    const int bufferRows = inBands ? static_cast<int>((bands + writes - 1) / writes) * bandRows
                                   : height;
    const std::uint64_t bufferBytes =
        static_cast<std::uint64_t>(len) * static_cast<unsigned>(std::min(bufferRows, height));
    auto *buffer = static_cast<std::uint8_t *>(std::malloc(bufferBytes != 0 ? bufferBytes : 1));
    // The bitmap the rows are read from: the pixmap's own, or one scratch bitmap of a band that
    // each band is copied into from the drawable in turn.
    PixmapRecord *scratch = nullptr;
    if (buffer != nullptr && !useDrawable) {
        scratch = screen->CreatePixmap(screen, dibWidth, bandRows,
                                       format == ZPixmap ? drawable->depth : 1);
    }
    // Reads rows [top, top + rows) of the image into rowsOut.
    auto readRows = [&](int top, int rows, std::uint8_t *rowsOut) {
        PixmapRecord *source = useDrawable ? reinterpret_cast<PixmapRecord *>(drawable) : scratch;
        int firstScan = top;
        int scans = height; // the rows of the DIB the transfer reads from
        bool read = source != nullptr;
        if (read && !useDrawable) {
            firstScan = 0;
            scans = bandRows;
            read = CopyAreaToPixmap(drawable, format == ZPixmap ? 0 : planeMask, x, y + top,
                                    dibWidth, rows, scratch, planeMask);
            if (read) {
                PutFramedBorder(drawable, scratch, x, y + top, dibWidth, rows, format, planeMask);
            }
        }
        if (read) {
            HBITMAP bitmap = GetPixmapBitmap(source);
            int sourceDepth = source->drawable.depth;
            HDC dc = bitmap != nullptr ? GetPixmapDC(sourceDepth, nullptr, 0) : nullptr;
            read = dc != nullptr;
            if (read) {
                DeselectBitmapFromCurrentPixmapDC(bitmap);
                DeselectBitmapFromPixmapDCs(bitmap, sourceDepth);
                SelectImagePalette(dc, sourceDepth);
                BITMAPINFO *info = PrepareHeader(sourceDepth, dibWidth, -scans, bitsPerPixel);
                read = GetDIBitsChunked(dc, bitmap, static_cast<UINT>(firstScan),
                                        static_cast<UINT>(rows), rowsOut, info,
                                        ColourUse(bitsPerPixel)) == rows;
                ReleasePixmapDC(dc, sourceDepth);
            }
        }
        if (read && bitsPerPixel == 32) {
            ShiftPixels(rowsOut, len * static_cast<std::size_t>(rows), false);
        }
        if (read) {
            ClearRowPadding(rowsOut, len, rows, width, bitsPerPixel);
        }
        return read;
    };
    bool ok = buffer != nullptr;
    int rowsRead = 0;
    int rowsSent = 0;
    for (int top = 0; ok && top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        const int held = top - rowsSent; // rows read but not yet sent
        ok = readRows(top, rows, buffer + len * static_cast<std::size_t>(held));
        if (ok) {
            rowsRead = top + rows;
        }
        if (ok && inBands && (held + rows == bufferRows || rowsRead == height)) {
            WriteImageBytes(client, buffer, len * static_cast<std::size_t>(held + rows));
            rowsSent = rowsRead;
        }
    }
    if (scratch != nullptr) {
        (void)screen->DestroyPixmap(scratch);
    }
    if (inBands) {
        // The reply header promised these bytes: the rows read go out, what cannot be read
        // goes as zeros.
        if (rowsRead > rowsSent) {
            WriteImageBytes(client, buffer,
                            len * static_cast<std::size_t>(rowsRead - rowsSent));
            rowsSent = rowsRead;
        }
        WriteImageBytes(client, nullptr,
                        static_cast<std::uint64_t>(len) * static_cast<unsigned>(height - rowsSent));
    } else if (destination != nullptr) {
        if (ok) {
            std::memcpy(destination, buffer, static_cast<std::size_t>(total));
        } else {
            std::memset(destination, 0, static_cast<std::size_t>(total));
        }
    } else if (client != nullptr) {
        // The reply header promised these bytes: what cannot be read goes as zeros.
        WriteImageRows(client, ok ? buffer : nullptr, len, height);
    }
    std::free(buffer);
}
