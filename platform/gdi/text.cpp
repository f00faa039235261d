// ExtTextOutA and the text metric calls.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <windows.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/font_table.h"
#include "platform/gdi/printer.h"
#include "platform/gdi/solid_fill.h"
#include "platform/testing/text.h"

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
    SetSurfacePixel(surface, x, y, pixel);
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

// A line's glyphs drawn straight from their row words on a 32-bit surface while each one's ink
// lies inside the clip rectangle held (text colour only, no background). Stops at the first
// glyph it cannot draw so (ink wider than 64 pixels, or not inside held) and gives its index;
// pen has moved past the glyphs drawn.
struct LineRun {
    const RasterFont *font;
    const char *string;
    UINT count;
    const INT *dx;
    long long top;
    RECT held;
    std::uint8_t *origin;  // surface.Row(0)
    std::ptrdiff_t stride; // in pixels
    std::uint32_t pixel;
};

// The glyph's box lies inside held: its rows are stored by store(row pointer, row word).
template <class Store>
inline __attribute__((always_inline)) UINT DrawRun(const LineRun &run, UINT i, long long &pen,
                                                   Store store) {
    const RasterFont &font = *run.font;
    const RECT held = run.held;
    for (; i < run.count; ++i) {
        const RasterGlyph *glyph = font.Glyph(static_cast<unsigned char>(run.string[i]));
        if (glyph == nullptr) {
            pen += run.dx != nullptr ? run.dx[i] : 0;
            continue;
        }
        const std::uint64_t *rows = glyph->inkRows.data();
        const int height = glyph->inkHeight;
        if (rows == nullptr) {
            if (!glyph->ink.empty()) {
                return i;
            }
        } else {
            const long long inkLeft = pen + glyph->inkLeft;
            const long long inkTop = run.top + glyph->inkTop;
            if (inkLeft < held.left || inkTop < held.top ||
                inkLeft + glyph->inkWidth > held.right || inkTop + height > held.bottom) {
                return i;
            }
            auto *to =
                reinterpret_cast<std::uint32_t *>(run.origin + inkTop * run.stride * 4) + inkLeft;
            store(to, rows, height, glyph->inkWidth);
        }
        pen += run.dx != nullptr ? run.dx[i] : glyph->advance;
    }
    return i;
}

UINT DrawRunBitwise(const LineRun &run, UINT i, long long &pen) {
    const std::ptrdiff_t stride = run.stride;
    const std::uint32_t pixel = run.pixel;
    return DrawRun(run, i, pen,
                   [stride, pixel](std::uint32_t *to, const std::uint64_t *rows, int height, int) {
                       InkRowsBitwise(to, stride, rows, height, 0, ~0ULL, pixel);
                   });
}

#if defined(__x86_64__) && defined(__GNUC__)
// Glyphs at most 8 pixels wide take one 8-pixel masked store a row (a 32-byte store crosses a
// cache line less often), those up to 16 one 16-pixel store.
__attribute__((target("avx512f,avx512vl"), aligned(64))) UINT
DrawRunMasked(const LineRun &run, UINT i, long long &pen) {
    const std::ptrdiff_t stride = run.stride;
    const __m512i wide = _mm512_set1_epi32(static_cast<int>(run.pixel));
    const __m256i narrow = _mm256_set1_epi32(static_cast<int>(run.pixel));
    return DrawRun(
        run, i, pen,
        [=](std::uint32_t * to, const std::uint64_t *rows, int height,
            int width) __attribute__((target("avx512f,avx512vl"))) {
            if (width <= 8) {
                for (int y = 0; y < height; ++y, to += stride) {
                    _mm256_mask_storeu_epi32(to, static_cast<__mmask8>(rows[y]), narrow);
                }
            } else if (width <= 16) {
                for (int y = 0; y < height; ++y, to += stride) {
                    _mm512_mask_storeu_epi32(to, static_cast<__mmask16>(rows[y]), wide);
                }
            } else {
                for (int y = 0; y < height; ++y, to += stride) {
                    std::uint64_t bits = rows[y];
                    for (std::uint32_t *at = to; bits != 0; at += 16, bits >>= 16) {
                        _mm512_mask_storeu_epi32(at, static_cast<__mmask16>(bits & 0xFFFF), wide);
                    }
                }
            }
        });
}

// The rows a band of the line holds for one 64-pixel column: the cell's first 16 rows, eight in
// each register.
struct Band {
    __m512i upper;
    __m512i lower;
};

