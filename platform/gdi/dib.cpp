// The DIB transfers: SetDIBits, GetDIBits, SetDIBitsToDevice, StretchDIBits, CreateDIBitmap and
// DIB sections.
//
// A DIB lies over the bitmap with its top-left corner on the bitmap's: a bottom-up DIB's scan 0
// is its bottom row, a top-down DIB's scan 0 its top row.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib_format.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/printer.h"
#include "platform/kernel/version.h"
#include "platform/testing/display.h"

namespace platform {

namespace {

// The DIB transfers made, for tests: a ring of the newest, kept as plain records so that noting
// one neither formats text nor allocates (every image transfer passes here).
struct TransferRecord {
    const char *call;
    UINT first;
    UINT lines;
    std::uint64_t bytes;
};
constexpr std::size_t kKeptTransfers = 4096;
struct TransferRing {
    TransferRecord records[kKeptTransfers];
    std::size_t next = 0;  // where the next record goes
    std::size_t count = 0; // records held, at most kKeptTransfers
};
TransferRing &Transfers() {
    static TransferRing ring;
    return ring;
}

// Notes a transfer of lines scan lines from first, and tells whether it may run: Win32s hands
// each DIB call to the 16-bit GDI, which moves at most 64 KB of rows at once, and moves
// nothing of a larger transfer.
bool AdmitTransfer(const char *call, const DibLayout &layout, UINT first, UINT lines) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(layout.rowBytes) * lines;
    TransferRing &ring = Transfers();
    ring.records[ring.next] = TransferRecord{call, first, lines, bytes};
    ring.next = (ring.next + 1) % kKeptTransfers;
    ring.count = std::min(ring.count + 1, kKeptTransfers);
    return bytes <= 0xFFFF || !IdentityIsWin32s();
}

// The DIB row (from the top) of a scan line.
int RowOfScan(const DibLayout &layout, int scan) {
    return layout.topDown ? scan : layout.height - 1 - scan;
}

void StoreRow(Surface &surface, int y, int x0, int count, const std::uint32_t *pixels) {
    StorePixels(surface, y, x0, count, pixels);
}

void LoadRow(const Surface &surface, int y, int x0, int count, std::uint32_t *pixels) {
    LoadPixels(surface, y, x0, count, pixels);
}

// Decodes the DIB rectangle (x, top-based row y, w, h) into a new surface of the format; rows
// outside [first scan, first scan + lines) or outside the DIB are not asked for by callers.
bool DecodeRect(const DibLayout &layout, const std::uint8_t *bits, UINT start, int x, int y, int w,
                int h, PixelFormat format, Surface &out) {
    if (!AllocateSurface(out, format, w, h)) {
        return false;
    }
    std::uint32_t table[256];
    DibTablePixels(layout, format, table);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    for (int j = 0; j < h; ++j) {
        int dibRow = y + j;
        int scan = layout.topDown ? dibRow : layout.height - 1 - dibRow;
        const std::uint8_t *source =
            bits + layout.rowBytes * static_cast<std::size_t>(scan - static_cast<int>(start));
        DecodeDibRow(layout, source, x, w, format, table, row.data());
        StoreRow(out, j, 0, w, row.data());
    }
    return true;
}

// Decodes the DIB rectangle (x, top-based row y, w, h) straight into a true-colour DC at
// (destX, destY), DC coordinates, through its clip: what DecodeRect and a copy of its scratch do,
// in one pass over the pixels and without a scratch surface.
bool DecodeIntoTarget(DCRecord &dc, const DibLayout &layout, const std::uint8_t *bits, UINT start,
                      int x, int y, int w, int h, std::int64_t destX, std::int64_t destY) {
    DrawTarget target;
    const RegionData *clip = nullptr;
    if (!ResolveTargetShared(dc, target, clip)) {
        return false;
    }
    Surface &surface = *target.surface;
    if (surface.format != PixelFormat::Rgb32) {
        return false;
    }
    const std::int64_t left = destX + target.origin.x;
    const std::int64_t top = destY + target.origin.y;
    RECT box = {static_cast<LONG>(std::clamp<std::int64_t>(left, 0, surface.width)),
                static_cast<LONG>(std::clamp<std::int64_t>(top, 0, surface.height)),
                static_cast<LONG>(std::clamp<std::int64_t>(left + w, 0, surface.width)),
                static_cast<LONG>(std::clamp<std::int64_t>(top + h, 0, surface.height))};
    if (box.left >= box.right || box.top >= box.bottom) {
        return true;
    }
    std::uint32_t table[256];
    DibTablePixels(layout, surface.format, table);
    for (const RECT &rect : clip->rects) {
        RECT part;
        if (!IntersectRects(rect, box, part)) {
            continue;
        }
        const int firstColumn = x + static_cast<int>(part.left - left);
        const int count = part.right - part.left;
        for (LONG row = part.top; row < part.bottom; ++row) {
            const int dibRow = y + static_cast<int>(row - top);
            const int scan = layout.topDown ? dibRow : layout.height - 1 - dibRow;
            const std::uint8_t *source =
                bits + layout.rowBytes * static_cast<std::size_t>(scan - static_cast<int>(start));
            if (row + 1 < part.bottom) {
                // The next screen row is owned before it is stored to (a window's rows are
                // short runs far apart, which the hardware's prefetching does not follow).
                const auto *next = reinterpret_cast<const std::uint8_t *>(
                    reinterpret_cast<std::uint32_t *>(surface.Row(row + 1)) + part.left);
                for (std::size_t offset = 0; offset < static_cast<std::size_t>(count) * 4;
                     offset += 64) {
                    __builtin_prefetch(next + offset, 1, 3);
                }
            }
            DecodeDibRow(layout, source, firstColumn, count, surface.format, table,
                         reinterpret_cast<std::uint32_t *>(surface.Row(row)) + part.left);
        }
    }
    FinishTarget(target);
    return true;
}

// The scan range [first, last) of a transfer of lines from start, within the DIB.
void ScanRange(const DibLayout &layout, UINT start, UINT lines, int &first, int &last) {
    std::int64_t from = start;
    std::int64_t to = from + lines;
    first = static_cast<int>(std::min<std::int64_t>(from, layout.height));
    last = static_cast<int>(std::min<std::int64_t>(to, layout.height));
}

// A DIB section's layout, and its colour table as pixels of the section's surface.
std::optional<DibLayout> SectionLayout(const BitmapObject &bitmap, std::uint32_t (&table)[256]) {
    std::optional<DibLayout> layout =
        ParseDib(reinterpret_cast<const BITMAPINFO *>(bitmap.dibInfo.data()), DIB_RGB_COLORS);
    if (layout) {
        DibTablePixels(*layout, bitmap.surface.format, table);
    }
    return layout;
}

// Calls sync(layout, table, y, scan, row) for each row y of a DIB section whose header parses,
// with the row's scan line in the section's memory and a buffer of a row of pixels.
template <typename RowSync> void SyncSectionRows(BitmapObject &bitmap, RowSync sync) {
    std::uint32_t table[256];
    std::optional<DibLayout> layout = SectionLayout(bitmap, table);
    if (!layout) {
        return;
    }
    std::vector<std::uint32_t> row(static_cast<std::size_t>(layout->width));
    auto *bits = reinterpret_cast<std::uint8_t *>(bitmap.dibMemory.get());
    for (int y = 0; y < layout->height; ++y) {
        int scan = RowOfScan(*layout, y);
        sync(*layout, table, y, bits + layout->rowBytes * static_cast<std::size_t>(scan),
             row.data());
    }
}

} // namespace

