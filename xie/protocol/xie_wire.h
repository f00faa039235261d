// XIE 5.0 wire layouts: one structure per request, reply, event and error, with the field names
// of the public protocol document. Every structure is the exact byte image (no hidden padding);
// multi-byte fields are in the byte order of whoever wrote them, so requests of a swapped
// client are swapped in place before they are read through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/client.h"

namespace xie_wire {

// Minor opcodes.
constexpr int X_ieQueryImageExtension = 1;
constexpr int X_ieQueryTechniques = 2;
constexpr int X_ieCreateColorList = 3;
constexpr int X_ieDestroyColorList = 4;
constexpr int X_iePurgeColorList = 5;
constexpr int X_ieQueryColorList = 6;
constexpr int X_ieCreateLUT = 7;
constexpr int X_ieDestroyLUT = 8;
constexpr int X_ieCreatePhotomap = 9;
constexpr int X_ieDestroyPhotomap = 10;
constexpr int X_ieQueryPhotomap = 11;
constexpr int X_ieCreateROI = 12;
constexpr int X_ieDestroyROI = 13;
constexpr int X_ieCreatePhotospace = 14;
constexpr int X_ieDestroyPhotospace = 15;
constexpr int X_ieExecuteImmediate = 16;
constexpr int X_ieCreatePhotoflo = 17;
constexpr int X_ieDestroyPhotoflo = 18;
constexpr int X_ieExecutePhotoflo = 19;
constexpr int X_ieModifyPhotoflo = 20;
constexpr int X_ieRedefinePhotoflo = 21;
constexpr int X_iePutClientData = 22;
constexpr int X_ieGetClientData = 23;
constexpr int X_ieQueryPhotoflo = 24;
constexpr int X_ieAwait = 25;
constexpr int X_ieAbort = 26;
constexpr int X_ieLastRequest = 26;

} // namespace xie_wire

#pragma pack(push, 1)

// --- Requests -------------------------------------------------------------------------------

struct xieReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
};
static_assert(sizeof(xieReq) == 4);

struct xieQueryImageExtensionReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
};
static_assert(sizeof(xieQueryImageExtensionReq) == 8);

struct xieQueryTechniquesReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint8_t techniqueGroup;
    std::uint8_t pad[3];
};
static_assert(sizeof(xieQueryTechniquesReq) == 8);

// CreateColorList, DestroyColorList, PurgeColorList, QueryColorList, CreateLUT, DestroyLUT,
// CreatePhotomap, DestroyPhotomap, QueryPhotomap, CreateROI, DestroyROI, CreatePhotospace,
// DestroyPhotospace, DestroyPhotoflo: the request names one resource.
struct xieResourceReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint32_t id; // colorList, lut, photomap, roi, nameSpace or floID by request
};
static_assert(sizeof(xieResourceReq) == 8);
using xieCreateColorListReq = xieResourceReq;
using xieDestroyColorListReq = xieResourceReq;
using xiePurgeColorListReq = xieResourceReq;
using xieQueryColorListReq = xieResourceReq;
using xieCreateLUTReq = xieResourceReq;
using xieDestroyLUTReq = xieResourceReq;
using xieCreatePhotomapReq = xieResourceReq;
using xieDestroyPhotomapReq = xieResourceReq;
using xieQueryPhotomapReq = xieResourceReq;
using xieCreateROIReq = xieResourceReq;
using xieDestroyROIReq = xieResourceReq;
using xieCreatePhotospaceReq = xieResourceReq;
using xieDestroyPhotospaceReq = xieResourceReq;
using xieDestroyPhotofloReq = xieResourceReq;

struct xieExecuteImmediateReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint32_t nameSpace;
    std::uint32_t floID;
    std::uint16_t numElements;
    std::uint8_t notify;
    std::uint8_t pad;
    // the elements follow
};
static_assert(sizeof(xieExecuteImmediateReq) == 16);

struct xieCreatePhotofloReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint32_t floID;
    std::uint16_t numElements;
    std::uint16_t pad;
    // the elements follow
};
static_assert(sizeof(xieCreatePhotofloReq) == 12);
using xieRedefinePhotofloReq = xieCreatePhotofloReq;

struct xieExecutePhotofloReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint32_t floID;
    std::uint8_t notify;
    std::uint8_t pad[3];
};
static_assert(sizeof(xieExecutePhotofloReq) == 12);

struct xieModifyPhotofloReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint32_t floID;
    std::uint16_t start;
    std::uint16_t numElements;
    // the elements follow
};
static_assert(sizeof(xieModifyPhotofloReq) == 12);

struct xiePutClientDataReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint32_t nameSpace;
    std::uint32_t floID;
    std::uint16_t element;
    std::uint8_t final;
    std::uint8_t bandNumber;
    std::uint32_t byteCount;
    // the data follows
};
static_assert(sizeof(xiePutClientDataReq) == 20);

