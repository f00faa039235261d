// The raster engine's row loops and its one evaluator.
#include "platform/gdi/raster.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

template <typename T> T *RowOf(Surface &surface, int y) {
    return reinterpret_cast<T *>(surface.Row(y));
}
template <typename T> const T *RowOf(const Surface &surface, int y) {
    return reinterpret_cast<const T *>(surface.Row(y));
}

int Modulo(long value, int divisor) {
    long m = value % divisor;
    return static_cast<int>(m < 0 ? m + divisor : m);
}

// Asks for a row's cache lines ahead of use (for writing: owned, so that the stores do not wait
// for them). A window's rows are short runs far apart in the screen, and the hardware's own
// prefetching starts afresh on every row; fetching the next row while one is done keeps fills
// and copies near the speed of one long run.
void PrefetchRow(const void *row, std::size_t bytes, bool write) {
    const auto *p = static_cast<const std::uint8_t *>(row);
    for (std::size_t offset = 0; offset < bytes; offset += 64) {
        if (write) {
            __builtin_prefetch(p + offset, 1, 3);
        } else {
            __builtin_prefetch(p + offset, 0, 3);
        }
    }
}

// Stores a 32-bit value n times.
void FillWords(std::uint32_t *row, std::size_t n, std::uint32_t value) {
    static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
    std::wmemset(reinterpret_cast<wchar_t *>(row), static_cast<wchar_t>(value), n);
}

template <typename T> void FillRows(Surface &dst, const RECT &rect, T value) {
    auto width = static_cast<std::size_t>(rect.right - rect.left);
    // A word of four equal bytes is a byte fill.
    bool bytes = sizeof(T) == 1 || static_cast<std::uint32_t>(value) ==
                                       (static_cast<std::uint32_t>(value) & 0xFFu) * 0x01010101u;
    if (bytes) {
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            if (y + 1 < rect.bottom) {
                PrefetchRow(RowOf<T>(dst, y + 1) + rect.left, width * sizeof(T), true);
            }
            std::memset(RowOf<T>(dst, y) + rect.left, static_cast<int>(value & 0xFF),
                        width * sizeof(T));
        }
        return;
    }
    if constexpr (sizeof(T) == 4) {
        // The library's wide-character fill stores 32-bit words with the widest stores the
        // machine has, without reading anything back (a copy of a first row reads it again).
        // The next row is fetched while this one is stored (see PrefetchRow).
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            if (y + 1 < rect.bottom) {
                PrefetchRow(RowOf<T>(dst, y + 1) + rect.left, width * sizeof(T), true);
            }
            FillWords(RowOf<T>(dst, y) + rect.left, width, value);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// One row of a block copy: 32-byte loads wherever the source lies, and stores aligned to the
// destination's 32 bytes, so that no store splits a cache line (the library's copy stores at the
// source's alignment, which costs half the speed when a window sits at an odd pixel). Rows
// shorter than two vectors go by memcpy.
__attribute__((target("avx2"))) void CopyRowWide(std::uint8_t *to, const std::uint8_t *from,
                                                 std::size_t bytes) {
    if (bytes < 64) {
        std::memcpy(to, from, bytes);
        return;
    }
    // The first and last 32 bytes go unaligned; the aligned stores between may cover them again.
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + bytes - 32));
    std::size_t i = 32 - (reinterpret_cast<std::uintptr_t>(to) & 31);
    for (; i + 128 <= bytes; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i + 96));
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i), a);
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i + 32), b);
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i + 64), c);
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i + 96), d);
    }
    for (; i + 32 <= bytes; i += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + bytes - 32), last);
}

const bool kWideCopy = __builtin_cpu_supports("avx2");
#endif

// Copies rows of bytes between rows that do not overlap (distinct surfaces, or distinct rows of
// one), from the first row given on in steps of the strides (negative: upwards), fetching the
// next rows while one is copied.
void CopyRowRuns(std::uint8_t *to, std::ptrdiff_t toStride, const std::uint8_t *from,
                 std::ptrdiff_t fromStride, std::size_t bytes, LONG rows) {
    for (LONG row = 0; row < rows; ++row) {
        if (row > 0) {
            to += toStride;
            from += fromStride;
        }
        if (row + 1 < rows) {
            PrefetchRow(from + fromStride, bytes, false);
            PrefetchRow(to + toStride, bytes, true);
        }
#if defined(__x86_64__) && defined(__GNUC__)
        if (kWideCopy) {
            CopyRowWide(to, from, bytes);
            continue;
        }
#endif
        std::memcpy(to, from, bytes);
    }
}