void SyncDibSectionIn(BitmapObject &bitmap) {
    Surface &surface = bitmap.surface;
    SyncSectionRows(bitmap, [&surface](const DibLayout &layout, const std::uint32_t *table, int y,
                                       const std::uint8_t *scan, std::uint32_t *row) {
        DecodeDibRow(layout, scan, 0, layout.width, surface.format, table, row);
        StoreRow(surface, y, 0, layout.width, row);
    });
}

void SyncDibSectionOut(BitmapObject &bitmap) {
    Surface &surface = bitmap.surface;
    SyncSectionRows(bitmap, [&surface](const DibLayout &layout, const std::uint32_t *table, int y,
                                       std::uint8_t *target, std::uint32_t *row) {
        LoadRow(surface, y, 0, layout.width, row);
        if (layout.bitCount > 8) {
            EncodeDibRow(layout, target, 0, layout.width, surface.format, row);
            return;
        }
        // Table DIBs keep the index whose colour the pixel has, so the caller's own table
        // survives the round trip.
        for (int x = 0; x < layout.width; ++x) {
            std::uint32_t pixel = row[static_cast<std::size_t>(x)];
            std::size_t index = 0;
            while (index < layout.colourCount && table[index] != pixel) {
                ++index;
            }
            if (index == layout.colourCount) {
                index = 0;
            }
            if (layout.bitCount == 1) {
                auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
                target[x >> 3] = static_cast<std::uint8_t>(index != 0 ? target[x >> 3] | bit
                                                                      : target[x >> 3] & ~bit);
            } else if (layout.bitCount == 4) {
                int shift = (x & 1) != 0 ? 0 : 4;
                target[x >> 1] = static_cast<std::uint8_t>((target[x >> 1] & ~(0xF << shift)) |
                                                           (index << shift));
            } else {
                target[x] = static_cast<std::uint8_t>(index);
            }
        }
    });
}

} // namespace platform

