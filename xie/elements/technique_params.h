// The copy and prep routines of every technique in the technique table, the parameter blocks
// the process techniques build (client floats as doubles, host-order integers), and the
// routines that let an export pass an import's encoded data through unchanged.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_protocol.h"

struct TechniqueCopyArgs;

#define XIE_TECHNIQUE_COPY(name)                                                                   \
    int Copy##name(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,               \
                   const TechniqueCopyArgs &args)
#define XIE_TECHNIQUE(name)                                                                        \
    XIE_TECHNIQUE_COPY(name);                                                                      \
    int Prep##name(PhotofloPtr flo, ElementPtr element, void *params)
XIE_TECHNIQUE(ColorAllocAllocAll);
XIE_TECHNIQUE(ConstrainClipScale);
XIE_TECHNIQUE(ConvertFromRGBCie);
XIE_TECHNIQUE(ConvertFromRGBYCbCr);
XIE_TECHNIQUE(ConvertFromRGBYCC);
XIE_TECHNIQUE(ConvertToRGBCie);
XIE_TECHNIQUE(ConvertToRGBYCbCr);
XIE_TECHNIQUE(ConvertToRGBYCC);
XIE_TECHNIQUE_COPY(ConvolveConstant);
XIE_TECHNIQUE_COPY(DitherOrdered);
XIE_TECHNIQUE_COPY(GeometryGaussian);
XIE_TECHNIQUE_COPY(GeometryNearestNeighbor);
XIE_TECHNIQUE(HistogramGaussian);
XIE_TECHNIQUE(HistogramHyperbolic);
XIE_TECHNIQUE_COPY(WhiteAdjustCieLabShift);
XIE_TECHNIQUE(DecodeUncompressedSingle);
XIE_TECHNIQUE(DecodeUncompressedTriple);
XIE_TECHNIQUE(DecodeG31D);
XIE_TECHNIQUE(DecodeG32D);
XIE_TECHNIQUE(DecodeG42D);
XIE_TECHNIQUE(DecodeJpegBaseline);
XIE_TECHNIQUE(DecodeTiff2);
XIE_TECHNIQUE(DecodeTiffPackBits);
XIE_TECHNIQUE(EncodeUncompressedSingle);
XIE_TECHNIQUE(EncodeUncompressedTriple);
XIE_TECHNIQUE(EncodeG31D);
XIE_TECHNIQUE(EncodeG32D);
XIE_TECHNIQUE(EncodeG42D);
XIE_TECHNIQUE(EncodeJpegBaseline);
XIE_TECHNIQUE(EncodeTiff2);
XIE_TECHNIQUE(EncodeTiffPackBits);
#undef XIE_TECHNIQUE
#undef XIE_TECHNIQUE_COPY
// The techniques that take no parameters at all.
int CopyNoParams(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                 const TechniqueCopyArgs &args);
// The prep of the techniques whose parameters need no check against the element's data.
int PrepNothing(PhotofloPtr flo, ElementPtr element, void *params);

// ExportPhotomap's technique 1 (server choice): parameter length 0 or 1; with 1 the preference
// byte is kept in the raw copy's parameter area. 1, or 0 for any other length.
int CopyServerChoice(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                     const TechniqueCopyArgs &args);

// --- Parameter blocks -------------------------------------------------------------------------

struct ColorAllocAllBlock {
    std::uint32_t fill; // 0 when defaulted
    std::uint8_t defaulted;
};
struct ClipScaleBlock {
    double inputLow[3];
    double inputHigh[3];
    std::uint32_t outputLow[3];
    std::uint32_t outputHigh[3];
};
// The CIE conversions; the FromRGB direction leaves the gamut fields empty.
struct CieBlock {
    double matrix[9];
    double whitePoint[3]; // written by the white-adjust copy
    const TechniqueEntry *whiteAdjust;
    std::uint16_t whiteTechnique;
    std::uint16_t whiteLength;
    const TechniqueEntry *gamut;
    std::uint16_t gamutTechnique;
    std::uint16_t gamutLength;
};
// YCbCr and YCC in both directions (scale for YCC, bias for YCbCr).
struct YccBlock {
    std::uint32_t levels[3];
    double luma[3];
    double bias[3];
    double scale;
    const TechniqueEntry *gamut;
    std::uint16_t gamutTechnique;
    std::uint16_t gamutLength;
};
struct ConvolveConstantBlock {
    float constant[3];
};
struct GeometryGaussianBlock {
    double sigma;
    double normalize;
    std::uint32_t radius;
    std::uint32_t simple;
};
struct NearestNeighborBlock {
    std::uint32_t modify; // 2 when defaulted or omitted
};
struct HistogramGaussianBlock {
    double mean;
    double sigma;
};
struct HistogramHyperbolicBlock {
    double constant;
    std::uint32_t shapeFactor;
};
// The JPEG encode tables inside the raw copy's parameter area (null when empty).
struct JpegEncodeBlock {
    const std::uint8_t *qTable;
    const std::uint8_t *acTable;
    const std::uint8_t *dcTable;
};

// --- Pass-through of encoded data -------------------------------------------------------------

// The decode description of an export's encoding in its EncodePrivate; 1, or 0 after recording
// FloAlloc or FloImplementation.
int EncodeToDecodeParams(PhotofloPtr flo, ElementPtr element);
// Keeps a copy of a decode description (length bytes at block, for technique) in the export's
// EncodePrivate in place of the one before; 1, or 0 after recording FloAlloc.
int StoreDecodeParams(PhotofloPtr flo, ElementPtr element, std::uint16_t technique,
                      const std::uint8_t *block, std::uint16_t length);
// 1 when the export's source import decodes exactly as its decode description says.
int SameEncoding(PhotofloPtr flo, ElementPtr element);
struct ImportDecodeTechnique {
    std::uint16_t technique; // 0: the element is not an encoded import
    std::uint16_t length;    // bytes
    const std::uint8_t *params;
};
[[nodiscard]] ImportDecodeTechnique GetImportDecodeTechnique(ElementPtr element);