template <typename T>
void CopyRows(Surface &dst, const RECT &rect, const Surface &src, int dx, int dy) {
    auto bytes = static_cast<std::size_t>(rect.right - rect.left) * sizeof(T);
    bool sameSurface = &dst == &src;
    LONG rows = rect.bottom - rect.top;
    // Within one row of one surface the source and destination may overlap: memmove.
    if (sameSurface && dy == 0) {
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            std::memmove(RowOf<T>(dst, y) + rect.left, RowOf<T>(src, y) + rect.left + dx, bytes);
        }
        return;
    }
    // Within one surface, rows go bottom-up when the source lies above the destination.
    const bool upwards = sameSurface && dy < 0;
    const LONG first = upwards ? rect.bottom - 1 : rect.top;
    const auto dstStride = static_cast<std::ptrdiff_t>(dst.stride);
    const auto srcStride = static_cast<std::ptrdiff_t>(src.stride);
    CopyRowRuns(reinterpret_cast<std::uint8_t *>(RowOf<T>(dst, first) + rect.left),
                upwards ? -dstStride : dstStride,
                reinterpret_cast<const std::uint8_t *>(RowOf<T>(src, first + dy) + rect.left + dx),
                upwards ? -srcStride : srcStride, bytes, rows);
}

// The general loop: any code, any operand. Within one surface the source must not overlap the
// destination (the caller copies it first).
template <typename T>
void GeneralRows(Surface &dst, const RECT &rect, std::uint8_t code, const Surface *src, int dx,
                 int dy, const RealizedBrush *brush, POINT origin) {
    const std::uint32_t mask = PixelMask(dst.format);
    const bool usesSource = RopUsesSource(code);
    const bool usesPattern = RopUsesPattern(code);
    const bool tiled = usesPattern && brush != nullptr && !brush->solid;
    const bool masked = tiled && brush->masked;
    std::uint32_t solid = usesPattern && brush != nullptr ? brush->pixel : 0;
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        T *row = RowOf<T>(dst, y);
        const T *srcRow = usesSource ? RowOf<T>(*src, y + dy) + dx : nullptr;
        const T *tileRow = nullptr;
        const std::uint8_t *maskRow = nullptr;
        int tileWidth = 1;
        if (tiled) {
            int ty = Modulo(static_cast<long>(y) - origin.y, brush->tile.height);
            tileRow = RowOf<T>(brush->tile, ty);
            tileWidth = brush->tile.width;
            if (masked) {
                maskRow = brush->mask.Row(ty);
            }
        }
        int tx = tiled ? Modulo(static_cast<long>(rect.left) - origin.x, tileWidth) : 0;
        for (LONG x = rect.left; x < rect.right; ++x) {
            std::uint32_t p = solid;
            bool draw = true;
            if (tiled) {
                p = tileRow[tx];
                draw = maskRow == nullptr || ((maskRow[tx >> 3] >> (tx & 7)) & 1) != 0;
                if (++tx == tileWidth) {
                    tx = 0;
                }
            }
            if (!draw) {
                continue;
            }
            std::uint32_t s = usesSource ? srcRow[x] : 0;
            row[x] = static_cast<T>(EvaluateRop3(code, p, s, row[x]) & mask);
        }
    }
}

