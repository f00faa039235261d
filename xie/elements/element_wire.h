// XIE 5.0 element and technique-parameter layouts, one packed structure per element type and
// per parameter block, with the field names of the public protocol document. Each comes with a
// field string that says how a swapped client's bytes are turned around: after the element's
// 4-byte header (already in host order when a definition routine sees it), 'B' is a byte, 'H' a
// 16-bit field, 'L' a 32-bit field (IEEE singles included) and 'x' a pad byte (stored as 0).
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes a field string describes.
[[nodiscard]] constexpr std::size_t FieldBytes(const char *fields) {
    std::size_t size = 0;
    for (; *fields != '\0'; ++fields) {
        size += *fields == 'H' ? 2 : *fields == 'L' ? 4 : 1;
    }
    return size;
}

#pragma pack(push, 1)

// --- Import elements -------------------------------------------------------------------------

struct xieFloImportClientLUT {
    std::uint16_t elemType, elemLength;
    std::uint8_t dataClass;
    std::uint8_t bandOrder;
    std::uint8_t pad[2];
    std::uint32_t length[3];
    std::uint32_t levels[3];
};
inline constexpr char ImportClientLUTFields[] = "BBxxLLLLLL";

struct xieFloImportClientPhoto {
    std::uint16_t elemType, elemLength;
    std::uint8_t notify;
    std::uint8_t dataClass;
    std::uint8_t pad[2];
    std::uint32_t width[3];
    std::uint32_t height[3];
    std::uint32_t levels[3];
    std::uint16_t decodeTechnique;
    std::uint16_t lenParams;
};
inline constexpr char ImportClientPhotoFields[] = "BBxxLLLLLLLLLHH";

struct xieFloImportClientROI {
    std::uint16_t elemType, elemLength;
    std::uint32_t rectangles;
};
inline constexpr char ImportClientROIFields[] = "L";

struct xieFloImportDrawable {
    std::uint16_t elemType, elemLength;
    std::uint32_t drawable;
    std::int16_t srcX, srcY;
    std::uint16_t width, height;
    std::uint32_t fill;
    std::uint8_t notify;
    std::uint8_t pad[3];
};
inline constexpr char ImportDrawableFields[] = "LHHHHLBxxx";

struct xieFloImportDrawablePlane {
    std::uint16_t elemType, elemLength;
    std::uint32_t drawable;
    std::int16_t srcX, srcY;
    std::uint16_t width, height;
    std::uint32_t fill;
    std::uint32_t bitPlane;
    std::uint8_t notify;
    std::uint8_t pad[3];
};
inline constexpr char ImportDrawablePlaneFields[] = "LHHHHLLBxxx";

// ImportLUT and ImportROI.
struct xieFloImportResource {
    std::uint16_t elemType, elemLength;
    std::uint32_t id;
};
inline constexpr char ImportResourceFields[] = "L";

struct xieFloImportPhotomap {
    std::uint16_t elemType, elemLength;
    std::uint32_t photomap;
    std::uint8_t notify;
    std::uint8_t pad[3];
};
inline constexpr char ImportPhotomapFields[] = "LBxxx";

// --- Process elements ------------------------------------------------------------------------

// Arithmetic and Logical.
struct xieFloArithmetic {
    std::uint16_t elemType, elemLength;
    std::uint16_t src1, src2;
    std::int32_t domainOffsetX, domainOffsetY;
    std::uint16_t domainPhototag;
    std::uint8_t op;
    std::uint8_t bandMask;
    std::uint32_t constant[3];
};
inline constexpr char ArithmeticFields[] = "HHLLHBBLLL";

struct xieFloBandCombine {
    std::uint16_t elemType, elemLength;
    std::uint16_t src1, src2, src3;
    std::uint8_t pad[2];
};
inline constexpr char BandCombineFields[] = "HHHxx";

struct xieFloBandExtract {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad[2];
    std::uint32_t levels;
    std::uint32_t bias;
    std::uint32_t coefficient[3];
};
inline constexpr char BandExtractFields[] = "HxxLLLLL";

struct xieFloBandSelect {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t bandNumber;
    std::uint8_t pad;
};
inline constexpr char BandSelectFields[] = "HBx";

struct xieFloBlend {
    std::uint16_t elemType, elemLength;
    std::uint16_t src1, src2, alpha;
    std::uint8_t pad1[2];
    std::int32_t domainOffsetX, domainOffsetY;
    std::uint16_t domainPhototag;
    std::uint8_t bandMask;
    std::uint8_t pad2;
    std::uint32_t constant[3];
    std::uint32_t alphaConst;
};
inline constexpr char BlendFields[] = "HHHxxLLHBxLLLL";