struct xieGetClientDataReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint32_t nameSpace;
    std::uint32_t floID;
    std::uint32_t maxBytes;
    std::uint16_t element;
    std::uint8_t terminate;
    std::uint8_t bandNumber;
};
static_assert(sizeof(xieGetClientDataReq) == 20);

// QueryPhotoflo, Await, Abort.
struct xieFloReq {
    std::uint8_t reqType;
    std::uint8_t opcode;
    std::uint16_t length;
    std::uint32_t nameSpace;
    std::uint32_t floID;
};
static_assert(sizeof(xieFloReq) == 12);
using xieQueryPhotofloReq = xieFloReq;
using xieAwaitReq = xieFloReq;
using xieAbortReq = xieFloReq;

// The header every element of a flo starts with.
struct xieFlo {
    std::uint16_t elemType;
    std::uint16_t elemLength; // in 4-byte units, header included
};
static_assert(sizeof(xieFlo) == 4);

// --- Replies --------------------------------------------------------------------------------

struct xieQueryImageExtensionReply {
    std::uint8_t type; // 1
    std::uint8_t pad1;
    std::uint16_t sequenceNum;
    std::uint32_t length;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint8_t serviceClass;
    std::uint8_t alignment;
    std::uint16_t unconstrainedMantissa;
    std::int32_t unconstrainedMaxExp;
    std::int32_t unconstrainedMinExp;
    std::uint8_t pad2[8];
    // preferredLevels: four 32-bit values follow
};
static_assert(sizeof(xieQueryImageExtensionReply) == 32);

struct xieQueryTechniquesReply {
    std::uint8_t type;
    std::uint8_t pad1;
    std::uint16_t sequenceNum;
    std::uint32_t length;
    std::uint16_t numTechniques;
    std::uint8_t pad2[22];
};
static_assert(sizeof(xieQueryTechniquesReply) == 32);

// One record of the QueryTechniques list; the name follows, padded to 4 bytes.
struct xieTechniqueRec {
    std::uint8_t needsParam;
    std::uint8_t group;
    std::uint16_t number;
    std::uint8_t speed;
    std::uint8_t nameLength;
    std::uint16_t pad;
};
static_assert(sizeof(xieTechniqueRec) == 8);

struct xieQueryColorListReply {
    std::uint8_t type;
    std::uint8_t pad1;
    std::uint16_t sequenceNum;
    std::uint32_t length;
    std::uint32_t colormap;
    std::uint8_t pad2[20];
};
static_assert(sizeof(xieQueryColorListReply) == 32);

struct xieQueryPhotomapReply {
    std::uint8_t type;
    std::uint8_t populated;
    std::uint16_t sequenceNum;
    std::uint32_t length;
    std::uint8_t dataClass;
    std::uint8_t dataType;
    std::uint16_t decodeTechnique;
    std::uint32_t width0;
    std::uint32_t width1;
    std::uint32_t width2;
    std::uint32_t height0;
    std::uint32_t height1;
    std::uint32_t height2;
    std::uint32_t levels0;
    std::uint32_t levels1;
    std::uint32_t levels2;
};
static_assert(sizeof(xieQueryPhotomapReply) == 48);

struct xieGetClientDataReply {
    std::uint8_t type;
    std::uint8_t newState;
    std::uint16_t sequenceNum;
    std::uint32_t length;
    std::uint32_t byteCount;
    std::uint8_t pad[20];
};
static_assert(sizeof(xieGetClientDataReply) == 32);

struct xieQueryPhotofloReply {
    std::uint8_t type;
    std::uint8_t state;
    std::uint16_t sequenceNum;
    std::uint32_t length;
    std::uint16_t expectedCount;
    std::uint16_t availableCount;
    std::uint8_t pad[20];
};
static_assert(sizeof(xieQueryPhotofloReply) == 32);

// --- Events (the code is the extension's first event plus the number) -----------------------

constexpr int xieEvnOffColorAlloc = 0;
constexpr int xieEvnOffDecodeNotify = 1;
constexpr int xieEvnOffExportAvailable = 2;
constexpr int xieEvnOffImportObscured = 3;
constexpr int xieEvnOffPhotofloDone = 4;
constexpr int xieNumEvents = 5;

struct xiePhotofloDoneEvn {
    std::uint8_t event;
    std::uint8_t outcome;
    std::uint16_t sequenceNum;
    std::uint32_t time;
    std::uint32_t instance; // name space
    std::uint32_t floID;
    std::uint8_t pad[16];
};
static_assert(sizeof(xiePhotofloDoneEvn) == 32);

struct xieColorAllocEvn {
    std::uint8_t event;
    std::uint8_t pad1;
    std::uint16_t sequenceNum;
    std::uint32_t time;
    std::uint32_t instance;
    std::uint32_t floID;
    std::uint16_t src; // phototag
    std::uint16_t type;
    std::uint32_t colormap; // the colormap recorded in the element's colour list
    std::uint16_t colorAllocTechnique; // as the client gave it: 0 when defaulted
    std::uint16_t pad2;
    std::uint32_t data;
};
static_assert(sizeof(xieColorAllocEvn) == 32);