using platform::DibLayout;

namespace platform {

namespace {

int StoreDibRows(HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
                 UINT ColorUse, bool whole) {
    auto *bitmap = platform::LookupObjectOf<platform::BitmapObject>(hbm);
    std::optional<DibLayout> layout = platform::ParseDib(lpbmi, ColorUse);
    if (bitmap == nullptr || !layout || lpBits == nullptr) {
        return 0;
    }
    if (!whole && !AdmitTransfer("SetDIBits", *layout, start, cLines)) {
        return 0;
    }
    if (bitmap->dibSection) {
        platform::SyncDibSectionIn(*bitmap);
    }
    platform::Surface &surface = bitmap->surface;
    int first;
    int last;
    platform::ScanRange(*layout, start, cLines, first, last);
    std::uint32_t table[256];
    platform::DibTablePixels(*layout, surface.format, table);
    int width = std::min(layout->width, surface.width);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    const auto *bits = static_cast<const std::uint8_t *>(lpBits);
    // A 1-bit DIB whose two colours are the bitmap's two pixels (either way round) goes in a
    // byte at a time.
    const bool monoBytes = layout->bitCount == 1 && surface.format == PixelFormat::Mono &&
                           table[0] != table[1];
    for (int scan = first; scan < last; ++scan) {
        int y = platform::RowOfScan(*layout, scan);
        if (y >= surface.height) {
            continue;
        }
        if (monoBytes) {
            platform::StoreMonoMsbRow(
                surface, y, width,
                bits + layout->rowBytes * static_cast<std::size_t>(scan - first), table[0] != 0);
            continue;
        }
        platform::DecodeDibRow(*layout,
                               bits + layout->rowBytes * static_cast<std::size_t>(scan - first), 0,
                               width, surface.format, table, row.data());
        platform::StoreRow(surface, y, 0, width, row.data());
    }
    if (bitmap->dibSection) {
        platform::SyncDibSectionOut(*bitmap);
    }
    return last - first;
}

} // namespace

namespace testing {

std::vector<std::string> DibTransfers() {
    const TransferRing &ring = Transfers();
    std::vector<std::string> lines;
    lines.reserve(ring.count);
    for (std::size_t i = 0; i < ring.count; ++i) {
        const TransferRecord &record =
            ring.records[(ring.next + kKeptTransfers - ring.count + i) % kKeptTransfers];
        char line[96];
        std::snprintf(line, sizeof line, "%s %u %u %llu", record.call, record.first, record.lines,
                      static_cast<unsigned long long>(record.bytes));
        lines.emplace_back(line);
    }
    return lines;
}

void ForgetDibTransfers() {
    Transfers().count = 0;
}

} // namespace testing

} // namespace platform

