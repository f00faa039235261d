// LBX wire layouts of the cached state: tags, proxy-held properties and colormap grabs. Same
// conventions as lbx/wire.h (exact byte images, read through ReadLbxRequest).
#pragma once

#include <cstdint>

namespace lbx_wire {

constexpr int X_LbxGetKeyboardMapping = 21;
constexpr int X_LbxQueryFont = 22;
constexpr int X_LbxChangeProperty = 23;
constexpr int X_LbxGetProperty = 24;
constexpr int X_LbxTagData = 25;
constexpr int X_LbxGrabCmap = 40;
constexpr int X_LbxReleaseCmap = 41;
constexpr int X_LbxAllocColor = 42;

// Tag types.
constexpr std::uint16_t LbxTagTypeModmap = 1;
constexpr std::uint16_t LbxTagTypeKeymap = 2;
constexpr std::uint16_t LbxTagTypeProperty = 3;
constexpr std::uint16_t LbxTagTypeFont = 4;

// LbxGrabCmap reply flags.
constexpr std::uint8_t LBX_SMART_GRAB = 0x80;
constexpr std::uint8_t LBX_AUTO_RELEASE = 0x40; // the colormap was not grabbed (static class)
constexpr std::uint8_t LBX_DIRECT_COLOR = 0x20;
constexpr std::uint8_t LBX_2BYTE_PIXELS = 0x10;
constexpr std::uint8_t LBX_RGB_BITS_MASK = 0x0F;
// Cell list entries.
constexpr std::uint8_t LBX_LIST_END = 0;
constexpr std::uint8_t LBX_PIXEL_PRIVATE = 1;
constexpr std::uint8_t LBX_PIXEL_SHARED = 2;
constexpr std::uint8_t LBX_PIXEL_RANGE_PRIVATE = 3;
constexpr std::uint8_t LBX_PIXEL_RANGE_SHARED = 4;
constexpr std::uint8_t LBX_NEXT_CHANNEL = 5;

#pragma pack(push, 1)

// LbxInvalidateTag, LbxQueryFont, LbxGrabCmap, LbxReleaseCmap: one 32-bit field.
struct xLbxOneFieldReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t value;
};
static_assert(sizeof(xLbxOneFieldReq) == 8);
using xLbxInvalidateTagReq = xLbxOneFieldReq; // value: the tag
using xLbxQueryFontReq = xLbxOneFieldReq;     // value: a font or GC
using xLbxGrabCmapReq = xLbxOneFieldReq;      // value: the colormap
using xLbxReleaseCmapReq = xLbxOneFieldReq;   // value: the colormap

struct xLbxGetKeyboardMappingReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint8_t firstKeyCode;
    std::uint8_t count;
    std::uint16_t pad;
};
static_assert(sizeof(xLbxGetKeyboardMappingReq) == 8);

// The replies of the tag-cached requests: byte 1 is the request's own (keys per modifier,
// keysyms per keycode, compressed flag, 0), the tag at bytes 8-11.
struct xLbxTagReply {
    std::uint8_t type;
    std::uint8_t detail;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t tag;
    std::uint32_t pad[5];
};
static_assert(sizeof(xLbxTagReply) == 32);

// LbxInvalidateTagEvent and LbxSendTagDataEvent.
struct xLbxTagEvent {
    std::uint8_t type;
    std::uint8_t lbxType;
    std::uint16_t sequenceNumber;
    std::uint32_t tag;
    std::uint32_t tagType;
    std::uint32_t pad[5];
};
static_assert(sizeof(xLbxTagEvent) == 32);

struct xLbxChangePropertyReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t window;
    std::uint32_t property;
    std::uint32_t type;
    std::uint8_t format;
    std::uint8_t mode;
    std::uint16_t pad;
    std::uint32_t nUnits;
};
static_assert(sizeof(xLbxChangePropertyReq) == 24);

struct xLbxGetPropertyReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t window;
    std::uint32_t property;
    std::uint32_t type;
    std::uint8_t deleteProperty;
    std::uint8_t pad[3];
    std::uint32_t longOffset;
    std::uint32_t longLength;
};
static_assert(sizeof(xLbxGetPropertyReq) == 28);

struct xLbxGetPropertyReply {
    std::uint8_t type;
    std::uint8_t format;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t propertyType;
    std::uint32_t bytesAfter;
    std::uint32_t nItems;
    std::uint32_t tag;
    std::uint32_t pad[2];
};
static_assert(sizeof(xLbxGetPropertyReply) == 32);

// Followed by the value (real_length bytes).
struct xLbxTagDataReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t tag;
    std::uint32_t real_length;
};
static_assert(sizeof(xLbxTagDataReq) == 12);

// Followed by the cell lists.
struct xLbxGrabCmapReply {
    std::uint8_t type;
    std::uint8_t flags;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t pad[6];
};
static_assert(sizeof(xLbxGrabCmapReply) == 32);

struct xLbxAllocColorReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t cmap;
    std::uint32_t pixel;
    std::uint16_t red;
    std::uint16_t green;
    std::uint16_t blue;
    std::uint16_t pad;
};
static_assert(sizeof(xLbxAllocColorReq) == 20);

struct xLbxIncrementPixelReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t cmap;
    std::uint32_t pixel;
};
static_assert(sizeof(xLbxIncrementPixelReq) == 12);

struct xLbxReleaseCmapEvent {
    std::uint8_t type;
    std::uint8_t lbxType;
    std::uint16_t sequenceNumber;
    std::uint32_t colormap;
    std::uint32_t pad[6];
};
static_assert(sizeof(xLbxReleaseCmapEvent) == 32);

struct xLbxFreeCellsEvent {
    std::uint8_t type;
    std::uint8_t lbxType;
    std::uint16_t sequenceNumber;
    std::uint32_t colormap;
    std::uint32_t pixelStart;
    std::uint32_t pixelEnd;
    std::uint32_t pad[4];
};
static_assert(sizeof(xLbxFreeCellsEvent) == 32);

#pragma pack(pop)

} // namespace lbx_wire