struct xieFloCompare {
    std::uint16_t elemType, elemLength;
    std::uint16_t src1, src2;
    std::int32_t domainOffsetX, domainOffsetY;
    std::uint16_t domainPhototag;
    std::uint8_t op;
    std::uint8_t combine;
    std::uint32_t constant[3];
    std::uint8_t bandMask;
    std::uint8_t pad[3];
};
inline constexpr char CompareFields[] = "HHLLHBBLLLBxxx";

struct xieFloConstrain {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad[2];
    std::uint32_t levels[3];
    std::uint16_t constrain;
    std::uint16_t lenParams;
};
inline constexpr char ConstrainFields[] = "HxxLLLHH";

struct xieFloConvertFromIndex {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t dataClass;
    std::uint8_t precision;
    std::uint32_t colormap;
};
inline constexpr char ConvertFromIndexFields[] = "HBBL";

// ConvertFromRGB and ConvertToRGB.
struct xieFloConvertRGB {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad[2];
    std::uint16_t convert;
    std::uint16_t lenParams;
};
inline constexpr char ConvertRGBFields[] = "HxxHH";

struct xieFloConvertToIndex {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t notify;
    std::uint8_t pad;
    std::uint32_t colormap;
    std::uint32_t colorList;
    std::uint16_t colorAlloc;
    std::uint16_t lenParams;
};
inline constexpr char ConvertToIndexFields[] = "HBxLLHH";

struct xieFloConvolve {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad[2];
    std::int32_t domainOffsetX, domainOffsetY;
    std::uint16_t domainPhototag;
    std::uint8_t bandMask;
    std::uint8_t kernelSize;
    std::uint16_t convolve;
    std::uint16_t lenParams;
};
inline constexpr char ConvolveFields[] = "HxxLLHBBHH";

struct xieFloDither {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t bandMask;
    std::uint8_t pad;
    std::uint32_t levels[3];
    std::uint16_t dither;
    std::uint16_t lenParams;
};
inline constexpr char DitherFields[] = "HBxLLLHH";

struct xieFloGeometry {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t bandMask;
    std::uint8_t pad;
    std::uint32_t width, height;
    std::uint32_t coefficients[6];
    std::uint32_t constant[3];
    std::uint16_t sample;
    std::uint16_t lenParams;
};
inline constexpr char GeometryFields[] = "HBxLLLLLLLLLLLHH";

struct xieFloMatchHistogram {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad1[2];
    std::int32_t domainOffsetX, domainOffsetY;
    std::uint16_t domainPhototag;
    std::uint8_t pad2[2];
    std::uint16_t shape;
    std::uint16_t lenParams;
};
inline constexpr char MatchHistogramFields[] = "HxxLLHxxHH";

struct xieFloMath {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad[2];
    std::int32_t domainOffsetX, domainOffsetY;
    std::uint16_t domainPhototag;
    std::uint8_t op;
    std::uint8_t bandMask;
};
inline constexpr char MathFields[] = "HxxLLHBB";

struct xieFloPasteUp {
    std::uint16_t elemType, elemLength;
    std::uint16_t numTiles;
    std::uint8_t pad[2];
    std::uint32_t width, height;
    std::uint32_t constant[3];
};
inline constexpr char PasteUpFields[] = "HxxLLLLL";

struct xieTile {
    std::uint16_t src;
    std::uint8_t pad[2];
    std::int32_t dstX, dstY;
};
inline constexpr char TileFields[] = "HxxLL";

struct xieFloPoint {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint16_t lut;
    std::int32_t domainOffsetX, domainOffsetY;
    std::uint16_t domainPhototag;
    std::uint8_t bandMask;
    std::uint8_t pad;
};
inline constexpr char PointFields[] = "HHLLHBx";

struct xieFloUnconstrain {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad[2];
};
inline constexpr char UnconstrainFields[] = "Hxx";

// --- Export elements -------------------------------------------------------------------------

struct xieFloExportClientHistogram {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t notify;
    std::uint8_t pad1;
    std::int32_t domainOffsetX, domainOffsetY;
    std::uint16_t domainPhototag;
    std::uint8_t pad2[2];
};
inline constexpr char ExportClientHistogramFields[] = "HBxLLHxx";

