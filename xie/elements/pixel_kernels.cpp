// The out-of-line parts of the per-pixel elements' shared pieces.
#include "xie/elements/pixel_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Below this many pixels the wide paths' set-up costs more than it saves.
constexpr std::uint32_t WIDE_LOOKUP_MINIMUM = 64;

// One 64-bit word of eight lookups.
inline std::uint64_t LookupWord(const std::uint8_t *s, const std::uint8_t *t) {
    std::uint64_t v;
    std::memcpy(&v, s, 8);
    std::uint64_t r = 0;
    for (int k = 0; k < 8; ++k) {
        r |= std::uint64_t{t[(v >> (8 * k)) & 0xFF]} << (8 * k);
    }
    return r;
}

// Bytes to bytes through a 256-entry table, eight pixels per 64-bit load and store: the path of
// every processor.
void LookupByteWords(const std::uint8_t *s, std::uint8_t *d, const std::uint8_t *t,
                     std::uint32_t first, std::uint32_t width) {
    std::uint32_t x = first;
    for (; x + 8 <= width; x += 8) {
        const std::uint64_t r = LookupWord(s + x, t);
        std::memcpy(d + x, &r, 8);
    }
    for (; x < width; ++x) {
        d[x] = t[s[x]];
    }
}

#if defined(__x86_64__)
// The same with 64-byte permutes: two two-table permutes cover indexes 0-127 and 128-255, the
// index's top bit picks between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
LookupBytesPermute(const std::uint8_t *s, std::uint8_t *d, const std::uint8_t *t,
                   std::uint32_t width) {
    const __m512i t0 = _mm512_loadu_si512(t);
    const __m512i t1 = _mm512_loadu_si512(t + 64);
    const __m512i t2 = _mm512_loadu_si512(t + 128);
    const __m512i t3 = _mm512_loadu_si512(t + 192);
    std::uint32_t x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m512i index = _mm512_loadu_si512(s + x);
        const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
        const __m512i result = _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
        _mm512_storeu_si512(d + x, result);
    }
    LookupByteWords(s, d, t, x, width);
}

// The same with gathers, for processors without byte permutes: the table widened to 32-bit
// entries (a gather reads whole words), sixteen pixels in two gathers and eight more in one
// word as above (the gathers and the word's loads overlap), 24 pixels a step.
__attribute__((target("avx2"))) void LookupBytesGather(const std::uint8_t *s, std::uint8_t *d,
                                                       const std::uint8_t *t, std::uint32_t width) {
    // Unaligned stores: not every target's stack keeps 32-byte alignment.
    std::int32_t wide[256];
    for (int i = 0; i < 256; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(wide + i), _mm256_cvtepu8_epi32(bytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(wide + i + 8),
                            _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
    }
    // Byte 0 of each 32-bit lane to the lane group's first four bytes.
    const __m256i pack =
        _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    std::uint32_t x = 0;
    for (; x + 24 <= width; x += 24) {
        const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + x));
        const __m256i a = _mm256_i32gather_epi32(wide, _mm256_cvtepu8_epi32(index), 4);
        const __m256i b =
            _mm256_i32gather_epi32(wide, _mm256_cvtepu8_epi32(_mm_srli_si128(index, 8)), 4);
        const std::uint64_t word = LookupWord(s + x + 16, t);
        // a's results in 32-bit lanes 0 and 4, b's in 2 and 6: put in order, they are the
        // low 16 bytes.
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_or_si256(_mm256_shuffle_epi8(a, pack),
                            _mm256_slli_si256(_mm256_shuffle_epi8(b, pack), 8)),
            order);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + x), _mm256_castsi256_si128(packed));
        std::memcpy(d + x + 16, &word, 8);
    }
    LookupByteWords(s, d, t, x, width);
}

ByteLookupPath BestByteLookup() {
    static const ByteLookupPath best = __builtin_cpu_supports("avx512f") &&
                                               __builtin_cpu_supports("avx512bw") &&
                                               __builtin_cpu_supports("avx512vbmi")
                                           ? ByteLookupPath::Permute
                                       : __builtin_cpu_supports("avx2") ? ByteLookupPath::Gather
                                                                        : ByteLookupPath::Words;
    return best;
}
#else
ByteLookupPath BestByteLookup() {
    return ByteLookupPath::Words;
}
#endif

ByteLookupPath byteLookupLimit = ByteLookupPath::Permute;

} // namespace

void LimitByteLookup(ByteLookupPath limit) {
    byteLookupLimit = limit;
}

ByteLookupPath ByteLookupInUse() {
    const ByteLookupPath best = BestByteLookup();
    return best < byteLookupLimit ? best : byteLookupLimit;
}

void LookupByteTable(const std::uint8_t *in, std::uint8_t *out, const std::uint8_t *table,
                     std::uint32_t width) {
#if defined(__x86_64__)
    if (width >= WIDE_LOOKUP_MINIMUM) {
        switch (ByteLookupInUse()) {
        case ByteLookupPath::Permute:
            LookupBytesPermute(in, out, table, width);
            return;
        case ByteLookupPath::Gather:
            LookupBytesGather(in, out, table, width);
            return;
        case ByteLookupPath::Words:
            break;
        }
    }
#endif
    LookupByteWords(in, out, table, 0, width);
}

int ForwardBandStrips(PhotofloPtr flo, RuntimePtr rt, BandPtr in, BandPtr out) {
    if (CurrentSourceLine(flo, rt, in) == nullptr) {
        return 1;
    }
    while (!FloError(flo) && in->strip != nullptr) {
        DataStrip *strip = in->strip;
        if (flo->stripVec->forwardStrip(flo, rt, out, strip) == 0) {
            return 0;
        }
        // The whole strip is consumed; the next one is taken as the line steps would.
        in->current = strip->end;
        in->data = nullptr;
        if (NextSourceLine(flo, rt, in) == nullptr) {
            break;
        }
    }
    flo->stripVec->freeInput(flo, rt, in);
    return FloError(flo) ? 0 : 1;
}