template <typename T>
void RasterRectOf(Surface &dst, const RECT &rect, std::uint8_t code, const Surface *src, int dx,
                  int dy, const RealizedBrush *brush, POINT origin) {
    const std::uint32_t mask = PixelMask(dst.format);
    const bool usesSource = RopUsesSource(code);
    const bool usesPattern = RopUsesPattern(code);
    const bool usesDest = ((code >> 1) & 0x55) != (code & 0x55);
    const bool solidPattern = !usesPattern || (brush != nullptr && brush->solid);
    if (!usesDest && !usesSource && solidPattern) {
        // Every pixel gets one value: a fill.
        std::uint32_t p = usesPattern ? brush->pixel : 0;
        FillRows<T>(dst, rect, static_cast<T>(EvaluateRop3(code, p, 0, 0) & mask));
        return;
    }
    if (code == 0xAA) {
        return;
    }
    if (code == 0xCC) {
        CopyRows<T>(dst, rect, *src, dx, dy);
        return;
    }
    if (code == 0x55) {
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            T *row = RowOf<T>(dst, y);
            for (LONG x = rect.left; x < rect.right; ++x) {
                row[x] = static_cast<T>(~row[x] & mask);
            }
        }
        return;
    }
    GeneralRows<T>(dst, rect, code, src, dx, dy, brush, origin);
}

// The ternary operation on 64 monochrome pixels at once: the sum of the code's minterms, each
// term masked in or out without a branch.
inline std::uint64_t Rop64(std::uint8_t code, std::uint64_t p, std::uint64_t s, std::uint64_t d) {
    auto term = [code](int index) { return 0ULL - ((code >> index) & 1u); };
    return (term(0) & ~p & ~s & ~d) | (term(1) & ~p & ~s & d) | (term(2) & ~p & s & ~d) |
           (term(3) & ~p & s & d) | (term(4) & p & ~s & ~d) | (term(5) & p & ~s & d) |
           (term(6) & p & s & ~d) | (term(7) & p & s & d);
}

// The rows of a monochrome tile repeated across its width plus 128 pixels: the 64 pixels from
// any tile column x on are bits [x, x + 64) of the expanded row, read by LoadMonoBits.
void ExpandTile(const Surface &tile, std::vector<std::uint64_t> &out, std::size_t &rowWords) {
    const int width = tile.width;
    rowWords = MonoRowWords(static_cast<long long>(width) + 128);
    out.assign(rowWords * static_cast<std::size_t>(tile.height), 0);
    const std::size_t tileWords = tile.stride / 8;
    for (int ty = 0; ty < tile.height; ++ty) {
        const std::uint64_t *from = MonoWords(tile, ty);
        std::uint64_t *to = out.data() + rowWords * static_cast<std::size_t>(ty);
        if (width < 64) {
            for (std::size_t bit = 0; bit < rowWords * 64; ++bit) {
                const auto x = static_cast<int>(bit % static_cast<std::size_t>(width));
                to[bit >> 6] |= ((from[0] >> x) & 1u) << (bit & 63);
            }
            continue;
        }
        // A tile of 64 pixels or more wraps at most once within a word.
        for (std::size_t i = 0; i < rowWords; ++i) {
            const auto start = static_cast<long long>((i * 64) % static_cast<std::size_t>(width));
            std::uint64_t bits = LoadMonoBits(from, tileWords, start);
            const long long left = width - start;
            if (left < 64) {
                bits = (bits & BitRange(0, static_cast<int>(left))) |
                       (LoadMonoBits(from, tileWords, 0) << left);
            }
            to[i] = bits;
        }
    }
}

// 64 source pixels from pixel x on (see LoadMonoBits), without its checks where both words lie
// in the row.
inline std::uint64_t SourceBits(const std::uint64_t *words, std::size_t count, long long x) {
    if (x >= 0) {
        const auto word = static_cast<std::size_t>(x >> 6);
        const int shift = static_cast<int>(x & 63);
        if (shift == 0 && word < count) {
            return words[word];
        }
        if (word + 1 < count) {
            return (words[word] >> shift) | (words[word + 1] << (64 - shift));
        }
    }
    return LoadMonoBits(words, count, x);
}

// What MonoRows needs of a rectangle's operands.
struct MonoOperands {
    const Surface *src = nullptr;
    int dx = 0;
    int dy = 0;
    bool tiled = false;
    std::uint64_t solid = 0;
    const std::uint64_t *tileBits = nullptr; // ExpandTile's rows, or null
    const std::uint64_t *maskBits = nullptr; // ExpandTile's rows of the mask, or null
    std::size_t tileWords = 0;
    int tileWidth = 1;
    int tileHeight = 1;
    POINT origin{0, 0};
};