// Stores a column's rows: at most four 16-pixel masked stores a row, none for empty parts.
__attribute__((target("avx512f,avx512vl"))) inline void
StoreBand(const LineRun &run, long long column, const Band &band, __m512i value) {
    alignas(64) std::uint64_t rows[16];
    _mm512_store_si512(rows, band.upper);
    _mm512_store_si512(rows + 8, band.lower);
    unsigned live = static_cast<unsigned>(_mm512_test_epi64_mask(band.upper, band.upper)) |
                    static_cast<unsigned>(_mm512_test_epi64_mask(band.lower, band.lower)) << 8;
    const std::ptrdiff_t stride = run.stride;
    std::uint8_t *const origin = run.origin;
    const long long top = run.top;
    while (live != 0) {
        const int r = std::countr_zero(live);
        live &= live - 1;
        std::uint32_t *to =
            reinterpret_cast<std::uint32_t *>(origin + (top + r) * stride * 4) + column * 64;
        for (std::uint64_t bits = rows[r]; bits != 0; to += 16, bits >>= 16) {
            if ((bits & 0xFFFF) != 0) {
                _mm512_mask_storeu_epi32(to, static_cast<__mmask16>(bits & 0xFFFF), value);
            }
        }
    }
}

// A line of a font at most 16 rows high: the glyphs' cell rows are merged in registers a
// 64-pixel column at a time (a glyph that crosses into the next column leaves its spill in a
// second band), and each column's rows are stored once, instead of one store for each row of
// each glyph. Stops as DrawRun does, and at a glyph whose ink leaves the cell's first 16 rows.
// Aligned to a cache line: where an unrelated change of the program left it decided 10-20% of
// the speed of text.
__attribute__((target("avx512f,avx512vl"), aligned(64))) UINT
DrawRunBanded(const LineRun &run, UINT i, long long &penInOut) {
    // Locals throughout: the pen and the run's fields written or read through references would
    // be reloaded for every glyph, since the compiler cannot tell them from the glyph data.
    const RasterFont &font = *run.font;
    const RECT held = run.held;
    const char *const string = run.string;
    const INT *const dx = run.dx;
    const UINT count = run.count;
    const long long top = run.top;
    long long pen = penInOut;
    const __m512i value = _mm512_set1_epi32(static_cast<int>(run.pixel));
    const __m512i none = _mm512_setzero_si512();
    Band band{none, none};
    Band spill{none, none};
    long long column = 0;
    bool started = false;
    for (; i < count; ++i) {
        const RasterGlyph *glyph = font.Glyph(static_cast<unsigned char>(string[i]));
        if (glyph == nullptr) {
            pen += dx != nullptr ? dx[i] : 0;
            continue;
        }
        if (!glyph->banded) {
            if (!glyph->ink.empty()) {
                break;
            }
        } else {
            const long long inkLeft = pen + glyph->inkLeft;
            const long long inkTop = top + glyph->inkTop;
            if (inkLeft < held.left || inkTop < held.top ||
                inkLeft + glyph->inkWidth > held.right || inkTop + glyph->inkHeight > held.bottom) {
                break;
            }
            const long long at = inkLeft >> 6;
            if (!started || at != column) {
                if (started) {
                    StoreBand(run, column, band, value);
                }
                if (started && at == column + 1) {
                    band = spill;
                } else {
                    if (started) {
                        StoreBand(run, column + 1, spill, value);
                    }
                    band = {none, none};
                }
                spill = {none, none};
                column = at;
                started = true;
            }
            const int shift = static_cast<int>(inkLeft & 63);
            const __m512i upper = _mm512_load_si512(glyph->cellRows.data());
            const __m512i lower = _mm512_load_si512(glyph->cellRows.data() + 8);
            // The zero-masking forms: GCC 12 reports the plain ones' undefined pass-through.
            const __m128i left = _mm_cvtsi32_si128(shift);
            band.upper = _mm512_or_si512(band.upper, _mm512_maskz_sll_epi64(0xFF, upper, left));
            band.lower = _mm512_or_si512(band.lower, _mm512_maskz_sll_epi64(0xFF, lower, left));
            // What passes the column's right edge (nothing at shift 0: a shift by 64 gives 0);
            // kept without a branch, which would go either way glyph after glyph.
            const __m128i right = _mm_cvtsi32_si128(64 - shift);
            spill.upper = _mm512_or_si512(spill.upper, _mm512_maskz_srl_epi64(0xFF, upper, right));
            spill.lower = _mm512_or_si512(spill.lower, _mm512_maskz_srl_epi64(0xFF, lower, right));
        }
        pen += dx != nullptr ? dx[i] : glyph->advance;
    }
    if (started) {
        StoreBand(run, column, band, value);
        StoreBand(run, column + 1, spill, value);
    }
    penInOut = pen;
    return i;
}
const bool kMaskedRuns = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
UINT DrawRunBanded(const LineRun &run, UINT i, long long &pen) {
    return DrawRunBitwise(run, i, pen);
}
UINT DrawRunMasked(const LineRun &run, UINT i, long long &pen) {
    return DrawRunBitwise(run, i, pen);
}
constexpr bool kMaskedRuns = false;
#endif

