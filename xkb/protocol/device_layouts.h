// The wire layouts of GetDeviceInfo, SetDeviceInfo and SetDebuggingFlags, field names as in the
// protocol's XML description.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xkb/protocol/compat_layouts.h" // xkbIndicatorMapWireDesc

struct xkbGetDeviceInfoReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t wanted;
    std::uint8_t allBtns;
    std::uint8_t firstBtn;
    std::uint8_t nBtns;
    std::uint8_t pad;
    std::uint16_t ledClass;
    std::uint16_t ledID;
};

// Followed by the device name (a counted string), nBtnsRtrn actions and nDeviceLedFBs LED
// parts.
struct xkbGetDeviceInfoReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint16_t present;
    std::uint16_t supported;
    std::uint16_t unsupported;
    std::uint16_t nDeviceLedFBs;
    std::uint8_t firstBtnWanted;
    std::uint8_t nBtnsWanted;
    std::uint8_t firstBtnRtrn;
    std::uint8_t nBtnsRtrn;
    std::uint8_t totalBtns;
    std::uint8_t hasOwnState;
    std::uint16_t dfltKbdFB;
    std::uint16_t dfltLedFB;
    std::uint8_t pad[2];
    std::uint32_t devType;
};

// An LED part: followed by one atom per bit of namesPresent and one indicator map per bit of
// mapsPresent (xkbIndicatorMapWireDesc), lowest bit first.
struct xkbDeviceLedsWireDesc {
    std::uint16_t ledClass;
    std::uint16_t ledID;
    std::uint32_t namesPresent;
    std::uint32_t mapsPresent;
    std::uint32_t physIndicators;
    std::uint32_t state;
};

// Followed by nBtns 8-byte actions and nDeviceLedFBs LED parts.
struct xkbSetDeviceInfoReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t firstBtn;
    std::uint8_t nBtns;
    std::uint16_t change;
    std::uint16_t nDeviceLedFBs;
};

// Followed by the message: msgLength bytes, NUL-terminated, padded to 4.
struct xkbSetDebuggingFlagsReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t msgLength;
    std::uint8_t pad[2];
    std::uint32_t affectFlags;
    std::uint32_t flags;
    std::uint32_t affectCtrls;
    std::uint32_t ctrls;
};

struct xkbSetDebuggingFlagsReply {
    std::uint8_t type;
    std::uint8_t pad0;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t currentFlags;
    std::uint32_t currentCtrls;
    std::uint32_t supportedFlags;
    std::uint32_t supportedCtrls;
    std::uint8_t pad1[8];
};

static_assert(sizeof(xkbGetDeviceInfoReq) == 16);
static_assert(offsetof(xkbGetDeviceInfoReq, ledClass) == 12);
static_assert(sizeof(xkbGetDeviceInfoReply) == 32);
static_assert(offsetof(xkbGetDeviceInfoReply, dfltKbdFB) == 22);
static_assert(offsetof(xkbGetDeviceInfoReply, devType) == 28);
static_assert(sizeof(xkbDeviceLedsWireDesc) == 20);
static_assert(sizeof(xkbSetDeviceInfoReq) == 12);
static_assert(offsetof(xkbSetDeviceInfoReq, nDeviceLedFBs) == 10);
static_assert(sizeof(xkbSetDebuggingFlagsReq) == 24);
static_assert(sizeof(xkbSetDebuggingFlagsReply) == 32);