// The rows of a rectangle of a monochrome surface, 64 pixels a step: each word of a row
// combined by op with the source's and the pattern's bits brought to its column.
template <typename Op>
void MonoRows(Surface &dst, const RECT &rect, bool usesSource, const MonoOperands &o, Op op) {
    thread_local std::vector<std::uint64_t> staged;
    const long long firstWord = rect.left >> 6;
    const long long lastWord = (rect.right - 1) >> 6;
    const std::uint64_t firstMask = BitRange(rect.left & 63, 64);
    const std::uint64_t lastMask = BitRange(0, ((rect.right - 1) & 63) + 1);
    const std::size_t srcCount = usesSource ? o.src->stride / 8 : 0;
    const bool sameSurface = usesSource && o.src == &dst;
    // Within one surface: rows bottom-up when the source lies above; within one row, the source
    // words are read from a copy taken before the row is written.
    const bool upwards = sameSurface && o.dy < 0;
    const bool sameRow = sameSurface && o.dy == 0;
    const LONG rows = rect.bottom - rect.top;
    for (LONG i = 0; i < rows; ++i) {
        const LONG y = upwards ? rect.bottom - 1 - i : rect.top + i;
        std::uint64_t *row = MonoWords(dst, y);
        const std::uint64_t *srcWords = nullptr;
        std::size_t srcWordCount = srcCount;
        long long srcShift = o.dx; // source pixel of destination pixel x is x + srcShift
        if (usesSource) {
            srcWords = MonoWords(*o.src, y + o.dy);
            if (sameRow) {
                const long long from = std::max<long long>(0, ((rect.left + o.dx) >> 6) - 1);
                const long long to = std::min<long long>(static_cast<long long>(srcCount),
                                                         ((rect.right + o.dx) >> 6) + 2);
                staged.assign(srcWords + from, srcWords + std::max(from, to));
                srcWords = staged.data();
                srcWordCount = staged.size();
                srcShift -= from * 64;
            }
        }
        const std::uint64_t *tileRow = nullptr;
        const std::uint64_t *maskRow = nullptr;
        long long tx = 0;
        if (o.tiled) {
            const auto ty =
                static_cast<std::size_t>(Modulo(static_cast<long>(y) - o.origin.y, o.tileHeight));
            tileRow = o.tileBits + o.tileWords * ty;
            maskRow = o.maskBits != nullptr ? o.maskBits + o.tileWords * ty : nullptr;
            tx = Modulo(static_cast<long>(firstWord * 64 - o.origin.x), o.tileWidth);
        }
        // One word of the row under a mask of the pixels drawn.
        auto store = [&](long long w, std::uint64_t mask) {
            std::uint64_t p = o.solid;
            if (o.tiled) {
                p = SourceBits(tileRow, o.tileWords, tx);
                if (maskRow != nullptr) {
                    mask &= SourceBits(maskRow, o.tileWords, tx);
                }
                tx += 64;
                if (tx >= o.tileWidth) {
                    tx %= o.tileWidth;
                }
            }
            const std::uint64_t s =
                usesSource ? SourceBits(srcWords, srcWordCount, w * 64 + srcShift) : 0;
            const std::uint64_t d = row[w];
            row[w] = mask == ~0ULL ? op(p, s, d) : (d & ~mask) | (op(p, s, d) & mask);
        };
        if (firstWord == lastWord) {
            store(firstWord, firstMask & lastMask);
            continue;
        }
        store(firstWord, firstMask);
        // The words between the edges, whole: from a source, straight from its words (the
        // clip keeps their bits inside the source row).
        const long long x = (firstWord + 1) * 64 + srcShift;
        const long long q = x >> 6;
        const int r = static_cast<int>(x & 63);
        const long long between = lastWord - firstWord - 1;
        if (usesSource && !o.tiled && between > 0 && q >= 0 &&
            q + between + (r != 0 ? 1 : 0) <= static_cast<long long>(srcWordCount)) {
            const std::uint64_t *from = srcWords + q;
            std::uint64_t *to = row + firstWord + 1;
            const std::uint64_t p = o.solid;
            if (r == 0) {
                for (long long k = 0; k < between; ++k) {
                    to[k] = op(p, from[k], to[k]);
                }
            } else {
                for (long long k = 0; k < between; ++k) {
                    to[k] = op(p, (from[k] >> r) | (from[k + 1] << (64 - r)), to[k]);
                }
            }
        } else {
            for (long long w = firstWord + 1; w < lastWord; ++w) {
                store(w, ~0ULL);
            }
        }
        store(lastWord, lastMask);
    }
}

