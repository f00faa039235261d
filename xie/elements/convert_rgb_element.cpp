// ConvertToRGB and ConvertFromRGB: every technique is a 3x3 matrix with three offsets, for some
// followed by a non-linear step. The matrix is fitted once to the band levels; constrained data
// then runs through fixed-point coefficients (20 fraction bits when every band fits a byte, 12
// with 16-bit staging buffers otherwise) and never through floating point per pixel.
#include <cmath>
#include <cstring>

#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/elements/technique_params.h"
#include "xie/numeric.h"
#include "xie/protocol/xie_codes.h"

namespace {

constexpr std::uint16_t TECH_CIELAB = 2;
constexpr std::uint16_t TECH_CIEXYZ = 4;
constexpr std::uint16_t TECH_YCBCR = 6;
constexpr std::uint16_t TECH_YCC = 8;
constexpr std::uint16_t WHITE_CIELAB_SHIFT = 2;
constexpr std::uint16_t GAMUT_CLIP_RGB = 2;

struct ConvertRGBPrivate;
using ConvertProc = void (*)(void *const out[3], const void *const in[3],
                             const ConvertRGBPrivate *own, std::uint32_t width);
using PostProc = void (*)(void *const out[3], std::uint32_t width);
using UnpackProc = std::uint16_t *(*)(std::uint16_t *buffer, const void *line, std::uint32_t width);
using PackProc = void (*)(void *line, const std::uint16_t *buffer, std::uint32_t width);

struct ConvertRGBPrivate {
    ConvertProc convert;
    PostProc post;
    std::uint32_t top[3];
    UnpackProc unpack[3];
    PackProc pack[3];
    std::uint16_t *buffer[3];
    float matrix[9];
    float offset[3];
    std::int32_t fixed[12]; // 9 coefficients, then 3 offsets
};

// --- Float routines --------------------------------------------------------------------------

// Samples (floats, bytes or 16-bit values) to floats through the matrix (for constrained
// samples, the fitted one).
template <typename Sample>
void ConvertRGBToFloat(void *const out[3], const void *const in[3], const ConvertRGBPrivate *own,
                       std::uint32_t width) {
    const auto *s0 = static_cast<const Sample *>(in[0]);
    const auto *s1 = static_cast<const Sample *>(in[1]);
    const auto *s2 = static_cast<const Sample *>(in[2]);
    auto *o0 = static_cast<float *>(out[0]);
    auto *o1 = static_cast<float *>(out[1]);
    auto *o2 = static_cast<float *>(out[2]);
    const float *m = own->matrix;
    for (std::uint32_t x = 0; x < width; ++x) {
        // Read all three first: the output lines may be the input lines.
        const XieExtended a = s0[x];
        const XieExtended b = s1[x];
        const XieExtended c = s2[x];
        o0[x] = static_cast<float>(m[0] * a + m[1] * b + m[2] * c);
        o1[x] = static_cast<float>(m[3] * a + m[4] * b + m[5] * c);
        o2[x] = static_cast<float>(m[6] * a + m[7] * b + m[8] * c);
    }
}
constexpr auto ConvertRGBMatrix = ConvertRGBToFloat<float>;

void ConvertToRGBFromCIELab(void *const out[3], const void *const in[3],
                            const ConvertRGBPrivate *own, std::uint32_t width) {
    const auto *l = static_cast<const float *>(in[0]);
    const auto *a = static_cast<const float *>(in[1]);
    const auto *b = static_cast<const float *>(in[2]);
    auto *o0 = static_cast<float *>(out[0]);
    auto *o1 = static_cast<float *>(out[1]);
    auto *o2 = static_cast<float *>(out[2]);
    for (std::uint32_t x = 0; x < width; ++x) {
        const double c = (static_cast<double>(l[x]) + 16.0) / 116.0;
        const double fx = c + 0.002 * a[x];
        const double fz = c - 0.005 * b[x];
        o0[x] = static_cast<float>(fx * fx * fx);
        o1[x] = static_cast<float>(c * c * c);
        o2[x] = static_cast<float>(fz * fz * fz);
    }
    const void *const lines[3] = {out[0], out[1], out[2]};
    ConvertRGBMatrix(out, lines, own, width);
}

void ConvertToRGBClipGamut(void *const out[3], std::uint32_t width) {
    for (int band = 0; band < 3; ++band) {
        auto *line = static_cast<float *>(out[band]);
        for (std::uint32_t x = 0; x < width; ++x) {
            if (line[x] < 0.0F) {
                line[x] = 0.0F;
            } else if (line[x] > 1.0F) {
                line[x] = 1.0F;
            }
        }
    }
}

void ConvertFromRGBToCIELab(void *const out[3], std::uint32_t width) {
    auto *o0 = static_cast<float *>(out[0]);
    auto *o1 = static_cast<float *>(out[1]);
    auto *o2 = static_cast<float *>(out[2]);
    for (std::uint32_t x = 0; x < width; ++x) {
        const double fx = XieCubeRoot(o0[x]);
        const double fy = XieCubeRoot(o1[x]);
        const double fz = XieCubeRoot(o2[x]);
        o0[x] = static_cast<float>(116.0 * fy - 16.0);
        o1[x] = static_cast<float>(500.0 * (fx - fy));
        o2[x] = static_cast<float>(200.0 * (fy - fz));
    }
}

// --- Fixed-point routines --------------------------------------------------------------------

// v = off + c0 s0 + c1 s1 + c2 s2 + half; below 0 gives 0, then v >> Shift limited to top.
// Acc is 32-bit when the coefficients cannot overflow it, else 64-bit.
template <typename Sample, typename Acc, int Shift>
void ConvertRGBInteger(void *const out[3], const void *const in[3], const ConvertRGBPrivate *own,
                       std::uint32_t width) {
    const auto *s0 = static_cast<const Sample *>(in[0]);
    const auto *s1 = static_cast<const Sample *>(in[1]);
    const auto *s2 = static_cast<const Sample *>(in[2]);
    const std::int32_t *c = own->fixed;
    constexpr Acc half = Acc{1} << (Shift - 1);
    for (int r = 0; r < 3; ++r) {
        auto *o = static_cast<Sample *>(out[r]);
        const Acc c0 = c[3 * r];
        const Acc c1 = c[3 * r + 1];
        const Acc c2 = c[3 * r + 2];
        const Acc base = Acc{c[9 + r]} + half;
        const auto top = static_cast<Acc>(own->top[r]);
        for (std::uint32_t x = 0; x < width; ++x) {
            Acc v = base + c0 * Acc{s0[x]} + c1 * Acc{s1[x]} + c2 * Acc{s2[x]};
            v = v < 0 ? 0 : v >> Shift;
            o[x] = static_cast<Sample>(v < top ? v : top);
        }
    }
}

std::uint16_t *ConvertRGBUnpackBits(std::uint16_t *buffer, const void *line, std::uint32_t width) {
    const auto *words = static_cast<const std::uint32_t *>(line);
    for (std::uint32_t x = 0; x < width; ++x) {
        buffer[x] = static_cast<std::uint16_t>((words[x / 32] >> (x % 32)) & 1U);
    }
    return buffer;
}
std::uint16_t *ConvertRGBUnpackBytes(std::uint16_t *buffer, const void *line, std::uint32_t width) {
    const auto *bytes = static_cast<const std::uint8_t *>(line);
    for (std::uint32_t x = 0; x < width; ++x) {
        buffer[x] = bytes[x];
    }
    return buffer;
}
void ConvertRGBPackBytes(void *line, const std::uint16_t *buffer, std::uint32_t width) {
    auto *bytes = static_cast<std::uint8_t *>(line);
    for (std::uint32_t x = 0; x < width; ++x) {
        bytes[x] = static_cast<std::uint8_t>(buffer[x]);
    }
}
void ConvertRGBPackBits(void *line, const std::uint16_t *buffer, std::uint32_t width) {
    auto *words = static_cast<std::uint32_t *>(line);
    std::memset(words, 0, std::size_t{BitWords(width)} * 4);
    for (std::uint32_t x = 0; x < width; ++x) {
        if (buffer[x] != 0) {
            words[x / 32] |= 1U << (x % 32);
        }
    }
}

// --- Set-up ----------------------------------------------------------------------------------

void StoreMatrix(ConvertRGBPrivate *own, const double m[9], const double offset[3]) {
    for (int i = 0; i < 9; ++i) {
        own->matrix[i] = static_cast<float>(m[i]);
    }
    for (int i = 0; i < 3; ++i) {
        own->offset[i] = static_cast<float>(offset[i]);
    }
}

// The white point of a to-RGB CIE matrix: the XYZ whose RGB is (1, 1, 1), the row sums of the
// inverse by cofactors (a zero determinant counts as 1).
void InverseRowSums(const double m[9], double white[3]) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (det == 0.0) {
        det = 1.0;
    }
    const double inv[9] = {c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                           c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                           c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    for (int r = 0; r < 3; ++r) {
        white[r] = (inv[3 * r] + inv[3 * r + 1] + inv[3 * r + 2]) / det;
    }
}

double Clamp(double v, double low, double high) {
    return v < low ? low : v > high ? high : v;
}

void ConvertToRGBSetup(ConvertRGBPrivate *own, std::uint16_t technique, const void *params,
                       const BandFormat in[3]) {
    own->convert = ConvertRGBMatrix;
    own->post = nullptr;
    double m[9] = {};
    double o[3] = {};
    std::uint16_t gamut = 0;
    if (technique == TECH_CIELAB || technique == TECH_CIEXYZ) {
        const auto *block = static_cast<const CieBlock *>(params);
        std::memcpy(m, block->matrix, sizeof m);
        gamut = block->gamutTechnique;
        double white[3] = {1.0, 1.0, 1.0};
        bool adjust = block->whiteTechnique == WHITE_CIELAB_SHIFT;
        if (adjust) {
            std::memcpy(white, block->whitePoint, sizeof white);
        } else if (technique == TECH_CIELAB) {
            InverseRowSums(m, white);
            adjust = true;
        }
        if (adjust) {
            for (int r = 0; r < 3; ++r) {
                for (int j = 0; j < 3; ++j) {
                    m[3 * r + j] *= white[j];
                }
            }
        }
        if (technique == TECH_CIELAB) {
            own->convert = ConvertToRGBFromCIELab;
        }
    } else if (technique == TECH_YCBCR || technique == TECH_YCC) {
        const auto *block = static_cast<const YccBlock *>(params);
        gamut = block->gamutTechnique;
        const double lR = block->luma[0];
        const double lB = block->luma[2];
        if (technique == TECH_YCBCR) {
            const double lG = Clamp(block->luma[1], 0.01, 0.99);
            const double rows[9] = {1.0,
                                    0.0,
                                    2.0 - 2.0 * lR,
                                    (1.0 - lR - lB) / lG,
                                    -2.0 * lB * (1.0 - lB) / lG,
                                    -2.0 * lR * (1.0 - lR) / lG,
                                    1.0,
                                    2.0 - 2.0 * lB,
                                    0.0};
            std::memcpy(m, rows, sizeof m);
            std::memcpy(o, block->bias, sizeof o);
        } else {
            const double lG = block->luma[1] < 0.01 ? 0.01 : block->luma[1];
            const double rows[9] = {1.0, 0.0, 1.0, (1.0 - lB - lR) / lG, -lB / lG, -lR / lG,
                                    1.0, 1.0, 0.0};
            std::memcpy(m, rows, sizeof m);
            if (IsConstrained(in[0].pixelClass)) {
                const double scale[3] = {block->scale, 1.6327 * block->scale,
                                         1.3409 * block->scale};
                for (int r = 0; r < 3; ++r) {
                    for (int j = 0; j < 3; ++j) {
                        m[3 * r + j] *= scale[j];
                    }
                }
                o[1] = 0.612 * (static_cast<double>(in[1].levels) - 1.0);
                o[2] = 0.5373 * (static_cast<double>(in[2].levels) - 1.0);
            }
        }
    }
    StoreMatrix(own, m, o);
    if (gamut == GAMUT_CLIP_RGB) {
        own->post = ConvertToRGBClipGamut;
    }
}

void ConvertFromRGBSetup(ConvertRGBPrivate *own, std::uint16_t technique, const void *params,
                         const BandFormat out[3]) {
    own->convert = ConvertRGBMatrix;
    own->post = nullptr;
    double m[9] = {};
    double o[3] = {};
    if (technique == TECH_CIELAB || technique == TECH_CIEXYZ) {
        const auto *block = static_cast<const CieBlock *>(params);
        std::memcpy(m, block->matrix, sizeof m);
        const bool shift = block->whiteTechnique == WHITE_CIELAB_SHIFT;
        double white[3];
        if (shift) {
            std::memcpy(white, block->whitePoint, sizeof white);
        } else {
            for (int r = 0; r < 3; ++r) {
                white[r] = m[3 * r] + m[3 * r + 1] + m[3 * r + 2];
            }
        }
        const bool usable = block->whitePoint[0] >= 0.0001 && block->whitePoint[1] >= 0.0001 &&
                            block->whitePoint[2] >= 0.0001;
        const bool lab = technique == TECH_CIELAB;
        const bool usableWhite =
            lab ? (shift ? usable : white[0] >= 0.0001 && white[1] >= 0.0001 && white[2] >= 0.0001)
                : shift && usable;
        if (usableWhite) {
            for (int r = 0; r < 3; ++r) {
                for (int j = 0; j < 3; ++j) {
                    m[3 * r + j] *= 1.0 / white[r];
                }
            }
        }
        if (lab) {
            own->post = ConvertFromRGBToCIELab;
        }
    } else if (technique == TECH_YCBCR) {
        const auto *block = static_cast<const YccBlock *>(params);
        const double lR = Clamp(block->luma[0], 0.01, 0.99);
        const double lG = Clamp(block->luma[1], 0.01, 0.99);
        const double lB = Clamp(block->luma[2], 0.01, 0.99);
        const double rows[9] = {lR,
                                lG,
                                lB,
                                -0.5 * lR / (1.0 - lB),
                                -0.5 * lG / (1.0 - lB),
                                0.5,
                                0.5,
                                -0.5 * lG / (1.0 - lR),
                                -0.5 * lB / (1.0 - lR)};
        std::memcpy(m, rows, sizeof m);
        std::memcpy(o, block->bias, sizeof o);
    } else if (technique == TECH_YCC) {
        const auto *block = static_cast<const YccBlock *>(params);
        const double lR = block->luma[0];
        const double lB = block->luma[2];
        const double lG = block->luma[1] < 0.01 ? 0.01 : block->luma[1];
        const double rows[9] = {lR, lG, lB, -lR, -lG, 1.0 - lB, 1.0 - lR, -lG, -lB};
        std::memcpy(m, rows, sizeof m);
        if (IsConstrained(out[0].pixelClass)) {
            const double scale[3] = {block->scale, 1.6327 * block->scale, 1.3409 * block->scale};
            for (int r = 0; r < 3; ++r) {
                for (int j = 0; j < 3; ++j) {
                    m[3 * r + j] /= scale[r];
                }
            }
            o[1] = 0.612 * (static_cast<double>(out[1].levels) - 1.0);
            o[2] = 0.5373 * (static_cast<double>(out[2].levels) - 1.0);
        }
    }
    StoreMatrix(own, m, o);
}

double LevelsOf(const BandFormat &f) {
    return f.levels == 0 ? 4294967296.0 : static_cast<double>(f.levels);
}

// The largest |sum| the fixed-point kernel can reach with these coefficients and samples below
// maxSample: when it fits 31 bits the 32-bit kernel gives the same results as the wide one.
bool FitsInt32(const std::int32_t fixed[12], double maxSample, int shift) {
    for (int r = 0; r < 3; ++r) {
        double sum = std::fabs(static_cast<double>(fixed[9 + r])) + std::ldexp(1.0, shift - 1);
        for (int j = 0; j < 3; ++j) {
            sum += std::fabs(static_cast<double>(fixed[3 * r + j])) * maxSample;
        }
        if (sum >= 2147483647.0) {
            return false;
        }
    }
    return true;
}

// Fits the matrix to the levels of the bands and chooses the routines. False when a staging
// buffer cannot be allocated.
bool ConvertRGBChoosePath(ConvertRGBPrivate *own, bool toRgb, std::uint16_t technique,
                          const BandFormat in[3], const BandFormat out[3]) {
    for (int b = 0; b < 3; ++b) {
        own->unpack[b] = nullptr;
        own->pack[b] = nullptr;
        own->buffer[b] = nullptr;
    }
    if (!IsConstrained(in[0].pixelClass)) {
        return true;
    }
    double minL = 4294967296.0;
    double maxL = 0.0;
    for (int b = 0; b < 3; ++b) {
        const double levels[2] = {LevelsOf(in[b]),
                                  IsConstrained(out[b].pixelClass) ? LevelsOf(out[b]) : 0.0};
        for (const double l : levels) {
            if (l == 0.0) {
                continue;
            }
            minL = l < minL ? l : minL;
            maxL = l > maxL ? l : maxL;
        }
    }
    float *m = own->matrix;
    for (int j = 0; j < 3; ++j) {
        const double scale = 1.0 / (LevelsOf(in[j]) - 1.0);
        for (int r = 0; r < 3; ++r) {
            m[3 * r + j] = static_cast<float>(m[3 * r + j] * scale);
        }
    }
    const bool bytes = minL > 2.0 && maxL <= 256.0;
    bool wantBuffer[3] = {};
    if (!IsConstrained(out[0].pixelClass)) {
        own->convert = bytes ? ConvertRGBToFloat<std::uint8_t> : ConvertRGBToFloat<std::uint16_t>;
        if (!bytes && minL <= 256.0) {
            for (int b = 0; b < 3; ++b) {
                if (LevelsOf(in[b]) <= 256.0) {
                    own->unpack[b] =
                        LevelsOf(in[b]) <= 2.0 ? ConvertRGBUnpackBits : ConvertRGBUnpackBytes;
                    wantBuffer[b] = true;
                }
            }
        }
    } else {
        own->post = nullptr;
        for (int r = 0; r < 3; ++r) {
            own->top[r] = static_cast<std::uint32_t>(LevelsOf(out[r]) - 1.0);
            for (int j = 0; j < 3; ++j) {
                m[3 * r + j] = static_cast<float>(static_cast<double>(m[3 * r + j]) * own->top[r]);
            }
        }
        if (toRgb && (technique == TECH_YCBCR || technique == TECH_YCC)) {
            // The biases are taken from the input samples before the matrix.
            float folded[3];
            for (int r = 0; r < 3; ++r) {
                folded[r] =
                    static_cast<float>(-(static_cast<double>(m[3 * r]) * own->offset[0] +
                                         static_cast<double>(m[3 * r + 1]) * own->offset[1] +
                                         static_cast<double>(m[3 * r + 2]) * own->offset[2]));
            }
            std::memcpy(own->offset, folded, sizeof folded);
        }
        const int shift = bytes ? 20 : 12;
        for (int i = 0; i < 12; ++i) {
            const double v = i < 9 ? m[i] : own->offset[i - 9];
            own->fixed[i] = SaturatingTruncate<std::int32_t>(std::ldexp(v, shift));
        }
        if (bytes) {
            own->convert = FitsInt32(own->fixed, 255.0, 20)
                               ? ConvertRGBInteger<std::uint8_t, std::int32_t, 20>
                               : ConvertRGBInteger<std::uint8_t, std::int64_t, 20>;
        } else {
            own->convert = FitsInt32(own->fixed, 65535.0, 12)
                               ? ConvertRGBInteger<std::uint16_t, std::int32_t, 12>
                               : ConvertRGBInteger<std::uint16_t, std::int64_t, 12>;
            if (minL <= 256.0) {
                for (int b = 0; b < 3; ++b) {
                    const double li = LevelsOf(in[b]);
                    const double lo = LevelsOf(out[b]);
                    own->unpack[b] = li <= 2.0     ? ConvertRGBUnpackBits
                                     : li <= 256.0 ? ConvertRGBUnpackBytes
                                                   : nullptr;
                    own->pack[b] = lo <= 2.0     ? ConvertRGBPackBits
                                   : lo <= 256.0 ? ConvertRGBPackBytes
                                                 : nullptr;
                    wantBuffer[b] = own->unpack[b] != nullptr || own->pack[b] != nullptr;
                }
            }
        }
    }
    for (int b = 0; b < 3; ++b) {
        if (wantBuffer[b]) {
            // Room for the widest of the band's input and output lines.
            const std::uint32_t width = in[b].width > out[b].width ? in[b].width : out[b].width;
            own->buffer[b] = static_cast<std::uint16_t *>(XieMalloc(2 * (std::size_t{width} + 1)));
            if (own->buffer[b] == nullptr) {
                return false;
            }
        }
    }
    return true;
}

void ConvertRGBFreeBuffers(ConvertRGBPrivate *own) {
    for (int b = 0; b < 3; ++b) {
        own->unpack[b] = nullptr;
        own->pack[b] = nullptr;
        if (own->buffer[b] != nullptr) {
            XieFree(own->buffer[b]);
            own->buffer[b] = nullptr;
        }
    }
}

bool ConvertRGBSetup(ConvertRGBPrivate *own, bool toRgb, std::uint16_t technique,
                     const void *params, const BandFormat in[3], const BandFormat out[3]) {
    if (toRgb) {
        ConvertToRGBSetup(own, technique, params, in);
    } else {
        ConvertFromRGBSetup(own, technique, params, out);
    }
    return ConvertRGBChoosePath(own, toRgb, technique, in, out);
}

// One line of all three bands: unpack, convert, post, pack.
void ConvertRGBLine(const ConvertRGBPrivate *own, std::uint8_t *const src[3],
                    std::uint8_t *const dst[3], std::uint32_t width) {
    const void *input[3];
    void *output[3];
    for (int b = 0; b < 3; ++b) {
        input[b] = own->unpack[b] != nullptr ? own->unpack[b](own->buffer[b], src[b], width)
                                             : static_cast<const void *>(src[b]);
        output[b] = own->pack[b] != nullptr ? static_cast<void *>(own->buffer[b])
                                            : static_cast<void *>(dst[b]);
    }
    own->convert(output, input, own, width);
    if (own->post != nullptr) {
        own->post(output, width);
    }
    for (int b = 0; b < 3; ++b) {
        if (own->pack[b] != nullptr) {
            own->pack[b](dst[b], own->buffer[b], width);
        }
    }
}

// --- The element -----------------------------------------------------------------------------

bool IsToRGB(ElementPtr element) {
    return ElementType(element) == 19;
}

int ConvertRGBCreate(PhotofloPtr flo, ElementPtr element) {
    if (AllocElementPrivate(flo, element, sizeof(ConvertRGBPrivate), false, true) == 0) {
        return 0;
    }
    auto *own = static_cast<ConvertRGBPrivate *>(element->runtime->privateArea);
    const std::uint16_t technique = element->technique != nullptr ? element->technique->number : 0;
    if (element->techniqueParams == nullptr ||
        !ConvertRGBSetup(own, IsToRGB(element), technique, element->techniqueParams,
                         element->inputs[0].format, element->format)) {
        // Surfaces at initialize, which then refuses to start the flo.
        (void)RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    return 1;
}

int ConvertRGBInitialize(PhotofloPtr flo, ElementPtr element) {
    const int ok =
        InitReceptors(flo, element, 0, 1) != 0 && InitEmitter(flo, element, 0, -1) != 0 ? 1 : 0;
    return ok != 0 && !FloError(flo) ? 1 : 0;
}

int ConvertRGBActivate(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    auto *own = static_cast<ConvertRGBPrivate *>(rt->privateArea);
    BandRec *in = rt->receptor[0].band;
    const std::uint32_t width = in[0].format->width;
    std::uint8_t *src[3];
    std::uint8_t *dst[3];
    for (int b = 0; b < 3; ++b) {
        src[b] = CurrentSourceLine(flo, rt, &in[b]);
        dst[b] = CurrentOutputLine(flo, rt, &rt->emitter[b]);
        if (src[b] == nullptr || dst[b] == nullptr) {
            return 1;
        }
    }
    bool stop = false;
    while (!stop && !FloError(flo)) {
        ConvertRGBLine(own, src, dst, width);
        for (int b = 0; b < 3; ++b) {
            src[b] = NextSourceLine(flo, rt, &in[b]);
            dst[b] = NextOutputLine(flo, rt, &rt->emitter[b]);
            stop = stop || src[b] == nullptr || dst[b] == nullptr;
        }
    }
    for (int b = 0; b < 3; ++b) {
        flo->stripVec->freeInput(flo, rt, &in[b]);
    }
    return 1;
}

void ReleaseBuffers(ElementPtr element) {
    ConvertRGBFreeBuffers(static_cast<ConvertRGBPrivate *>(element->runtime->privateArea));
}

} // namespace

constexpr ElementOps ConvertRGBVector =
    ElementVector(ConvertRGBCreate, ConvertRGBInitialize, ConvertRGBActivate, ResetWithDomain,
                  DestroyReleasing<ReleaseBuffers>);

double XieCubeRoot(double v) {
    if (v == 0.0 || std::isnan(v)) {
        return v == 0.0 ? 0.0 : v;
    }
    const double a = std::fabs(v);
    if (std::isinf(a)) {
        return v;
    }
    double g = a < 1.0 ? 0.5 * a + 0.5 : a < 1000.0 ? 0.125 * a + 1.0 : 0.0125 * a + 10.0;
    // Newton's step for g^3 = a; the step count is bounded so that no input can hold the loop.
    for (int i = 0; i < 200; ++i) {
        const double step = (g - a / (g * g)) / 3.0;
        g -= step;
        if (std::fabs(step) < 1e-6 * g) {
            break;
        }
    }
    return v < 0.0 ? -g : g;
}

bool ConvertRGBLines(bool toRgb, std::uint16_t technique, const void *params,
                     const BandFormat in[3], const BandFormat out[3], const void *const src[3],
                     void *const dst[3]) {
    ConvertRGBPrivate own{};
    if (!ConvertRGBSetup(&own, toRgb, technique, params, in, out)) {
        ConvertRGBFreeBuffers(&own);
        return false;
    }
    for (std::uint32_t y = 0; y < in[0].height; ++y) {
        std::uint8_t *s[3];
        std::uint8_t *d[3];
        for (int b = 0; b < 3; ++b) {
            s[b] = const_cast<std::uint8_t *>(static_cast<const std::uint8_t *>(src[b])) +
                   std::size_t{y} * (in[b].pitch / 8);
            d[b] = static_cast<std::uint8_t *>(dst[b]) + std::size_t{y} * (out[b].pitch / 8);
        }
        ConvertRGBLine(&own, s, d, in[0].width);
    }
    ConvertRGBFreeBuffers(&own);
    return true;
}