struct xieFloExportClientLUT {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t notify;
    std::uint8_t bandOrder;
    std::uint32_t start[3];
    std::uint32_t length[3];
};
inline constexpr char ExportClientLUTFields[] = "HBBLLLLLL";

struct xieFloExportClientPhoto {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t notify;
    std::uint8_t pad;
    std::uint16_t encodeTechnique;
    std::uint16_t lenParams;
};
inline constexpr char ExportClientPhotoFields[] = "HBxHH";

struct xieFloExportClientROI {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t notify;
    std::uint8_t pad;
};
inline constexpr char ExportClientROIFields[] = "HBx";

// ExportDrawable and ExportDrawablePlane.
struct xieFloExportDrawable {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::int16_t dstX, dstY;
    std::uint8_t pad[2];
    std::uint32_t drawable;
    std::uint32_t gc;
};
inline constexpr char ExportDrawableFields[] = "HHHxxLL";

struct xieFloExportLUT {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t merge;
    std::uint8_t pad;
    std::uint32_t lut;
    std::uint32_t start[3];
};
inline constexpr char ExportLUTFields[] = "HBxLLLL";

struct xieFloExportPhotomap {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad[2];
    std::uint32_t photomap;
    std::uint16_t encodeTechnique;
    std::uint16_t lenParams;
};
inline constexpr char ExportPhotomapFields[] = "HxxLHH";

struct xieFloExportROI {
    std::uint16_t elemType, elemLength;
    std::uint16_t src;
    std::uint8_t pad[2];
    std::uint32_t roi;
};
inline constexpr char ExportROIFields[] = "HxxL";

// --- Process technique parameters (no header: the field strings cover the whole block) -------

struct xieTecColorAllocAll {
    std::uint32_t fill;
};
inline constexpr char ColorAllocAllFields[] = "L";

struct xieTecClipScale {
    std::uint32_t inputLow[3];
    std::uint32_t inputHigh[3];
    std::uint32_t outputLow[3];
    std::uint32_t outputHigh[3];
};
inline constexpr char ClipScaleFields[] = "LLLLLLLLLLLL";

struct xieTecCieToRGB {
    std::uint32_t matrix[9];
    std::uint16_t whiteAdjusted;
    std::uint16_t lenWhiteParams;
    std::uint16_t gamutCompress;
    std::uint16_t lenGamutParams;
};
inline constexpr char CieToRGBFields[] = "LLLLLLLLLHHHH";

struct xieTecCieFromRGB {
    std::uint32_t matrix[9];
    std::uint16_t whiteAdjusted;
    std::uint16_t lenWhiteParams;
};
inline constexpr char CieFromRGBFields[] = "LLLLLLLLLHH";

struct xieTecYCbCrToRGB {
    std::uint32_t levels[3];
    std::uint32_t luma[3];
    std::uint32_t bias[3];
    std::uint16_t gamutCompress;
    std::uint16_t lenGamutParams;
};
inline constexpr char YCbCrToRGBFields[] = "LLLLLLLLLHH";

struct xieTecYCCToRGB {
    std::uint32_t levels[3];
    std::uint32_t luma[3];
    std::uint32_t scale;
    std::uint16_t gamutCompress;
    std::uint16_t lenGamutParams;
};
inline constexpr char YCCToRGBFields[] = "LLLLLLLHH";

struct xieTecYCbCrFromRGB {
    std::uint32_t levels[3];
    std::uint32_t luma[3];
    std::uint32_t bias[3];
};
inline constexpr char YCbCrFromRGBFields[] = "LLLLLLLLL";

struct xieTecYCCFromRGB {
    std::uint32_t levels[3];
    std::uint32_t luma[3];
    std::uint32_t scale;
};
inline constexpr char YCCFromRGBFields[] = "LLLLLLL";

struct xieTecConvolveConstant {
    std::uint32_t constant[3];
};
inline constexpr char ConvolveConstantFields[] = "LLL";

struct xieTecDitherOrdered {
    std::uint8_t thresholdOrder;
    std::uint8_t pad[3];
};

struct xieTecGeomGaussian {
    std::uint8_t radius;
    std::uint8_t simple;
    std::uint8_t pad[2];
    std::uint32_t sigma;
    std::uint32_t normalize;
};
inline constexpr char GeomGaussianFields[] = "BBxxLL";

struct xieTecGeomNearestNeighbor {
    std::uint8_t modify;
    std::uint8_t pad[3];
};
inline constexpr char GeomNearestNeighborFields[] = "Bxxx";

