// Unpacking uncompressed image data (UNCOMPRESSED-SINGLE and UNCOMPRESSED-TRIPLE) into
// canonical lines: bit lines (pixel x in bit x mod 8 of byte x / 8, least significant first),
// byte lines, and 16- and 32-bit host-order lines. One routine per band is chosen once, so a
// line costs one call with no parameter tests.
#pragma once

#include <array>
#include <cstdint>

struct UnpackParams;

// Single band (or one plane of BandByPlane): src is the byte holding the line's first bit;
// the routine first skips bitOffset / 8 bytes. stride is the pixel stride in bits.
using UnpackSingleRoutine = void (*)(const std::uint8_t *src, void *dst, std::uint32_t width,
                                     std::uint32_t bitOffset, std::uint32_t depth,
                                     std::uint32_t stride);
// BandByPixel field: the sample of pixel x is read at byteOffset + x * strideBytes.
using UnpackFieldRoutine = void (*)(const std::uint8_t *src, void *dst, std::uint32_t width,
                                    const UnpackParams &params);
// BandByPixel general: three samples per pixel in slot order, then on by the stride.
// Each slot gets bytes (depth up to 8) or 16-bit words; a depth-1 slot's destination is its
// scratch byte line, thresholded into the bit line by the caller.
using UnpackTripleRoutine = void (*)(const std::uint8_t *src, void *dst0, void *dst1,
                                     void *dst2, std::uint32_t width, std::uint32_t bitOffset,
                                     std::uint32_t depth0, std::uint32_t depth1,
                                     std::uint32_t depth2, std::uint32_t stride);

// One record per band. Exactly one of the routine fields is set: single for single-band and
// BandByPlane data, field per slot on the BandByPixel field path, triple in the first record
// on the BandByPixel general path.
struct UnpackParams {
    void *stripCursor; // ImportPhotomap's position in its strips
    UnpackSingleRoutine single;
    UnpackFieldRoutine field;
    UnpackTripleRoutine triple;
    std::uint32_t strideBytes;
    std::uint8_t byteOffset;
    std::uint8_t mask;
    std::uint8_t shift;
    std::uint8_t outputBand;
    std::uint8_t leftPad;   // bits
    std::uint8_t bitOffset; // bit of the current byte where the current line's first pixel is
    std::uint8_t generalPath;
    std::uint8_t decodeFlag;
    std::uint8_t *scratch; // width + 7 bytes for a depth-1 slot of the general path
};

// Single-band routines.
void UnpackBitsCopy(const std::uint8_t *, void *, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t);
void UnpackBitsReversed(const std::uint8_t *, void *, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t);
void UnpackBytes(const std::uint8_t *, void *, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t);

// The strided bit routines and the aligned 16- and 32-bit routines, [fill order MSFirst]
// (aligned samples take their byte order from the fill order: MSFirst swaps them).
extern const UnpackSingleRoutine UnpackBitsStrided[2];
extern const UnpackSingleRoutine UnpackPairsAligned[2];
extern const UnpackSingleRoutine UnpackQuadsAligned[2];

// The unaligned routines by class, [pixel order MSFirst][fill order MSFirst]: the
// ...LsPixelLsFill, ...LsPixelMsFill, ...MsPixelLsFill and ...MsPixelMsFill of each class.
extern const UnpackSingleRoutine UnpackBytesUnaligned[2][2];
extern const UnpackSingleRoutine UnpackPairsUnaligned[2][2];
extern const UnpackSingleRoutine UnpackQuadsUnaligned[2][2];

// BandByPixel field routines.
void UnpackBitField(const std::uint8_t *, void *, std::uint32_t, const UnpackParams &);
void UnpackByteField(const std::uint8_t *, void *, std::uint32_t, const UnpackParams &);
void UnpackBytesInterleaved(const std::uint8_t *, void *, std::uint32_t, const UnpackParams &);
void UnpackPairsInterleaved(const std::uint8_t *, void *, std::uint32_t, const UnpackParams &);
void UnpackPairsInterleavedSwapped(const std::uint8_t *, void *, std::uint32_t,
                                   const UnpackParams &);

// Indexed 16 * (pixel order MSFirst) + 8 * (fill order MSFirst) + 4 * (slot 0 depth above 8)
// + 2 * (slot 1 depth above 8) + (slot 2 depth above 8).
extern const std::array<UnpackTripleRoutine, 32> TripleUnpackers;

// Orders of the technique parameters.
constexpr std::uint8_t kLsFirst = 1;
constexpr std::uint8_t kMsFirst = 2;

enum class UnpackChoice { kOk, kImplementation, kAlloc };

// One band of encoded data as the element definition describes it.
struct UnpackBandFormat {
    std::uint32_t depth;
    std::uint32_t stride;   // pixel stride in bits
    std::uint32_t pitch;    // scanline length in bits
    std::uint32_t leftPad;  // bits
};

// Chooses the routine of one band (UNCOMPRESSED-SINGLE, or one plane of BandByPlane) and
// stores its left pad as the current bit offset. Depth above 24: kImplementation. The
// straight bit copy is taken only when every line starts on a byte (the pitch a multiple
// of 8): otherwise later lines begin inside a byte and need the strided routine.
[[nodiscard]] UnpackChoice ChooseUnpackSingle(UnpackParams &params, const UnpackBandFormat &band,
                                              std::uint8_t fillOrder, std::uint8_t pixelOrder,
                                              std::uint8_t outputBand);

// Chooses the BandByPixel routines: depths are those of the output bands slots 0-2 feed
// (slot s feeds band s, or 2 - s with band order MSFirst). The general path allocates a
// scratch byte line of width + 7 bytes for each depth-1 slot (kAlloc when it cannot);
// ReleaseUnpackScratch frees them.
[[nodiscard]] UnpackChoice ChooseUnpackTriple(std::array<UnpackParams, 3> &params,
                                              const std::array<std::uint32_t, 3> &depths,
                                              std::uint32_t stride, std::uint32_t leftPad,
                                              std::uint8_t fillOrder, std::uint8_t pixelOrder,
                                              std::uint8_t bandOrder, std::uint32_t width);
void ReleaseUnpackScratch(std::array<UnpackParams, 3> &params);
