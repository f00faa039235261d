#include "core/protocol/swap_setup.h"

#include <cstring>

#include "core/screen.h"
#include "os/alloc.h"
#include "os/io.h"
#include "wire/xproto.h"

namespace {

std::uint16_t Swap16(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::uint32_t Swap32(std::uint32_t value) {
    return __builtin_bswap32(value);
}

} // namespace

void SwapConnectionPrefix(std::uint8_t *prefix) {
    wire::xproto::SetupRequest::Swap(prefix);
}

void SwapConnSetupPrefix(const xConnSetupPrefix *from, xConnSetupPrefix *to) {
    to->success = from->success;
    to->lengthReason = from->lengthReason;
    to->majorVersion = Swap16(from->majorVersion);
    to->minorVersion = Swap16(from->minorVersion);
    to->length = Swap16(from->length);
}

void WriteSwappedConnSetupPrefix(ClientPtr client, const xConnSetupPrefix *prefix) {
    xConnSetupPrefix swapped;
    SwapConnSetupPrefix(prefix, &swapped);
    (void)WriteClientOutput(client, sizeof swapped, &swapped);
}

void SwapConnSetup(const xConnSetup *from, xConnSetup *to) {
    to->release = Swap32(from->release);
    to->ridBase = Swap32(from->ridBase);
    to->ridMask = Swap32(from->ridMask);
    to->motionBufferSize = Swap32(from->motionBufferSize);
    to->nbytesVendor = Swap16(from->nbytesVendor);
    to->maxRequestSize = Swap16(from->maxRequestSize);
    to->numRoots = from->numRoots;
    to->numFormats = from->numFormats;
    to->imageByteOrder = from->imageByteOrder;
    to->bitmapBitOrder = from->bitmapBitOrder;
    to->bitmapScanlineUnit = from->bitmapScanlineUnit;
    to->bitmapScanlinePad = from->bitmapScanlinePad;
    to->minKeyCode = from->minKeyCode;
    to->maxKeyCode = from->maxKeyCode;
}

void SwapWinRoot(const xWindowRoot *from, xWindowRoot *to) {
    to->windowId = Swap32(from->windowId);
    to->defaultColormap = Swap32(from->defaultColormap);
    to->whitePixel = Swap32(from->whitePixel);
    to->blackPixel = Swap32(from->blackPixel);
    to->currentInputMask = Swap32(from->currentInputMask);
    to->pixWidth = Swap16(from->pixWidth);
    to->pixHeight = Swap16(from->pixHeight);
    to->mmWidth = Swap16(from->mmWidth);
    to->mmHeight = Swap16(from->mmHeight);
    to->minInstalledMaps = Swap16(from->minInstalledMaps);
    to->maxInstalledMaps = Swap16(from->maxInstalledMaps);
    to->rootVisualID = Swap32(from->rootVisualID);
    to->backingStore = from->backingStore;
    to->saveUnders = from->saveUnders;
    to->rootDepth = from->rootDepth;
    to->nDepths = from->nDepths;
}

void SwapVisual(const xVisualType *from, xVisualType *to) {
    to->visualID = Swap32(from->visualID);
    to->visualClass = from->visualClass;
    to->bitsPerRGB = from->bitsPerRGB;
    to->colormapEntries = Swap16(from->colormapEntries);
    to->redMask = Swap32(from->redMask);
    to->greenMask = Swap32(from->greenMask);
    to->blueMask = Swap32(from->blueMask);
}

namespace {

// Swaps one record of type T at offset (records are copied out and in: the block gives no
// alignment guarantee). False when the record would not fit.
template <typename T>
bool SwapRecord(const std::uint8_t *block, std::uint8_t *copy, std::size_t size,
                std::size_t &offset, void (*swap)(const T *, T *)) {
    if (size < sizeof(T) || offset > size - sizeof(T)) {
        return false;
    }
    T from;
    T to{};
    std::memcpy(&from, block + offset, sizeof from);
    std::memcpy(&to, copy + offset, sizeof to);
    swap(&from, &to);
    std::memcpy(copy + offset, &to, sizeof to);
    offset += sizeof(T);
    return true;
}

void SwapDepth(const xDepth *from, xDepth *to) {
    to->depth = from->depth;
    to->nVisuals = Swap16(from->nVisuals);
}

bool CopyBytes(const std::uint8_t *block, std::uint8_t *copy, std::size_t size, std::size_t &offset,
               std::size_t count) {
    if (count > size || offset > size - count) {
        return false;
    }
    std::memcpy(copy + offset, block + offset, count);
    offset += count;
    return true;
}

} // namespace

void SwapConnSetupInfo(const std::uint8_t *block, std::uint8_t *copy, std::size_t size) {
    std::size_t offset = 0;
    if (!SwapRecord<xConnSetup>(block, copy, size, offset, SwapConnSetup)) {
        return;
    }
    xConnSetup setup;
    std::memcpy(&setup, block, sizeof setup);
    std::size_t vendorBytes = (static_cast<std::size_t>(setup.nbytesVendor) + 3) & ~std::size_t{3};
    if (!CopyBytes(block, copy, size, offset, vendorBytes) ||
        !CopyBytes(block, copy, size, offset,
                   sizeof(xPixmapFormat) * static_cast<std::size_t>(ScreenInfo.numPixmapFormats))) {
        return;
    }
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        const ScreenRec *screen = ScreenInfo.screens[i];
        if (!SwapRecord<xWindowRoot>(block, copy, size, offset, SwapWinRoot)) {
            return;
        }
        for (int j = 0; j < screen->numDepths; ++j) {
            const Depth &depth = screen->allowedDepths[j];
            if (!SwapRecord<xDepth>(block, copy, size, offset, SwapDepth)) {
                return;
            }
            for (int k = 0; k < depth.numVids; ++k) {
                if (!SwapRecord<xVisualType>(block, copy, size, offset, SwapVisual)) {
                    return;
                }
            }
        }
    }
}

void WriteSwappedConnSetupInfo(ClientPtr client, int size, const std::uint8_t *block) {
    auto *copy = static_cast<std::uint8_t *>(ServerAllocZeroed(size));
    if (copy == nullptr) {
        client->noClientException = -1;
        return;
    }
    SwapConnSetupInfo(block, copy, static_cast<std::size_t>(size));
    (void)WriteClientOutput(client, size, copy);
    ServerFree(copy);
}