// RasterRect on a monochrome surface. The operations of copies, text and stipples get loops of
// their own; the others evaluate the code's minterms a word at a time.
void MonoRect(Surface &dst, const RECT &rect, std::uint8_t code, const Surface *src, int dx,
              int dy, const RealizedBrush *brush, POINT origin) {
    const bool usesSource = RopUsesSource(code);
    const bool usesPattern = RopUsesPattern(code);
    const bool usesDest = ((code >> 1) & 0x55) != (code & 0x55);
    MonoOperands o;
    o.src = src;
    o.dx = dx;
    o.dy = dy;
    o.origin = origin;
    o.tiled = usesPattern && brush != nullptr && !brush->solid;
    o.solid = usesPattern && brush != nullptr && (brush->pixel & 1u) != 0 ? ~0ULL : 0ULL;
    if (code == 0xAA) {
        return;
    }
    if (!usesDest && !usesSource && !o.tiled) {
        const bool on = (Rop64(code, o.solid, 0, 0) & 1u) != 0;
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            FillMonoBits(MonoWords(dst, y), rect.left, rect.right, on);
        }
        return;
    }
    thread_local std::vector<std::uint64_t> tileBits;
    thread_local std::vector<std::uint64_t> maskBits;
    if (o.tiled) {
        ExpandTile(brush->tile, tileBits, o.tileWords);
        o.tileBits = tileBits.data();
        if (brush->masked) {
            ExpandTile(brush->mask, maskBits, o.tileWords);
            o.maskBits = maskBits.data();
        }
        o.tileWidth = brush->tile.width;
        o.tileHeight = brush->tile.height;
    }
    using W = std::uint64_t;
    switch (code) {
    case 0xCC: // SRCCOPY
        MonoRows(dst, rect, true, o, [](W, W s, W) { return s; });
        return;
    case 0x33: // NOTSRCCOPY
        MonoRows(dst, rect, true, o, [](W, W s, W) { return ~s; });
        return;
    case 0x66: // SRCINVERT
        MonoRows(dst, rect, true, o, [](W, W s, W d) { return s ^ d; });
        return;
    case 0x88: // SRCAND
        MonoRows(dst, rect, true, o, [](W, W s, W d) { return s & d; });
        return;
    case 0xEE: // SRCPAINT
        MonoRows(dst, rect, true, o, [](W, W s, W d) { return s | d; });
        return;
    case 0x22: // ~S & D
        MonoRows(dst, rect, true, o, [](W, W s, W d) { return ~s & d; });
        return;
    case 0xBB: // ~S | D
        MonoRows(dst, rect, true, o, [](W, W s, W d) { return ~s | d; });
        return;
    case 0xF0: // PATCOPY
        MonoRows(dst, rect, false, o, [](W p, W, W) { return p; });
        return;
    case 0x5A: // PATINVERT
        MonoRows(dst, rect, false, o, [](W p, W, W d) { return p ^ d; });
        return;
    case 0x55: // DSTINVERT
        MonoRows(dst, rect, false, o, [](W, W, W d) { return ~d; });
        return;
    case 0xB8: // the pattern where the source is clear, the destination where it is set
        MonoRows(dst, rect, true, o, [](W p, W s, W d) { return (p & ~s) | (s & d); });
        return;
    case 0xE2: // the pattern where the source is set, the destination where it is clear
        MonoRows(dst, rect, true, o, [](W p, W s, W d) { return (p & s) | (~s & d); });
        return;
    default:
        MonoRows(dst, rect, usesSource, o, [code](W p, W s, W d) { return Rop64(code, p, s, d); });
        return;
    }
}