int WINAPI SetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits,
                     const BITMAPINFO *lpbmi, UINT ColorUse) {
    return platform::StoreDibRows(hbm, start, cLines, lpBits, lpbmi, ColorUse, false);
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                     BITMAPINFO *lpbmi, UINT usage) {
    auto *bitmap = platform::LookupObjectOf<platform::BitmapObject>(hbm);
    if (bitmap == nullptr || lpbmi == nullptr || platform::LookupDC(hdc) == nullptr) {
        return 0;
    }
    if (bitmap->dibSection) {
        platform::SyncDibSectionIn(*bitmap);
    }
    platform::Surface &surface = bitmap->surface;
    BITMAPINFOHEADER &header = lpbmi->bmiHeader;
    if (lpvBits == nullptr && header.biBitCount == 0) {
        BITMAP bm;
        if (GetObjectA(hbm, sizeof bm, &bm) == 0) {
            return 0;
        }
        header.biWidth = surface.width;
        header.biHeight = surface.height;
        header.biPlanes = 1;
        header.biBitCount = bm.bmBitsPixel;
        header.biCompression = BI_RGB;
        header.biSizeImage =
            static_cast<DWORD>((static_cast<std::uint64_t>(surface.width) * bm.bmBitsPixel + 31) /
                               32 * 4 * static_cast<std::uint64_t>(surface.height));
        header.biClrUsed = 0;
        header.biClrImportant = 0;
        return 1;
    }
    std::optional<DibLayout> layout = platform::ParseDib(lpbmi, usage);
    if (!layout) {
        return 0;
    }
    std::optional<std::size_t> imageBytes = platform::DibImageBytes(*layout);
    header.biSizeImage = static_cast<DWORD>(imageBytes.value_or(0));
    header.biClrUsed = 0;
    platform::WriteDibTable(*layout, surface.format,
                            reinterpret_cast<BYTE *>(lpbmi) + header.biSize);
    if (lpvBits == nullptr) {
        return 1;
    }
    if (!platform::AdmitTransfer("GetDIBits", *layout, start, cLines)) {
        return 0;
    }
    int first;
    int last;
    platform::ScanRange(*layout, start, cLines, first, last);
    int width = std::min(layout->width, surface.width);
    // True-colour surfaces are encoded from their own rows, without a copy.
    const bool direct = surface.format == platform::PixelFormat::Rgb32;
    std::vector<std::uint32_t> row(direct ? 0 : static_cast<std::size_t>(width));
    auto *bits = static_cast<std::uint8_t *>(lpvBits);
    // Pixels of whole bytes overwrite their part of a row: only the rest needs clearing.
    const std::size_t written =
        layout->bitCount >= 8 ? static_cast<std::size_t>(width) * (layout->bitCount / 8) : 0;
    for (int scan = first; scan < last; ++scan) {
        int y = platform::RowOfScan(*layout, scan);
        if (y >= surface.height) {
            continue;
        }
        // Whole rows are written: pixels past the bitmap and the padding are zero.
        std::uint8_t *target = bits + layout->rowBytes * static_cast<std::size_t>(scan - first);
        if (written < layout->rowBytes) {
            std::memset(target + written, 0, layout->rowBytes - written);
        }
        if (layout->bitCount == 1 && surface.format == platform::PixelFormat::Mono) {
            // A pixel is its DIB index: the bits go out a byte at a time.
            platform::LoadMonoMsbRow(surface, y, width, target);
            continue;
        }
        const std::uint32_t *pixels =
            direct ? reinterpret_cast<const std::uint32_t *>(surface.Row(y)) : row.data();
        if (!direct) {
            platform::LoadRow(surface, y, 0, width, row.data());
        }
        platform::EncodeDibRow(*layout, target, 0, width, surface.format, pixels);
    }
    return last - first;
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                             UINT StartScan, UINT cLines, const void *lpvBits,
                             const BITMAPINFO *lpbmi, UINT ColorUse) {
    platform::DCRecord *record = platform::LookupDC(hdc);
    std::optional<DibLayout> layout = platform::ParseDib(lpbmi, ColorUse);
    if (record == nullptr || !layout || lpvBits == nullptr) {
        return 0;
    }
    if (!platform::AdmitTransfer("SetDIBitsToDevice", *layout, StartScan, cLines)) {
        return 0;
    }
    int first;
    int last;
    platform::ScanRange(*layout, StartScan, cLines, first, last);
    if (first >= last || w == 0 || h == 0) {
        return last - first;
    }
    // The source rectangle in rows from the DIB's top; a bottom-up DIB's ySrc counts from its
    // bottom.
    std::int64_t width = std::min<std::int64_t>(w, layout->width);
    std::int64_t height = std::min<std::int64_t>(h, layout->height);
    std::int64_t top =
        layout->topDown ? ySrc : layout->height - static_cast<std::int64_t>(ySrc) - height;
    // Rows in the buffer, in rows from the top.
    std::int64_t bufferTop = layout->topDown ? first : layout->height - last;
    std::int64_t bufferBottom = layout->topDown ? last : layout->height - first;
    std::int64_t y0 = std::max(top, bufferTop);
    std::int64_t y1 = std::min(top + height, bufferBottom);
    std::int64_t x0 = std::max<std::int64_t>(xSrc, 0);
    std::int64_t x1 =
        std::min<std::int64_t>(static_cast<std::int64_t>(xSrc) + width, layout->width);
    if (y0 >= y1 || x0 >= x1) {
        return last - first;
    }
    if (platform::TargetFormat(hdc) == platform::PixelFormat::Rgb32) {
        // True-colour pixels are decoded where they land.
        if (!platform::DecodeIntoTarget(
                *record, *layout, static_cast<const std::uint8_t *>(lpvBits),
                static_cast<UINT>(first), static_cast<int>(x0), static_cast<int>(y0),
                static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), xDest + (x0 - xSrc),
                yDest + (y0 - top))) {
            return 0;
        }
        return last - first;
    }
    platform::Surface scratch;
    if (!platform::DecodeRect(*layout, static_cast<const std::uint8_t *>(lpvBits),
                              static_cast<UINT>(first), static_cast<int>(x0), static_cast<int>(y0),
                              static_cast<int>(x1 - x0), static_cast<int>(y1 - y0),
                              platform::TargetFormat(hdc), scratch)) {
        return 0;
    }
    platform::BlitSource source{&scratch, 0, 0, record->state.bkColour};
    if (!platform::BlitInto(*record, xDest + (x0 - xSrc), yDest + (y0 - top), scratch.width,
                            scratch.height, &source, 0xCC)) {
        return 0;
    }
    return last - first;
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                         int ySrc, int SrcWidth, int SrcHeight, const void *lpBits,
                         const BITMAPINFO *lpbmi, UINT iUsage, DWORD rop) {
    platform::DCRecord *record = platform::LookupDC(hdc);
    std::optional<DibLayout> layout = platform::ParseDib(lpbmi, iUsage);
    if (record == nullptr || !layout || lpBits == nullptr) {
        return 0;
    }
    if (platform::IsPrinterDC(hdc)) {
        platform::NotePrinterBitmap(hdc, xDest, yDest, DestWidth, DestHeight, SrcWidth, SrcHeight);
        return SrcHeight < 0 ? -SrcHeight : SrcHeight;
    }
    if (DestWidth == 0 || DestHeight == 0 || SrcWidth == 0 || SrcHeight == 0) {
        return 0;
    }
    // The whole DIB as a surface; the source rectangle is taken from it (bottom-up DIBs count
    // ySrc from the bottom).
    platform::Surface image;
    if (!platform::DecodeRect(*layout, static_cast<const std::uint8_t *>(lpBits), 0, 0, 0,
                              layout->width, layout->height, platform::TargetFormat(hdc), image)) {
        return 0;
    }
    std::int64_t top =
        layout->topDown ? std::int64_t{ySrc} : std::int64_t{layout->height} - ySrc - SrcHeight;
    platform::Surface scaled;
    if (!platform::StretchRect(image, xSrc, top, SrcWidth, SrcHeight, DestWidth, DestHeight,
                               scaled)) {
        return 0;
    }
    std::int64_t x = xDest;
    std::int64_t y = yDest;
    std::int64_t w = DestWidth;
    std::int64_t h = DestHeight;
    if (w < 0) {
        x += w + 1;
        w = -w;
    }
    if (h < 0) {
        y += h + 1;
        h = -h;
    }
    platform::BlitSource source{&scaled, 0, 0, record->state.bkColour};
    if (!platform::BlitInto(*record, x, y, w, h, &source,
                            static_cast<std::uint8_t>((rop >> 16) & 0xFF))) {
        return 0;
    }
    return static_cast<int>(SrcHeight < 0 ? -std::int64_t{SrcHeight} : SrcHeight);
}

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *pbmih, DWORD flInit,
                              const void *pjBits, const BITMAPINFO *pbmi, UINT iUsage) {
    if (pbmih == nullptr || pbmih->biWidth < 0) {
        return nullptr;
    }
    LONG height = pbmih->biHeight < 0 ? -pbmih->biHeight : pbmih->biHeight;
    HBITMAP bitmap = hdc != nullptr ? CreateCompatibleBitmap(hdc, pbmih->biWidth, height)
                                    : CreateBitmap(pbmih->biWidth, height, 1, 1, nullptr);
    if (bitmap == nullptr || (flInit & CBM_INIT) == 0) {
        return bitmap;
    }
    // The bitmap's own initial bits are not a transfer of the caller's.
    int lines =
        platform::StoreDibRows(bitmap, 0, static_cast<UINT>(height), pjBits, pbmi, iUsage, true);
    if (lines == 0) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits,
                                HANDLE hSection, DWORD offset) {
    std::optional<DibLayout> layout = platform::ParseDib(pbmi, usage);
    if (!layout || hSection != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::optional<std::size_t> bytes = platform::DibImageBytes(*layout);
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    platform::BitmapObject bitmap;
    platform::PixelFormat format =
        layout->bitCount == 1 ? platform::PixelFormat::Mono : platform::DisplayFormat();
    bitmap.dibMemory.reset(new (std::nothrow) std::uint32_t[(*bytes + 3) / 4]());
    if (bitmap.dibMemory == nullptr ||
        !platform::AllocateSurface(bitmap.surface, format, layout->width, layout->height)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bitmap.dibSection = true;
    bitmap.dibHeader = pbmi->bmiHeader;
    bitmap.dibHeader.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.dibHeader.biSizeImage = static_cast<DWORD>(*bytes);
    bitmap.dibHeader.biClrUsed = static_cast<DWORD>(layout->colourCount);
    // The colour table is kept as colours (DIB_PAL_COLORS indexes resolved now).
    bitmap.dibInfo.resize(sizeof(BITMAPINFOHEADER) + layout->colourCount * sizeof(RGBQUAD));
    std::memcpy(bitmap.dibInfo.data(), &bitmap.dibHeader, sizeof(BITMAPINFOHEADER));
    std::uint32_t colours[256];
    platform::DibTablePixels(*layout, platform::PixelFormat::Rgb32, colours);
    for (std::size_t i = 0; i < layout->colourCount; ++i) {
        RGBQUAD q{GetBValue(colours[i]), GetGValue(colours[i]), GetRValue(colours[i]), 0};
        std::memcpy(bitmap.dibInfo.data() + sizeof(BITMAPINFOHEADER) + i * sizeof(RGBQUAD), &q,
                    sizeof q);
    }
    platform::SyncDibSectionIn(bitmap);
    void *bits = bitmap.dibMemory.get();
    platform::GdiObject *object = platform::NewObject(std::move(bitmap));
    if (object == nullptr) {
        return nullptr;
    }
    if (ppvBits != nullptr) {
        *ppvBits = bits;
    }
    return static_cast<HBITMAP>(object->handle);
}
