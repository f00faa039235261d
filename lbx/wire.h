// LBX wire layouts: one structure per request, reply and event this server handles, with the
// field names of the public LBX protocol description. Each structure is the exact byte image
// (no hidden padding). Requests are read through ReadLbxRequest, the one bounded reader.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/client.h"

namespace lbx_wire {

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

#pragma pack(push, 1)

// The header every LBX request starts with.
struct xLbxReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
};
static_assert(sizeof(xLbxReq) == 4);

using xLbxQueryVersionReq = xLbxReq;
using xLbxStartProxyReq = xLbxReq; // the option list follows
using xLbxStopProxyReq = xLbxReq;
using xLbxSyncReq = xLbxReq;
using xLbxLargeRequestDataReq = xLbxReq; // the data follows
using xLbxEndLargeRequestReq = xLbxReq;  // the data follows

// LbxSwitch, LbxNewClient (the connection set-up follows), LbxCloseClient.
struct xLbxClientReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t client;
};
static_assert(sizeof(xLbxClientReq) == 8);
using xLbxSwitchReq = xLbxClientReq;
using xLbxNewClientReq = xLbxClientReq;
using xLbxCloseClientReq = xLbxClientReq;

struct xLbxModifySequenceReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t adjust;
};
static_assert(sizeof(xLbxModifySequenceReq) == 8);

struct xLbxAllowMotionReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t num;
};
static_assert(sizeof(xLbxAllowMotionReq) == 8);

// Followed by diffs pairs of (offset, diff).
struct xLbxDeltaReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint8_t diffs;
    std::uint8_t cindex;
};
static_assert(sizeof(xLbxDeltaReq) == 6);

struct xLbxBeginLargeRequestReq {
    std::uint8_t reqType;
    std::uint8_t lbxReqType;
    std::uint16_t length;
    std::uint32_t largeReqLength; // 4-byte units of the whole request to come
};
static_assert(sizeof(xLbxBeginLargeRequestReq) == 8);

struct xLbxQueryVersionReply {
    std::uint8_t type;
    std::uint8_t unused;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint32_t pad[5];
};
static_assert(sizeof(xLbxQueryVersionReply) == 32);

// The option answers follow from optDataStart on.
struct xLbxStartReply {
    std::uint8_t type;
    std::uint8_t nOpts;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
};
static_assert(sizeof(xLbxStartReply) == 8);
constexpr int sz_xLbxStartReply = 32;

struct xLbxSyncReply {
    std::uint8_t type;
    std::uint8_t pad0;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t pad[6];
};
static_assert(sizeof(xLbxSyncReply) == 32);

// The set-up change block of a proxied client; the data words follow.
struct xLbxConnSetupPrefix {
    std::uint8_t success;
    std::uint8_t changeType;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint16_t length; // 4-byte units after the first 8 bytes
    std::uint32_t tag;
};
static_assert(sizeof(xLbxConnSetupPrefix) == 12);

// 8 bytes: the output that follows belongs to client.
struct xLbxSwitchEvent {
    std::uint8_t type;
    std::uint8_t lbxType;
    std::uint16_t pad;
    std::uint32_t client;
};
static_assert(sizeof(xLbxSwitchEvent) == 8);

// LbxCloseEvent and LbxListenToOne: 32 bytes naming a client.
struct xLbxClientEvent {
    std::uint8_t type;
    std::uint8_t lbxType;
    std::uint16_t sequenceNumber;
    std::uint32_t client;
    std::uint32_t pad[6];
};
static_assert(sizeof(xLbxClientEvent) == 32);
using xLbxCloseEvent = xLbxClientEvent;
using xLbxListenToOneEvent = xLbxClientEvent;

struct xLbxListenToAllEvent {
    std::uint8_t type;
    std::uint8_t lbxType;
    std::uint16_t sequenceNumber;
    std::uint32_t pad[7];
};
static_assert(sizeof(xLbxListenToAllEvent) == 32);

// Followed by diffs pairs of (offset, diff) and zero padding to a multiple of 4.
struct xLbxDeltaEvent {
    std::uint8_t type;
    std::uint8_t lbxType;
    std::uint16_t length; // 4-byte units of the whole event
    std::uint8_t diffs;
    std::uint8_t cindex;
};
static_assert(sizeof(xLbxDeltaEvent) == 6);

struct xLbxMotionDeltaEvent {
    std::uint8_t type;
    std::uint8_t lbxType;
    std::int8_t deltaX;
    std::int8_t deltaY;
    std::uint16_t deltaTime;
    std::uint16_t deltaSequence;
};
static_assert(sizeof(xLbxMotionDeltaEvent) == 8);

struct xLbxQuickMotionDeltaEvent {
    std::uint8_t type;
    std::uint8_t deltaTime;
    std::int8_t deltaX;
    std::int8_t deltaY;
};
static_assert(sizeof(xLbxQuickMotionDeltaEvent) == 4);

#pragma pack(pop)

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

} // namespace lbx_wire