// Monochrome rows: the pixels of src from (x, y) on, w a row, as out's rows, the bits past w
// left 0.
void CopyMonoRows(const Surface &src, int x, int y, Surface &out) {
    const std::size_t count = src.stride / 8;
    const std::size_t words = MonoRowWords(out.width);
    const std::uint64_t last = BitRange(0, ((out.width - 1) & 63) + 1);
    for (int row = 0; row < out.height; ++row) {
        const std::uint64_t *from = MonoWords(src, y + row);
        std::uint64_t *to = MonoWords(out, row);
        for (std::size_t i = 0; i < words; ++i) {
            to[i] = SourceBits(from, count, x + static_cast<long long>(i) * 64);
        }
        to[words - 1] &= last;
    }
}

// Monochrome pixels of src from (x, y) on as out's pixels: 0 bits zero, 1 bits one.
template <typename To>
void ExpandMonoRows(const Surface &src, int x, int y, Surface &out, std::uint32_t zero,
                    std::uint32_t one) {
    const std::size_t count = src.stride / 8;
    for (int row = 0; row < out.height; ++row) {
        const std::uint64_t *from = MonoWords(src, y + row);
        To *to = RowOf<To>(out, row);
        for (int col = 0; col < out.width; col += 64) {
            const std::uint64_t bits = SourceBits(from, count, static_cast<long long>(x) + col);
            const int n = std::min(64, out.width - col);
            for (int k = 0; k < n; ++k) {
                const std::uint32_t on = 0u - static_cast<std::uint32_t>((bits >> k) & 1u);
                to[col + k] = static_cast<To>((one & on) | (zero & ~on));
            }
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same into 32-bit pixels, sixteen a step: each 16 bits of the source are the mask of one
// blend of the two pixel values.
__attribute__((target("avx512f"))) void ExpandMonoRowsWide(const Surface &src, int x, int y,
                                                           Surface &out, std::uint32_t zero,
                                                           std::uint32_t one) {
    const std::size_t count = src.stride / 8;
    const __m512i zeros = _mm512_set1_epi32(static_cast<int>(zero));
    const __m512i ones = _mm512_set1_epi32(static_cast<int>(one));
    for (int row = 0; row < out.height; ++row) {
        const std::uint64_t *from = MonoWords(src, y + row);
        std::uint32_t *to = RowOf<std::uint32_t>(out, row);
        for (int col = 0; col < out.width; col += 64) {
            const std::uint64_t bits = SourceBits(from, count, static_cast<long long>(x) + col);
            const int n = std::min(64, out.width - col);
            for (int k = 0; k < n; k += 16) {
                const auto blend = static_cast<__mmask16>(bits >> k);
                const __m512i pixels = _mm512_mask_blend_epi32(blend, zeros, ones);
                if (n - k >= 16) {
                    _mm512_storeu_si512(to + col + k, pixels);
                } else {
                    _mm512_mask_storeu_epi32(to + col + k,
                                             static_cast<__mmask16>((1u << (n - k)) - 1), pixels);
                }
            }
        }
    }
}

const bool kWideExpand = __builtin_cpu_supports("avx512f");
#endif

// Pixels of src from (x, y) on as monochrome pixels of out: 1 where they equal key.
template <typename From>
void ReduceToMonoRows(const Surface &src, int x, int y, Surface &out, std::uint32_t key) {
    for (int row = 0; row < out.height; ++row) {
        const From *from = RowOf<From>(src, y + row) + x;
        std::uint64_t *to = MonoWords(out, row);
        for (int col = 0; col < out.width; col += 64) {
            const int n = std::min(64, out.width - col);
            std::uint64_t bits = 0;
            for (int k = 0; k < n; ++k) {
                bits |= static_cast<std::uint64_t>(from[col + k] == key) << k;
            }
            to[col >> 6] = bits;
        }
    }
}

template <typename From, typename To, typename Map>
void ConvertRows(const Surface &src, int x, int y, Surface &out, Map map) {
    for (int row = 0; row < out.height; ++row) {
        const From *from = RowOf<From>(src, y + row) + x;
        To *to = RowOf<To>(out, row);
        for (int col = 0; col < out.width; ++col) {
            to[col] = static_cast<To>(map(from[col]));
        }
    }
}

} // namespace

std::uint8_t Rop2ToRop3(int rop2) {
    // Binary code bit (P << 1 | D) becomes ternary bit (P << 2 | S << 1 | D) for both S.
    auto binary = static_cast<unsigned>(rop2 - 1) & 0xF;
    unsigned code = 0;
    for (unsigned index = 0; index < 8; ++index) {
        unsigned p = (index >> 2) & 1;
        unsigned d = index & 1;
        if (((binary >> (p << 1 | d)) & 1) != 0) {
            code |= 1u << index;
        }
    }
    return static_cast<std::uint8_t>(code);
}

std::uint32_t EvaluateRop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    // The sum of the minterms the code selects.
    std::uint32_t result = 0;
    if ((code & 0x01) != 0) {
        result |= ~p & ~s & ~d;
    }
    if ((code & 0x02) != 0) {
        result |= ~p & ~s & d;
    }
    if ((code & 0x04) != 0) {
        result |= ~p & s & ~d;
    }
    if ((code & 0x08) != 0) {
        result |= ~p & s & d;
    }
    if ((code & 0x10) != 0) {
        result |= p & ~s & ~d;
    }
    if ((code & 0x20) != 0) {
        result |= p & ~s & d;
    }
    if ((code & 0x40) != 0) {
        result |= p & s & ~d;
    }
    if ((code & 0x80) != 0) {
        result |= p & s & d;
    }
    return result;
}

void RasterRect(Surface &dst, const RECT &rect, std::uint8_t code, const Surface *source,
                int sourceDx, int sourceDy, const RealizedBrush *brush, POINT brushOrigin) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        return;
    }
    if (dst.format == PixelFormat::Mono) {
        MonoRect(dst, rect, code, source, sourceDx, sourceDy, brush, brushOrigin);
    } else if (dst.format == PixelFormat::Rgb32) {
        RasterRectOf<std::uint32_t>(dst, rect, code, source, sourceDx, sourceDy, brush,
                                    brushOrigin);
    } else {
        RasterRectOf<std::uint8_t>(dst, rect, code, source, sourceDx, sourceDy, brush, brushOrigin);
    }
}