struct xieTecHistogramGaussian {
    std::uint32_t mean;
    std::uint32_t sigma;
};
inline constexpr char HistogramGaussianFields[] = "LL";

struct xieTecHistogramHyperbolic {
    std::uint8_t shapeFactor;
    std::uint8_t pad[3];
    std::uint32_t constant;
};
inline constexpr char HistogramHyperbolicFields[] = "BxxxL";

struct xieTecWhiteLabShift {
    std::uint32_t whitePoint[3];
};
inline constexpr char WhiteLabShiftFields[] = "LLL";

// --- Decode and encode technique parameters (kept in the client's order, see above) ---------

struct xieTecDecodeUncompressedSingle {
    std::uint8_t fillOrder;
    std::uint8_t pixelOrder;
    std::uint8_t pixelStride;
    std::uint8_t leftPad;
    std::uint8_t scanlinePad;
    std::uint8_t pad[3];
};
struct xieTecDecodeUncompressedTriple {
    std::uint8_t leftPad[3];
    std::uint8_t fillOrder;
    std::uint8_t pixelStride[3];
    std::uint8_t pixelOrder;
    std::uint8_t scanlinePad[3];
    std::uint8_t bandOrder;
    std::uint8_t interleave;
    std::uint8_t pad[3];
};
// CCITT-G31D, G32D, G42D and TIFF-2.
struct xieTecDecodeFax {
    std::uint8_t encodedOrder;
    std::uint8_t normal;
    std::uint8_t radiometric;
    std::uint8_t pad;
};
struct xieTecDecodeTIFFPackBits {
    std::uint8_t encodedOrder;
    std::uint8_t normal;
    std::uint8_t pad[2];
};
struct xieTecDecodeJPEGBaseline {
    std::uint8_t interleave;
    std::uint8_t bandOrder;
    std::uint8_t upSample;
    std::uint8_t pad;
};

struct xieTecEncodeUncompressedSingle {
    std::uint8_t fillOrder;
    std::uint8_t pixelOrder;
    std::uint8_t pixelStride;
    std::uint8_t scanlinePad;
};
struct xieTecEncodeUncompressedTriple {
    std::uint8_t pixelStride[3];
    std::uint8_t pixelOrder;
    std::uint8_t scanlinePad[3];
    std::uint8_t fillOrder;
    std::uint8_t bandOrder;
    std::uint8_t interleave;
    std::uint8_t pad[2];
};
// CCITT-G31D (and the first word of G32D).
struct xieTecEncodeG31D {
    std::uint8_t encodedOrder;
    std::uint8_t alignEol;
    std::uint8_t radiometric;
    std::uint8_t pad;
};
struct xieTecEncodeG32D {
    std::uint8_t encodedOrder;
    std::uint8_t alignEol;
    std::uint8_t radiometric;
    std::uint8_t uncompressed;
    std::uint32_t kFactor;
};
// CCITT-G42D and TIFF-2 (whose third byte is a pad).
struct xieTecEncodeG42D {
    std::uint8_t encodedOrder;
    std::uint8_t radiometric;
    std::uint8_t uncompressed;
    std::uint8_t pad;
};
struct xieTecEncodeTIFFPackBits {
    std::uint8_t encodedOrder;
    std::uint8_t pad[3];
};
struct xieTecEncodeJPEGBaseline {
    std::uint8_t interleave;
    std::uint8_t bandOrder;
    std::uint8_t horizontalSamples[3];
    std::uint8_t verticalSamples[3];
    std::uint16_t lenQtable;
    std::uint16_t lenACtable;
    std::uint16_t lenDCtable;
    std::uint8_t pad[2];
};

#pragma pack(pop)

