// LBX wire layouts of the compact drawing and image requests and of the query requests, with
// the field names of the public LBX protocol description. Each structure is the exact byte
// image of its fixed part; the variable part (explicit ids, compact numbers, names, image
// data) follows and is read through LbxCompactReader.
#pragma once

#include <cstdint>

namespace lbx_wire {

// Minor opcodes.
constexpr int X_LbxPolyPoint = 13;
constexpr int X_LbxPolyLine = 14;
constexpr int X_LbxPolySegment = 15;
constexpr int X_LbxPolyRectangle = 16;
constexpr int X_LbxPolyArc = 17;
constexpr int X_LbxFillPoly = 18;
constexpr int X_LbxPolyFillRectangle = 19;
constexpr int X_LbxPolyFillArc = 20;
constexpr int X_LbxCopyArea = 26;
constexpr int X_LbxCopyPlane = 27;
constexpr int X_LbxPolyText8 = 28;
constexpr int X_LbxPolyText16 = 29;
constexpr int X_LbxImageText8 = 30;
constexpr int X_LbxImageText16 = 31;
constexpr int X_LbxQueryExtension = 32;
constexpr int X_LbxPutImage = 33;
constexpr int X_LbxGetImage = 34;
constexpr int X_LbxInternAtoms = 38;
constexpr int X_LbxGetWinAttrAndGeom = 39;

// The cache byte: the drawable's index in the low 4 bits, the GC's in the high 4 bits; this
// index means the id follows explicitly.
constexpr int LbxExplicitCacheIndex = 15;

#pragma pack(push, 1)

// LbxPolyPoint ... LbxPolyFillArc except LbxFillPoly: ids, then the elements, then padBytes.
struct xLbxPolyPointReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint8_t cacheEnts;
    std::uint8_t padBytes;
};
static_assert(sizeof(xLbxPolyPointReq) == 6);

struct xLbxFillPolyReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint8_t cacheEnts;
    std::uint8_t shape;
    std::uint8_t padBytes;
};
static_assert(sizeof(xLbxFillPolyReq) == 7);

// The source id (when explicit), destination and GC ids, four positions, two sizes follow.
struct xLbxCopyAreaReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint8_t srcCache; // low 4 bits
    std::uint8_t cacheEnts;
};
static_assert(sizeof(xLbxCopyAreaReq) == 6);

struct xLbxCopyPlaneReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t bitPlane;
    std::uint8_t srcCache;
    std::uint8_t cacheEnts;
};
static_assert(sizeof(xLbxCopyPlaneReq) == 10);

// Ids, x, y, then the core text items.
struct xLbxPolyTextReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint8_t cacheEnts;
};
static_assert(sizeof(xLbxPolyTextReq) == 5);

// Ids, x, y, then the string.
struct xLbxImageTextReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint8_t cacheEnts;
    std::uint8_t nChars;
};
static_assert(sizeof(xLbxImageTextReq) == 6);

// The format byte(s), sizes, positions, ids and the image follow.
struct xLbxPutImageReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint8_t compressionMethod; // 0: none
    std::uint8_t cacheEnts;
};
static_assert(sizeof(xLbxPutImageReq) == 6);
// Bit 7 of the first format byte: the packed one-byte form.
constexpr std::uint8_t LbxPutImagePackedFormat = 0x80;

struct xLbxGetImageReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t drawable;
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t planeMask;
    std::uint8_t format;
    std::uint8_t pad[3];
};
static_assert(sizeof(xLbxGetImageReq) == 24);

struct xLbxGetImageReply {
    std::uint8_t type;
    std::uint8_t depth;
    std::uint16_t sequenceNumber;
    std::uint32_t length;  // 4-byte units of the (compressed) image
    std::uint32_t xLength; // 4-byte units of the image uncompressed
    std::uint32_t visual;
    std::uint8_t compressionMethod; // 0: none
    std::uint8_t pad[15];
};
static_assert(sizeof(xLbxGetImageReply) == 32);

// The name follows.
struct xLbxQueryExtensionReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t nbytes;
};
static_assert(sizeof(xLbxQueryExtensionReq) == 8);

struct xLbxQueryExtensionReply {
    std::uint8_t type;
    std::uint8_t numReqs;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint8_t present;
    std::uint8_t major_opcode;
    std::uint8_t first_event;
    std::uint8_t first_error;
    std::uint32_t pad[5];
};
static_assert(sizeof(xLbxQueryExtensionReply) == 32);

// num entries of (16-bit length, name bytes) follow, unpadded.
struct xLbxInternAtomsReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint16_t num;
};
static_assert(sizeof(xLbxInternAtomsReq) == 6);

// The atoms follow from byte 8.
struct xLbxInternAtomsReplyHeader {
    std::uint8_t type;
    std::uint8_t pad1;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
};
static_assert(sizeof(xLbxInternAtomsReplyHeader) == 8);
// The smallest reply: room for this many atoms.
constexpr int LbxInternAtomsShortReplyAtoms = 6;

struct xLbxGetWinAttrAndGeomReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t id;
};
static_assert(sizeof(xLbxGetWinAttrAndGeomReq) == 8);

struct xLbxGetWinAttrAndGeomReply {
    std::uint8_t type;
    std::uint8_t backingStore;
    std::uint16_t sequenceNumber;
    std::uint32_t length; // 7
    std::uint32_t visualID;
    std::uint16_t c_class;
    std::uint8_t bitGravity;
    std::uint8_t winGravity;
    std::uint32_t backingBitPlanes;
    std::uint32_t backingPixel;
    std::uint8_t saveUnder;
    std::uint8_t mapInstalled;
    std::uint8_t mapState;
    std::uint8_t override;
    std::uint32_t colormap;
    std::uint32_t allEventMasks;
    std::uint32_t yourEventMask;
    std::uint16_t doNotPropagateMask;
    std::uint16_t pad1;
    std::uint32_t root;
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t borderWidth;
    std::uint8_t depth;
    std::uint8_t pad2;
};
static_assert(sizeof(xLbxGetWinAttrAndGeomReply) == 60);

#pragma pack(pop)

} // namespace lbx_wire