struct xieDecodeNotifyEvn {
    std::uint8_t event;
    std::uint8_t bandNumber;
    std::uint16_t sequenceNum;
    std::uint32_t time;
    std::uint32_t instance;
    std::uint32_t floID;
    std::uint16_t src;
    std::uint16_t type;
    std::uint16_t decodeTechnique;
    std::uint8_t aborted;
    std::uint8_t pad;
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(xieDecodeNotifyEvn) == 32);

struct xieExportAvailableEvn {
    std::uint8_t event;
    std::uint8_t bandNumber;
    std::uint16_t sequenceNum;
    std::uint32_t time;
    std::uint32_t instance;
    std::uint32_t floID;
    std::uint16_t src;
    std::uint16_t type;
    std::uint32_t data0;
    std::uint32_t data1;
    std::uint32_t data2;
};
static_assert(sizeof(xieExportAvailableEvn) == 32);

struct xieImportObscuredEvn {
    std::uint8_t event;
    std::uint8_t pad1;
    std::uint16_t sequenceNum;
    std::uint32_t time;
    std::uint32_t instance;
    std::uint32_t floID;
    std::uint16_t src;
    std::uint16_t type;
    std::uint32_t window;
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
};
static_assert(sizeof(xieImportObscuredEvn) == 32);

// --- Errors (the code is the extension's first error plus the number) -----------------------

constexpr int xieErrNoColorList = 0;
constexpr int xieErrNoLUT = 1;
constexpr int xieErrNoPhotoflo = 2;
constexpr int xieErrNoPhotomap = 3;
constexpr int xieErrNoPhotospace = 4;
constexpr int xieErrNoROI = 5;
constexpr int xieErrNoFlo = 6;
constexpr int xieNumErrors = 7;

// ColorList, LUT, Photoflo, Photomap, Photospace and ROI errors.
struct xieResourceErr {
    std::uint8_t type; // 0
    std::uint8_t errorCode;
    std::uint16_t sequenceNum;
    std::uint32_t resourceID;
    std::uint16_t minorOpcode;
    std::uint8_t majorOpcode;
    std::uint8_t pad[21];
};
static_assert(sizeof(xieResourceErr) == 32);

// The Flo error; the bytes after the element type depend on floErrorCode.
struct xieFloErr {
    std::uint8_t type;
    std::uint8_t errorCode;
    std::uint16_t sequenceNum;
    std::uint32_t floID;
    std::uint16_t minorOpcode;
    std::uint8_t majorOpcode;
    std::uint8_t floErrorCode;
    std::uint32_t nameSpace;
    std::uint16_t phototag;
    std::uint16_t elemType;
    std::uint8_t detail[12];
};
static_assert(sizeof(xieFloErr) == 32);

// Flo error codes.
constexpr int xieErrNoFloAccess = 1;
constexpr int xieErrNoFloAlloc = 2;
constexpr int xieErrNoFloColormap = 3;
constexpr int xieErrNoFloColorList = 4;
constexpr int xieErrNoFloDomain = 5;
constexpr int xieErrNoFloDrawable = 6;
constexpr int xieErrNoFloElement = 7;
constexpr int xieErrNoFloGC = 8;
constexpr int xieErrNoFloID = 9;
constexpr int xieErrNoFloLength = 10;
constexpr int xieErrNoFloLUT = 11;
constexpr int xieErrNoFloMatch = 12;
constexpr int xieErrNoFloOperator = 13;
constexpr int xieErrNoFloPhotomap = 14;
constexpr int xieErrNoFloROI = 15;
constexpr int xieErrNoFloSource = 16;
constexpr int xieErrNoFloTechnique = 17;
constexpr int xieErrNoFloValue = 18;
constexpr int xieErrNoFloImplementation = 19;

#pragma pack(pop)

// The one bounded reader of XIE requests: copies the fixed part of the current request into
// *out when the request holds at least sizeof(T) bytes; false (nothing read) otherwise.
template <typename T> [[nodiscard]] bool ReadXieRequest(const ClientRec *client, T *out) {
    if (static_cast<std::uint64_t>(client->req_len) * 4 < sizeof(T)) {
        return false;
    }
    std::memcpy(out, client->requestBuffer, sizeof(T));
    return true;
}

// The bytes of the current request after its fixed part T, and their number.
template <typename T> [[nodiscard]] std::uint64_t XieRequestTailBytes(const ClientRec *client) {
    const std::uint64_t total = static_cast<std::uint64_t>(client->req_len) * 4;
    return total > sizeof(T) ? total - sizeof(T) : 0;
}
template <typename T> [[nodiscard]] std::uint8_t *XieRequestTail(ClientRec *client) {
    return client->requestBuffer + sizeof(T);
}