// Whether lines are drawn through DrawRun, and with masked stores where the processor has them
// (off only for tests that compare the routes).
bool textRuns = true;
bool maskedRuns = true;
bool bandedRuns = true;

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
        if (surface.format == PixelFormat::Mono && !glyph.inkRows.empty()) {
            // A row of ink is at most one word: set or cleared in the one or two words of the
            // surface row it lands in.
            const int shift = static_cast<int>(part.left - inkLeft);
            const int width = static_cast<int>(part.right - part.left);
            const std::uint64_t keep = width >= 64 ? ~0ULL : (1ULL << width) - 1;
            const auto word = static_cast<std::size_t>(part.left >> 6);
            const int offset = static_cast<int>(part.left & 63);
            const bool on = (pixel & 1u) != 0;
            for (LONG y = part.top; y < part.bottom; ++y) {
                const std::uint64_t bits =
                    (glyph.inkRows[static_cast<std::size_t>(y - inkTop)] >> shift) & keep;
                if (bits == 0) {
                    continue;
                }
                std::uint64_t *words = MonoWords(surface, y) + word;
                const std::uint64_t low = bits << offset;
                const std::uint64_t high = offset == 0 ? 0 : bits >> (64 - offset);
                words[0] = on ? words[0] | low : words[0] & ~low;
                if (high != 0) {
                    words[1] = on ? words[1] | high : words[1] & ~high;
                }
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

// Whether glyphs cut by the clip are merged a scan row at a time (off only for tests that
// compare with drawing them one by one).
bool linesByRows = true;

// One glyph of a line drawn row by row: its ink box's top-left in surface coordinates.
struct Placed {
    const RasterGlyph *glyph;
    long long left;
    long long top;
};

// Word w of a row's bits, the bits of the first and last word outside the span cleared by the
// masks first and last.
inline std::uint64_t RowWord(const std::uint64_t *bits, long w, long firstWord, long lastWord,
                             std::uint64_t first, std::uint64_t last) {
    return bits[w] & (w == firstWord ? first : ~0ULL) & (w == lastWord ? last : ~0ULL);
}

// Pixels [from, to) of row out set where their bit is (pixel 0 is bit 0 of bits): a row word
// at a time, so that neighbouring glyphs share their stores. first and last clear the bits of
// the first and last word outside [from, to).
void StoreRowBitwise(std::uint32_t *out, const std::uint64_t *bits, long from, long to,
                     std::uint64_t first, std::uint64_t last, std::uint32_t pixel) {
    const long firstWord = from >> 6;
    const long lastWord = (to - 1) >> 6;
    for (long w = firstWord; w <= lastWord; ++w) {
        std::uint64_t v = RowWord(bits, w, firstWord, lastWord, first, last);
        std::uint32_t *at = out + 64 * w;
        while (v != 0) {
            at[std::countr_zero(v)] = pixel;
            v &= v - 1;
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same sixteen pixels a masked store.
__attribute__((target("avx512f"))) void StoreRowMasked(std::uint32_t *out,
                                                       const std::uint64_t *bits, long from,
                                                       long to, std::uint64_t first,
                                                       std::uint64_t last, std::uint32_t pixel) {
    const __m512i value = _mm512_set1_epi32(static_cast<int>(pixel));
    const long firstWord = from >> 6;
    const long lastWord = (to - 1) >> 6;
    for (long w = firstWord; w <= lastWord; ++w) {
        std::uint64_t v = RowWord(bits, w, firstWord, lastWord, first, last);
        for (std::uint32_t *at = out + 64 * w; v != 0; at += 16, v >>= 16) {
            _mm512_mask_storeu_epi32(at, static_cast<__mmask16>(v & 0xFFFF), value);
        }
    }
}
#else
void StoreRowMasked(std::uint32_t *out, const std::uint64_t *bits, long from, long to,
                    std::uint64_t first, std::uint64_t last, std::uint32_t pixel) {
    StoreRowBitwise(out, bits, from, to, first, last, pixel);
}
#endif

// Draws the ink of a line's glyphs that cross a clip edge (or lie in a clip of many rectangles)
// on a 32-bit surface, row by row: the ink of all of them of a scan row is merged into one bit
// buffer, cut to their box [left, right) x [upper, lower) within the clip's extent (a line
// mostly off the surface costs only its visible part), then stored across the glyphs once for
// each clip rectangle, so that no glyph is clipped on its own.
void MergeRows(Surface &surface, const RegionData &clip, const std::vector<Placed> &placed,
               long long left, long long right, long long upper, long long lower,
               std::uint32_t pixel) {
    thread_local std::vector<std::uint64_t> buffer;
    const auto stride = static_cast<std::ptrdiff_t>(surface.stride / sizeof(std::uint32_t));
    if (clip.rects.empty()) {
        return;
    }
    // The box of the ink within the clip's extent.
    long long clipLeft = LLONG_MAX;
    long long clipRight = LLONG_MIN;
    long long clipTop = LLONG_MAX;
    long long clipBottom = LLONG_MIN;
    for (const RECT &rect : clip.rects) {
        clipLeft = std::min<long long>(clipLeft, rect.left);
        clipRight = std::max<long long>(clipRight, rect.right);
        clipTop = std::min<long long>(clipTop, rect.top);
        clipBottom = std::max<long long>(clipBottom, rect.bottom);
    }
    left = std::max(left, clipLeft);
    right = std::min(right, clipRight);
    upper = std::max(upper, clipTop);
    lower = std::min(lower, clipBottom);
    if (right <= left || lower <= upper) {
        return;
    }
    // Bit 0 of a buffer row is the pixel on the 64-byte boundary at or before the box's left
    // edge in the first row (on every row when the stride is a multiple of 64): whole stores
    // then never straddle two cache lines.
    long lead = static_cast<long>(
        (reinterpret_cast<std::uintptr_t>(surface.Row(static_cast<int>(upper))) / 4 + left) & 15);
    if (lead > left) {
        lead = 0;
    }
    const long long origin = left - lead;
    // The clip lies on the surface, so the box does: its size fits an int.
    const long width = static_cast<long>(right - origin);
    const long height = static_cast<long>(lower - upper);
    // One spare word a row: a glyph's bits shifted past its last word land there.
    const std::size_t words = static_cast<std::size_t>((width + 63) / 64 + 1);
    buffer.assign(words * static_cast<std::size_t>(height), 0);
    for (const Placed &p : placed) {
        const RasterGlyph &glyph = *p.glyph;
        const long long offset = p.left - origin;
        if (offset >= width || offset + glyph.inkWidth <= 0) {
            continue;
        }
        const long long firstRow = std::max<long long>(0, upper - p.top);
        const long long endRow = std::min<long long>(glyph.inkHeight, lower - p.top);
        for (long long r = firstRow; r < endRow; ++r) {
            std::uint64_t bits = glyph.inkRows[static_cast<std::size_t>(r)];
            std::uint64_t *row =
                buffer.data() + words * static_cast<std::size_t>(p.top + r - upper);
            if (offset < 0) {
                row[0] |= bits >> -offset;
                continue;
            }
            const std::size_t word = static_cast<std::size_t>(offset >> 6);
            const int shift = static_cast<int>(offset & 63);
            row[word] |= bits << shift;
            if (shift != 0) {
                row[word + 1] |= bits >> (64 - shift);
            }
        }
    }
    for (const RECT &rect : clip.rects) {
        const long long from = std::max<long long>(rect.left, left);
        const long long to = std::min<long long>(rect.right, right);
        const long long y0 = std::max<long long>(rect.top, upper);
        const long long y1 = std::min<long long>(rect.bottom, lower);
        if (to <= from || y1 <= y0) {
            continue;
        }
        auto *out = reinterpret_cast<std::uint32_t *>(surface.Row(static_cast<int>(y0))) + origin;
        const std::uint64_t *bits = buffer.data() + words * static_cast<std::size_t>(y0 - upper);
        const long a = static_cast<long>(from - origin);
        const long b = static_cast<long>(to - origin);
        const std::uint64_t first = ~0ULL << (a & 63);
        const std::uint64_t last = (b & 63) == 0 ? ~0ULL : (1ULL << (b & 63)) - 1;
        for (long long y = y0; y < y1; ++y, out += stride, bits += words) {
            if (kMaskedStores) {
                StoreRowMasked(out, bits, a, b, first, last, pixel);
            } else {
                StoreRowBitwise(out, bits, a, b, first, last, pixel);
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
        // On a 32-bit surface a glyph whose ink lies inside a clip rectangle is stored straight
        // from its row words. The others are merged a scan row at a time and stored together
        // after the line (text colour only): clipping each on its own costs more. A clip of
        // many rectangles is not searched glyph by glyph.
        const bool rgb32 = surface.format == platform::PixelFormat::Rgb32;
        const bool merge = rgb32 && !opaque && platform::linesByRows;
        const std::size_t rects = clip->rects.size();
        const std::size_t rectCount = !rgb32                  ? 0
                                      : platform::linesByRows ? (rects <= 16 ? rects : 0)
                                                              : (rects == 1 ? 1 : 0);
        RECT held = rectCount != 0 ? clip->rects.front() : RECT{0, 0, 0, 0};
        thread_local std::vector<platform::Placed> placed;
        placed.clear();
        long long left = LLONG_MAX;
        long long right = LLONG_MIN;
        long long upper = LLONG_MAX;
        long long lower = LLONG_MIN;
        const auto stride = static_cast<std::ptrdiff_t>(surface.stride / sizeof(std::uint32_t));
        const bool runs = rgb32 && !opaque && rectCount != 0 && platform::textRuns;
        const bool banded = platform::bandedRuns && font->metrics.tmHeight <= 16;
        platform::LineRun run{font.get(), lpString,       c,      lpDx,      top,
                              held,       surface.Row(0), stride, foreground};
        for (UINT i = 0; i < c; ++i) {
            if (runs) {
                run.held = held;
                i = !platform::kMaskedRuns || !platform::maskedRuns
                        ? platform::DrawRunBitwise(run, i, pen)
                    : banded ? platform::DrawRunBanded(run, i, pen)
                             : platform::DrawRunMasked(run, i, pen);
                if (i == c) {
                    break;
                }
            }
            const platform::RasterGlyph *glyph =
                font->Glyph(static_cast<unsigned char>(lpString[i]));
            int advance = glyph != nullptr ? glyph->advance : 0;
            if (glyph != nullptr && (merge || (rectCount != 0 && !opaque)) &&
                !glyph->inkRows.empty()) {
                const long long inkLeft = pen + glyph->inkLeft;
                const long long inkTop = top + glyph->inkTop;
                const auto holds = [&](const RECT &r) {
                    return inkLeft >= r.left && inkTop >= r.top &&
                           inkLeft + glyph->inkWidth <= r.right &&
                           inkTop + glyph->inkHeight <= r.bottom;
                };
                bool inside = holds(held);
                for (std::size_t k = 0; !inside && k < rectCount; ++k) {
                    if (holds(clip->rects[k])) {
                        held = clip->rects[k];
                        inside = true;
                    }
                }
                if (inside) {
                    auto *first =
                        reinterpret_cast<std::uint32_t *>(surface.Row(static_cast<int>(inkTop))) +
                        inkLeft;
                    if (platform::kMaskedStores) {
                        platform::InkRowsMasked(first, stride, glyph->inkRows.data(),
                                                glyph->inkHeight, 0, ~0ULL, foreground);
                    } else {
                        platform::InkRowsBitwise(first, stride, glyph->inkRows.data(),
                                                 glyph->inkHeight, 0, ~0ULL, foreground);
                    }
                    pen += lpDx != nullptr ? lpDx[i] : advance;
                    continue;
                }
                if (merge) {
                    placed.push_back({glyph, inkLeft, inkTop});
                    left = std::min(left, inkLeft);
                    right = std::max(right, inkLeft + glyph->inkWidth);
                    upper = std::min(upper, inkTop);
                    lower = std::max(lower, inkTop + glyph->inkHeight);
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
        if (!placed.empty()) {
            platform::MergeRows(surface, *clip, placed, left, right, upper, lower, foreground);
        }
    }
    platform::FinishTarget(target);
    return TRUE;
}

void platform::testing::SetTextLinesByRows(bool on) {
    platform::linesByRows = on;
}

void platform::testing::SetTextRuns(bool on, bool masked, bool banded) {
    platform::textRuns = on;
    platform::maskedRuns = masked;
    platform::bandedRuns = banded;
}
