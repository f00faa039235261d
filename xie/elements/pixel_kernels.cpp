// The out-of-line parts of the per-pixel elements' shared pieces.
#include "xie/elements/pixel_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bytes to bytes through a 256-entry table, eight pixels per 64-bit load and store.
void LookupByteWords(const std::uint8_t *s, std::uint8_t *d, const std::uint8_t *t,
                     std::uint32_t first, std::uint32_t width) {
    std::uint32_t x = first;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t v;
        std::memcpy(&v, s + x, 8);
        std::uint64_t r = 0;
        for (int k = 0; k < 8; ++k) {
            r |= std::uint64_t{t[(v >> (8 * k)) & 0xFF]} << (8 * k);
        }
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

bool HasBytePermute() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

} // namespace

void LookupByteTable(const std::uint8_t *in, std::uint8_t *out, const std::uint8_t *table,
                     std::uint32_t width) {
#if defined(__x86_64__)
    if (HasBytePermute()) {
        LookupBytesPermute(in, out, table, width);
        return;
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
