// ExtTextOutA and the text metric calls.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <windows.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/font_table.h"
#include "platform/gdi/printer.h"
#include "platform/gdi/solid_fill.h"

namespace platform {

namespace {

RasterFontRef FontOf(HDC hdc) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return SelectedFont(record->state.font);
}

void StorePixel(Surface &surface, int x, int y, std::uint32_t pixel) {
    if (surface.format == PixelFormat::Rgb32) {
        reinterpret_cast<std::uint32_t *>(surface.Row(y))[x] = pixel;
    } else {
        surface.Row(y)[x] = static_cast<std::uint8_t>(pixel);
    }
}

// Ink rows a word at a time: bit x of a row word sets pixel x. Only the ink's pixels are
// visited.
void InkRowsBitwise(std::uint32_t *to, std::ptrdiff_t stride, const std::uint64_t *rows, int height,
                    int shift, std::uint64_t keep, std::uint32_t pixel) {
    for (int y = 0; y < height; ++y, to += stride) {
        std::uint64_t bits = (rows[y] >> shift) & keep;
        while (bits != 0) {
            to[std::countr_zero(bits)] = pixel;
            bits &= bits - 1;
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with one masked store for each 16 pixels of a row: the row word is the store mask,
// and pixels without ink are not touched.
__attribute__((target("avx512f"))) void InkRowsMasked(std::uint32_t *to, std::ptrdiff_t stride,
                                                      const std::uint64_t *rows, int height,
                                                      int shift, std::uint64_t keep,
                                                      std::uint32_t pixel) {
    const __m512i value = _mm512_set1_epi32(static_cast<int>(pixel));
    for (int y = 0; y < height; ++y, to += stride) {
        std::uint64_t bits = (rows[y] >> shift) & keep;
        for (std::uint32_t *at = to; bits != 0; at += 16, bits >>= 16) {
            _mm512_mask_storeu_epi32(at, static_cast<__mmask16>(bits & 0xFFFF), value);
        }
    }
}
const bool kMaskedStores = __builtin_cpu_supports("avx512f");
#else
void InkRowsMasked(std::uint32_t *to, std::ptrdiff_t stride, const std::uint64_t *rows, int height,
                   int shift, std::uint64_t keep, std::uint32_t pixel) {
    InkRowsBitwise(to, stride, rows, height, shift, keep, pixel);
}
constexpr bool kMaskedStores = false;
#endif

// Sets the ink of a glyph whose cell's top-left is at (left, top) in surface coordinates.
void DrawInk(Surface &surface, const RegionData &clip, const RasterGlyph &glyph, long long left,
             long long top, std::uint32_t pixel) {
    if (glyph.ink.empty()) {
        return;
    }
    long long inkLeft = left + glyph.inkLeft;
    long long inkTop = top + glyph.inkTop;
    RECT box = {
        static_cast<LONG>(std::clamp<long long>(inkLeft, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<long long>(inkTop, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<long long>(inkLeft + glyph.inkWidth, INT32_MIN, INT32_MAX)),
        static_cast<LONG>(std::clamp<long long>(inkTop + glyph.inkHeight, INT32_MIN, INT32_MAX))};
    for (const RECT &rect : clip.rects) {
        RECT part;
        if (!IntersectRects(rect, box, part)) {
            continue;
        }
        if (surface.format == PixelFormat::Rgb32 && !glyph.inkRows.empty()) {
            const int shift = static_cast<int>(part.left - inkLeft);
            const int width = static_cast<int>(part.right - part.left);
            const std::uint64_t keep = width >= 64 ? ~0ULL : (1ULL << width) - 1;
            const std::uint64_t *rows =
                glyph.inkRows.data() + static_cast<std::size_t>(part.top - inkTop);
            auto *first = reinterpret_cast<std::uint32_t *>(surface.Row(part.top)) + part.left;
            const auto stride = static_cast<std::ptrdiff_t>(surface.stride / sizeof(std::uint32_t));
            const int height = static_cast<int>(part.bottom - part.top);
            if (kMaskedStores) {
                InkRowsMasked(first, stride, rows, height, shift, keep, pixel);
            } else {
                InkRowsBitwise(first, stride, rows, height, shift, keep, pixel);
            }
            continue;
        }
        for (LONG y = part.top; y < part.bottom; ++y) {
            const std::uint8_t *row =
                glyph.ink.data() + static_cast<std::size_t>(y - inkTop) * glyph.inkWidth;
            if (surface.format == PixelFormat::Rgb32) {
                // Without a branch a pixel, so that the compiler can blend whole vectors.
                auto *out = reinterpret_cast<std::uint32_t *>(surface.Row(y));
                const std::uint8_t *ink = row + (part.left - inkLeft);
                const LONG width = part.right - part.left;
                std::uint32_t *to = out + part.left;
                for (LONG i = 0; i < width; ++i) {
                    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(ink[i] != 0);
                    to[i] = (pixel & mask) | (to[i] & ~mask);
                }
                continue;
            }
            for (LONG x = part.left; x < part.right; ++x) {
                if (row[x - inkLeft] != 0) {
                    StorePixel(surface, x, y, pixel);
                }
            }
        }
    }
}

RECT ClampedRect(long long left, long long top, long long right, long long bottom) {
    auto c = [](long long v) {
        return static_cast<LONG>(std::clamp<long long>(v, -(1LL << 30), 1LL << 30));
    };
    return {c(left), c(top), c(right), c(bottom)};
}

} // namespace

} // namespace platform

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
    if (platform::IsPrinterDC(hdc) && lptm != nullptr) {
        platform::PrinterTextMetrics(lptm);
        return TRUE;
    }
    platform::RasterFontRef font = platform::FontOf(hdc);
    if (font == nullptr || lptm == nullptr) {
        return FALSE;
    }
    *lptm = font->metrics;
    return TRUE;
}

int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR lpName) {
    platform::RasterFontRef font = platform::FontOf(hdc);
    if (font == nullptr) {
        return 0;
    }
    if (lpName == nullptr) {
        return static_cast<int>(font->face.size()) + 1;
    }
    if (c <= 0) {
        return 0;
    }
    std::size_t n = std::min(font->face.size(), static_cast<std::size_t>(c) - 1);
    std::memcpy(lpName, font->face.data(), n);
    lpName[n] = '\0';
    return static_cast<int>(n);
}

BOOL WINAPI GetCharWidthA(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer) {
    platform::RasterFontRef font = platform::FontOf(hdc);
    if (font == nullptr || lpBuffer == nullptr || iFirst > iLast || iLast > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (UINT code = iFirst; code <= iLast; ++code) {
        const platform::RasterGlyph *glyph = font->Glyph(static_cast<unsigned char>(code));
        lpBuffer[code - iFirst] = glyph != nullptr ? glyph->advance : 0;
    }
    return TRUE;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
    if (c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutA(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCSTR lpString,
                        UINT c, const INT *lpDx) {
    platform::DCRecord *record = platform::LookupDC(hdc);
    if (record == nullptr || (c > 0 && lpString == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::IsPrinterDC(hdc)) {
        platform::NotePrinterText(hdc, x, y, lpString, c);
        return TRUE;
    }
    platform::RasterFontRef font = platform::SelectedFont(record->state.font);
    platform::DrawTarget target;
    const platform::RegionData *clip = nullptr;
    if (!platform::ResolveTargetShared(*record, target, clip)) {
        return FALSE;
    }
    platform::RegionData clipped;
    platform::Surface &surface = *target.surface;
    POINT origin = target.origin;
    if (lprect != nullptr && (options & ETO_CLIPPED) != 0) {
        RECT box = platform::ClampedRect(static_cast<long long>(lprect->left) + origin.x,
                                         static_cast<long long>(lprect->top) + origin.y,
                                         static_cast<long long>(lprect->right) + origin.x,
                                         static_cast<long long>(lprect->bottom) + origin.y);
        clipped = platform::IntersectRegionRect(*clip, box);
        clip = &clipped;
    }
    std::uint32_t background = platform::DevicePixel(record->state.bkColour, surface.format);
    std::uint32_t foreground = platform::DevicePixel(record->state.textColour, surface.format);
    if (lprect != nullptr && (options & ETO_OPAQUE) != 0) {
        RECT box = platform::ClampedRect(
            static_cast<long long>(std::min(lprect->left, lprect->right)) + origin.x,
            static_cast<long long>(std::min(lprect->top, lprect->bottom)) + origin.y,
            static_cast<long long>(std::max(lprect->left, lprect->right)) + origin.x,
            static_cast<long long>(std::max(lprect->top, lprect->bottom)) + origin.y);
        platform::FillBox(surface, *clip, box, background);
    }
    if (font != nullptr) {
        long long pen = static_cast<long long>(x) + origin.x;
        long long top = static_cast<long long>(y) + origin.y;
        bool opaque = record->state.bkMode == OPAQUE;
        if (opaque && lpDx == nullptr && c > 0) {
            // The cells lie side by side: one fill for the whole line.
            long long end = pen;
            for (UINT i = 0; i < c; ++i) {
                const platform::RasterGlyph *glyph =
                    font->Glyph(static_cast<unsigned char>(lpString[i]));
                end += glyph != nullptr ? glyph->advance : 0;
            }
            platform::FillBox(surface, *clip,
                              platform::ClampedRect(std::min(pen, end), top, std::max(pen, end),
                                                    top + font->metrics.tmHeight),
                              background);
            opaque = false;
        }
        // With one clip rectangle on a 32-bit surface, a glyph whose ink lies inside it is
        // stored straight from its row words, without clipping.
        const bool oneRect =
            clip->rects.size() == 1 && surface.format == platform::PixelFormat::Rgb32;
        const RECT whole = oneRect ? clip->rects.front() : RECT{0, 0, 0, 0};
        const auto stride = static_cast<std::ptrdiff_t>(surface.stride / sizeof(std::uint32_t));
        for (UINT i = 0; i < c; ++i) {
            const platform::RasterGlyph *glyph =
                font->Glyph(static_cast<unsigned char>(lpString[i]));
            int advance = glyph != nullptr ? glyph->advance : 0;
            if (glyph != nullptr && oneRect && !opaque && !glyph->inkRows.empty()) {
                const long long inkLeft = pen + glyph->inkLeft;
                const long long inkTop = top + glyph->inkTop;
                if (inkLeft >= whole.left && inkTop >= whole.top &&
                    inkLeft + glyph->inkWidth <= whole.right &&
                    inkTop + glyph->inkHeight <= whole.bottom) {
                    const std::uint64_t keep =
                        glyph->inkWidth >= 64 ? ~0ULL : (1ULL << glyph->inkWidth) - 1;
                    auto *first =
                        reinterpret_cast<std::uint32_t *>(surface.Row(static_cast<int>(inkTop))) +
                        inkLeft;
                    if (platform::kMaskedStores) {
                        platform::InkRowsMasked(first, stride, glyph->inkRows.data(),
                                                glyph->inkHeight, 0, keep, foreground);
                    } else {
                        platform::InkRowsBitwise(first, stride, glyph->inkRows.data(),
                                                 glyph->inkHeight, 0, keep, foreground);
                    }
                    pen += lpDx != nullptr ? lpDx[i] : advance;
                    continue;
                }
            }
            if (glyph != nullptr) {
                if (opaque) {
                    platform::FillBox(surface, *clip,
                                      platform::ClampedRect(pen, top, pen + advance,
                                                            top + font->metrics.tmHeight),
                                      background);
                }
                platform::DrawInk(surface, *clip, *glyph, pen, top, foreground);
            }
            pen += lpDx != nullptr ? lpDx[i] : advance;
        }
    }
    platform::FinishTarget(target);
    return TRUE;
}