#define XIE_CHECK_FIELDS(Type, Fields)                                                             \
    static_assert(sizeof(Type) == 4 + FieldBytes(Fields), #Type " and its fields disagree")
XIE_CHECK_FIELDS(xieFloImportClientLUT, ImportClientLUTFields);
XIE_CHECK_FIELDS(xieFloImportClientPhoto, ImportClientPhotoFields);
XIE_CHECK_FIELDS(xieFloImportClientROI, ImportClientROIFields);
XIE_CHECK_FIELDS(xieFloImportDrawable, ImportDrawableFields);
XIE_CHECK_FIELDS(xieFloImportDrawablePlane, ImportDrawablePlaneFields);
XIE_CHECK_FIELDS(xieFloImportResource, ImportResourceFields);
XIE_CHECK_FIELDS(xieFloImportPhotomap, ImportPhotomapFields);
XIE_CHECK_FIELDS(xieFloArithmetic, ArithmeticFields);
XIE_CHECK_FIELDS(xieFloBandCombine, BandCombineFields);
XIE_CHECK_FIELDS(xieFloBandExtract, BandExtractFields);
XIE_CHECK_FIELDS(xieFloBandSelect, BandSelectFields);
XIE_CHECK_FIELDS(xieFloBlend, BlendFields);
XIE_CHECK_FIELDS(xieFloCompare, CompareFields);
XIE_CHECK_FIELDS(xieFloConstrain, ConstrainFields);
XIE_CHECK_FIELDS(xieFloConvertFromIndex, ConvertFromIndexFields);
XIE_CHECK_FIELDS(xieFloConvertRGB, ConvertRGBFields);
XIE_CHECK_FIELDS(xieFloConvertToIndex, ConvertToIndexFields);
XIE_CHECK_FIELDS(xieFloConvolve, ConvolveFields);
XIE_CHECK_FIELDS(xieFloDither, DitherFields);
XIE_CHECK_FIELDS(xieFloGeometry, GeometryFields);
XIE_CHECK_FIELDS(xieFloMatchHistogram, MatchHistogramFields);
XIE_CHECK_FIELDS(xieFloMath, MathFields);
XIE_CHECK_FIELDS(xieFloPasteUp, PasteUpFields);
XIE_CHECK_FIELDS(xieFloPoint, PointFields);
XIE_CHECK_FIELDS(xieFloUnconstrain, UnconstrainFields);
XIE_CHECK_FIELDS(xieFloExportClientHistogram, ExportClientHistogramFields);
XIE_CHECK_FIELDS(xieFloExportClientLUT, ExportClientLUTFields);
XIE_CHECK_FIELDS(xieFloExportClientPhoto, ExportClientPhotoFields);
XIE_CHECK_FIELDS(xieFloExportClientROI, ExportClientROIFields);
XIE_CHECK_FIELDS(xieFloExportDrawable, ExportDrawableFields);
XIE_CHECK_FIELDS(xieFloExportLUT, ExportLUTFields);
XIE_CHECK_FIELDS(xieFloExportPhotomap, ExportPhotomapFields);
XIE_CHECK_FIELDS(xieFloExportROI, ExportROIFields);
#undef XIE_CHECK_FIELDS
static_assert(sizeof(xieTile) == FieldBytes(TileFields));
static_assert(sizeof(xieTecColorAllocAll) == FieldBytes(ColorAllocAllFields));
static_assert(sizeof(xieTecClipScale) == FieldBytes(ClipScaleFields));
static_assert(sizeof(xieTecCieToRGB) == FieldBytes(CieToRGBFields));
static_assert(sizeof(xieTecCieFromRGB) == FieldBytes(CieFromRGBFields));
static_assert(sizeof(xieTecYCbCrToRGB) == FieldBytes(YCbCrToRGBFields));
static_assert(sizeof(xieTecYCCToRGB) == FieldBytes(YCCToRGBFields));
static_assert(sizeof(xieTecYCbCrFromRGB) == FieldBytes(YCbCrFromRGBFields));
static_assert(sizeof(xieTecYCCFromRGB) == FieldBytes(YCCFromRGBFields));
static_assert(sizeof(xieTecConvolveConstant) == FieldBytes(ConvolveConstantFields));
static_assert(sizeof(xieTecGeomGaussian) == FieldBytes(GeomGaussianFields));
static_assert(sizeof(xieTecGeomNearestNeighbor) == FieldBytes(GeomNearestNeighborFields));
static_assert(sizeof(xieTecHistogramGaussian) == FieldBytes(HistogramGaussianFields));
static_assert(sizeof(xieTecHistogramHyperbolic) == FieldBytes(HistogramHyperbolicFields));
static_assert(sizeof(xieTecWhiteLabShift) == FieldBytes(WhiteLabShiftFields));
static_assert(sizeof(xieTecDecodeUncompressedSingle) == 8);
static_assert(sizeof(xieTecDecodeUncompressedTriple) == 16);
static_assert(sizeof(xieTecEncodeUncompressedTriple) == 12);
static_assert(sizeof(xieTecEncodeG32D) == 8);
static_assert(sizeof(xieTecEncodeJPEGBaseline) == 16);
