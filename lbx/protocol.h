// The numbers of the LBX protocol (version, minor opcodes, event subtypes, tag types, colormap
// grab flags), the names the requests share, and the bounded reader of an LBX request. The
// layouts themselves are generated from protocol/xml/lbx.xml into "wire/lbx.h".
#pragma once

#include <cstdint>
#include <cstring>

#include "core/client.h"
#include "wire/lbx.h"

namespace lbx_protocol {

using namespace wire::lbx;

constexpr int LBX_MAJOR_VERSION = 1;
constexpr int LBX_MINOR_VERSION = 0;

// Minor opcodes.
constexpr int X_LbxQueryVersion = 0;
constexpr int X_LbxStartProxy = 1;
constexpr int X_LbxStopProxy = 2;
constexpr int X_LbxSwitch = 3;
constexpr int X_LbxNewClient = 4;
constexpr int X_LbxCloseClient = 5;
constexpr int X_LbxModifySequence = 6;
constexpr int X_LbxAllowMotion = 7;
constexpr int X_LbxIncrementPixel = 8;
constexpr int X_LbxDelta = 9;
constexpr int X_LbxGetModifierMapping = 10;
constexpr int X_LbxInvalidateTag = 12;
constexpr int X_LbxBeginLargeRequest = 35;
constexpr int X_LbxLargeRequestData = 36;
constexpr int X_LbxEndLargeRequest = 37;
constexpr int X_LbxSync = 43;
constexpr int LbxNumberReqs = 44;

// Events: the first code carries a subtype, the second is the quick motion delta.
constexpr int LbxEvent = 0;
constexpr int LbxQuickMotionDeltaEvent = 1;
constexpr int LbxNumberEvents = 2;
constexpr int LbxSwitchEvent = 0;
constexpr int LbxCloseEvent = 1;
constexpr int LbxDeltaEvent = 2;
constexpr int LbxInvalidateTagEvent = 3;
constexpr int LbxSendTagDataEvent = 4;
constexpr int LbxListenToOne = 5;
constexpr int LbxListenToAll = 6;
constexpr int LbxMotionDeltaEvent = 7;
constexpr int LbxReleaseCmapEvent = 8;
constexpr int LbxFreeCellsEvent = 9;

constexpr int BadLbxClient = 0;
constexpr int LbxNumberErrors = 1;

// Set-up change types.
constexpr int LbxNormalDeltas = 1;
constexpr int LbxAppGroupDeltas = 2;

// Minor opcodes of the compact drawing, image and query requests.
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

// Minor opcodes of the requests on cached state.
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

// A StartProxy reply takes at least this many bytes.
constexpr int sz_xLbxStartReply = 32;
// Bit 7 of LbxPutImage's first format byte: the packed one-byte form.
constexpr std::uint8_t LbxPutImagePackedFormat = 0x80;
// The smallest LbxInternAtoms reply: room for this many atoms.
constexpr int LbxInternAtomsShortReplyAtoms = 6;

// The requests that have the layout of another.
using xLbxQueryVersionReq = xLbxReq;
using xLbxStartProxyReq = xLbxReq; // the option list follows
using xLbxStopProxyReq = xLbxReq;
using xLbxSyncReq = xLbxReq;
using xLbxLargeRequestDataReq = xLbxReq; // the data follows
using xLbxEndLargeRequestReq = xLbxReq;  // the data follows
using xLbxSwitchReq = xLbxClientReq;
using xLbxNewClientReq = xLbxClientReq;
using xLbxCloseClientReq = xLbxClientReq;
using xLbxCloseEvent = xLbxClientEvent;
using xLbxListenToOneEvent = xLbxClientEvent;
using xLbxInvalidateTagReq = xLbxOneFieldReq; // value: the tag
using xLbxQueryFontReq = xLbxOneFieldReq;     // value: a font or GC
using xLbxGrabCmapReq = xLbxOneFieldReq;      // value: the colormap
using xLbxReleaseCmapReq = xLbxOneFieldReq;   // value: the colormap

// The one bounded reader of LBX requests: copies the fixed part of the current request into
// *out when the request holds at least sizeof(T) bytes; false (nothing read) otherwise.
template <typename T> [[nodiscard]] bool ReadLbxRequest(const ClientRec *client, T *out) {
    if (static_cast<std::uint64_t>(client->req_len) * 4 < sizeof(T)) {
        return false;
    }
    std::memcpy(out, client->requestBuffer, sizeof(T));
    return true;
}

// The bytes of the current request after its fixed part T, and their number.
template <typename T> [[nodiscard]] std::uint64_t LbxRequestTailBytes(const ClientRec *client) {
    const std::uint64_t total = static_cast<std::uint64_t>(client->req_len) * 4;
    return total > sizeof(T) ? total - sizeof(T) : 0;
}
template <typename T> [[nodiscard]] std::uint8_t *LbxRequestTail(ClientRec *client) {
    return client->requestBuffer + sizeof(T);
}

} // namespace lbx_protocol
