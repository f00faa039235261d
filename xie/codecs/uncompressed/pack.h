// Packing canonical lines into uncompressed image data (UNCOMPRESSED-SINGLE and
// UNCOMPRESSED-TRIPLE), the inverse of the unpack routines, without a left pad: every line's
// first sample begins at the line's first bit. Lines whose length is not a multiple of 8 bits
// share a byte with the next line through the record's bit offset and carried byte.
#pragma once

#include <array>
#include <cstdint>

struct PackParams;

// Single band: writes the line's samples from params.bitOffset in out[0] on, at most
// ceil((bitOffset + lineLength) / 8) bytes. The caller then sets bitOffset = (bitOffset +
// lineLength) mod 8, advances out by floor((old bitOffset + lineLength) / 8), and after the
// band's last line stores the carried byte when the bit offset is not 0.
using PackSingleRoutine = void (*)(const void *line, std::uint8_t *out, PackParams &params);
// BandByPixel field: ORs sample x into out[byteOffset + x * strideBytes]; the pixel line must
// start cleared when several slots share its bytes.
using PackFieldRoutine = void (*)(const void *line, std::uint8_t *out, const PackParams &params);
// BandByPixel general: per pixel, slot 0's sample, slot 1's, slot 2's, then zero bits up to
// the pixel stride. Lines hold bytes (depth up to 8, depth-1 bands through their scratch byte
// lines) or 16-bit words; params[0] carries the bit offset, carried byte and line length.
using PackTripleRoutine = void (*)(const void *line0, const void *line1, const void *line2,
                                   std::uint8_t *out, std::uint32_t pixelStride,
                                   std::array<PackParams, 3> &params);

struct PackParams {
    PackSingleRoutine single;
    PackFieldRoutine field;
    PackTripleRoutine triple;
    std::uint32_t strideBytes;
    std::uint8_t byteOffset;
    std::uint8_t mask;
    std::uint8_t shift;
    std::uint8_t bandIndex;
    std::uint8_t flag;
    std::uint8_t bitOffset;   // where the current line's first sample begins in out[0]
    std::uint8_t carriedByte; // bits of a partly filled last byte kept from the previous line
    std::uint8_t depth;
    std::uint16_t pixelStride; // bits
    std::uint32_t width;
    std::uint32_t lineLength; // bits
    std::uint8_t *scratch;    // width + 7 bytes for a depth-1 slot of the general path
};

void PackBitsCopy(const void *, std::uint8_t *, PackParams &);
void PackBitsReversed(const void *, std::uint8_t *, PackParams &);
void PackBitsStridedLsFill(const void *, std::uint8_t *, PackParams &);
void PackBitsStridedMsFill(const void *, std::uint8_t *, PackParams &);
void PackBytesCopy(const void *, std::uint8_t *, PackParams &);
void PackBytesStrided(const void *, std::uint8_t *, PackParams &);
// The 16- and 32-bit packers of aligned samples, one after the other or strided, [fill order
// MSFirst] (aligned samples take their byte order from the fill order: MSFirst swaps them).
extern const PackSingleRoutine PackPairsAligned[2];
extern const PackSingleRoutine PackPairsStrided[2];
extern const PackSingleRoutine PackQuadsAligned[2];
extern const PackSingleRoutine PackQuadsStrided[2];

// The unaligned packers by class, [pixel order MSFirst][fill order MSFirst].
extern const PackSingleRoutine PackBytesUnaligned[2][2];
extern const PackSingleRoutine PackPairsUnaligned[2][2];
extern const PackSingleRoutine PackQuadsUnaligned[2][2];

void PackBitBandInterleaved(const void *, std::uint8_t *, const PackParams &);
void PackFieldBandInterleaved(const void *, std::uint8_t *, const PackParams &);
// The strided byte and pair packers as field packers, at the slot's byte offset.
void PackBytesStridedField(const void *, std::uint8_t *, const PackParams &);
void PackPairsStridedField(const void *, std::uint8_t *, const PackParams &);
void PackPairsStridedSwappedField(const void *, std::uint8_t *, const PackParams &);

// Indexed as the triple unpackers: 16 * pixel MSFirst + 8 * fill MSFirst + 4, 2, 1 for slots
// 0, 1, 2 above depth 8.
extern const std::array<PackTripleRoutine, 32> TriplePackers;

// Canonical band classes.
enum class PackClass { kBit, kByte, kPair, kQuad, kOther };

enum class PackChoice { kOk, kImplementation, kAlloc };

// Chooses the packer of one band (UNCOMPRESSED-SINGLE, or one plane of BandByPlane). The
// straight bit copy is taken only when the line length is a multiple of 8, so lines that
// share bytes go through the strided packer. Other classes: kImplementation.
[[nodiscard]] PackChoice ChoosePackSingle(PackParams &params, PackClass bandClass,
                                          std::uint32_t depth, std::uint32_t stride,
                                          std::uint32_t lineLength, std::uint32_t width,
                                          std::uint8_t fillOrder, std::uint8_t pixelOrder,
                                          std::uint8_t bandIndex);

// Chooses the BandByPixel packers: depths are those of the canonical bands feeding slots 0-2.
// The general path allocates a scratch byte line of width + 7 bytes per depth-1 slot
// (kAlloc when it cannot); ReleasePackScratch frees them.
[[nodiscard]] PackChoice ChoosePackTriple(std::array<PackParams, 3> &params,
                                          const std::array<std::uint32_t, 3> &depths,
                                          std::uint32_t stride, std::uint32_t lineLength,
                                          std::uint32_t width, std::uint8_t fillOrder,
                                          std::uint8_t pixelOrder, std::uint8_t bandOrder);
void ReleasePackScratch(std::array<PackParams, 3> &params);