bool ConvertRect(const Surface &src, int x, int y, int w, int h, PixelFormat format,
                 std::uint32_t monoZero, std::uint32_t monoOne, std::uint32_t colourKey,
                 Surface &out) {
    if (!AllocateSurface(out, format, w, h)) {
        return false;
    }
    const PixelFormat from = src.format;
    if (w == 0 || h == 0) {
        return true;
    }
    if (from == PixelFormat::Mono && format == PixelFormat::Mono) {
        CopyMonoRows(src, x, y, out);
        return true;
    }
    if (from == format) {
        auto bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(BytesPerPixel(format));
        for (int row = 0; row < h; ++row) {
            std::memcpy(out.Row(row),
                        src.Row(y + row) + static_cast<std::size_t>(x) * BytesPerPixel(format),
                        bytes);
        }
        return true;
    }
    if (from == PixelFormat::Mono) {
        if (format == PixelFormat::Rgb32) {
#if defined(__x86_64__) && defined(__GNUC__)
            if (kWideExpand) {
                ExpandMonoRowsWide(src, x, y, out, monoZero, monoOne);
                return true;
            }
#endif
            ExpandMonoRows<std::uint32_t>(src, x, y, out, monoZero, monoOne);
        } else {
            ExpandMonoRows<std::uint8_t>(src, x, y, out, monoZero, monoOne);
        }
        return true;
    }
    if (format == PixelFormat::Mono) {
        if (from == PixelFormat::Rgb32) {
            ReduceToMonoRows<std::uint32_t>(src, x, y, out, colourKey);
        } else {
            ReduceToMonoRows<std::uint8_t>(src, x, y, out, colourKey);
        }
        return true;
    }
    if (from == PixelFormat::Rgb32) {
        ConvertRows<std::uint32_t, std::uint8_t>(src, x, y, out, [](std::uint32_t pixel) {
            return DevicePixel(pixel, PixelFormat::Indexed8);
        });
    } else {
        ConvertRows<std::uint8_t, std::uint32_t>(src, x, y, out, [](std::uint8_t pixel) {
            return DevicePixel(PixelColour(pixel, PixelFormat::Indexed8), PixelFormat::Rgb32);
        });
    }
    return true;
}

} // namespace platform
