// The connection set-up: the answer a new client gets (built once per generation in the
// server's byte order, least significant byte first), and the two set-up steps that lead to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/client.h"

// The 8-byte head of every set-up answer.
struct xConnSetupPrefix {
    std::uint8_t success;      // 1 accepted, 0 refused
    std::uint8_t lengthReason; // refused: bytes of the reason text
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint16_t length; // 4-byte units that follow
};
static_assert(sizeof(xConnSetupPrefix) == 8);

// The fixed part of the set-up block; the vendor text follows, padded to 4 bytes.
struct xConnSetup {
    std::uint32_t release;
    std::uint32_t ridBase;
    std::uint32_t ridMask;
    std::uint32_t motionBufferSize;
    std::uint16_t nbytesVendor;
    std::uint16_t maxRequestSize;
    std::uint8_t numRoots;
    std::uint8_t numFormats;
    std::uint8_t imageByteOrder;
    std::uint8_t bitmapBitOrder;
    std::uint8_t bitmapScanlineUnit;
    std::uint8_t bitmapScanlinePad;
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    std::uint32_t pad;
};
static_assert(sizeof(xConnSetup) == 32);

struct xPixmapFormat {
    std::uint8_t depth;
    std::uint8_t bitsPerPixel;
    std::uint8_t scanLinePad;
    std::uint8_t pad[5];
};
static_assert(sizeof(xPixmapFormat) == 8);

// One screen; its depth records follow it.
struct xWindowRoot {
    std::uint32_t windowId;
    std::uint32_t defaultColormap;
    std::uint32_t whitePixel;
    std::uint32_t blackPixel;
    std::uint32_t currentInputMask;
    std::uint16_t pixWidth;
    std::uint16_t pixHeight;
    std::uint16_t mmWidth;
    std::uint16_t mmHeight;
    std::uint16_t minInstalledMaps;
    std::uint16_t maxInstalledMaps;
    std::uint32_t rootVisualID;
    std::uint8_t backingStore;
    std::uint8_t saveUnders;
    std::uint8_t rootDepth;
    std::uint8_t nDepths;
};
static_assert(sizeof(xWindowRoot) == 40);

// One allowed depth; its visual records follow it.
struct xDepth {
    std::uint8_t depth;
    std::uint8_t pad1;
    std::uint16_t nVisuals;
    std::uint32_t pad2;
};
static_assert(sizeof(xDepth) == 8);

struct xVisualType {
    std::uint32_t visualID;
    std::uint8_t visualClass;
    std::uint8_t bitsPerRGB;
    std::uint16_t colormapEntries;
    std::uint32_t redMask;
    std::uint32_t greenMask;
    std::uint32_t blueMask;
    std::uint32_t pad;
};
static_assert(sizeof(xVisualType) == 24);

// The set-up answer of the current generation: the prefix, the block (ConnectionBlockSize
// bytes, ServerAlloc'd; null between generations) and the offset of the first root record.
extern xConnSetupPrefix ConnectionSetupPrefix;
extern std::uint8_t *ConnectionSetupBlock;
extern int ConnectionBlockSize;
extern int ConnectionRootOffset;

// The vendor text of the block: VendorString, VendorLength bytes (string resource 290 as the
// Windows entry loads it before ServerMain runs; empty until then).
extern char VendorString[256];
extern int VendorLength;
constexpr std::uint32_t ReleaseNumber = 6;
constexpr std::uint16_t MaxRequestLength = 65535; // 4-byte units
constexpr std::uint32_t ResourceIdMask = 0x3FFFFF;

// The input devices' answers the block carries: the core pointer's motion buffer size, and the
// core keyboard's key code range (nothing written without a keyboard).
[[nodiscard]] std::uint32_t GetMotionHistorySize();
void QueryMinMaxKeyCodes(std::uint8_t *minKeyCode, std::uint8_t *maxKeyCode);

// Builds the prefix and block from ScreenInfo, the root windows and the core devices. False
// (nothing kept) when the block cannot be allocated or would not fit its length field.
[[nodiscard]] bool CreateConnectionBlock(const char *vendor, int vendorLength);
// Frees the block (null allowed).
void FreeConnectionBlock();

// The call data of ClientStateCallback: the set-up prefix and block are given when the client
// was just set up, else null.
struct NewClientInfoRec {
    ClientPtr client;
    xConnSetupPrefix *prefix;
    xConnSetup *setup;
};

// The request procedures of InitialVector. Request 1 carries the 12-byte connection prefix
// (byte order, version, authorization lengths); request 2 the same prefix followed by the
// authorization name and data.
int ProcInitialConnection(ClientPtr client);
int ProcEstablishConnection(ClientPtr client);
// Answers the set-up: refused with the reason text (the client is then closed at its next
// failure: the result is -1), or accepted with the generation's block. Returns the client's
// exception word.
int SendConnSetup(ClientPtr client, const char *reason);
