#include "core/protocol/connection_setup.h"

#include <cstring>

#include "core/callback.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/swap_setup.h"
#include "core/protocol/trace.h"
#include "core/protocol/x_errors.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "extensions/appgroup.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "wire/header.h"
#include "wire/xproto.h"

xConnSetupPrefix ConnectionSetupPrefix;
std::uint8_t *ConnectionSetupBlock = nullptr;
int ConnectionBlockSize = 0;
int ConnectionRootOffset = 0;
char VendorString[256] = "";
int VendorLength = 0;

namespace {

constexpr std::uint16_t ProtocolMajorVersion = 11;
constexpr std::uint16_t ProtocolMinorVersion = 0;
// The prefix a client sends: byte order, unused, major, minor, name length, data length,
// unused.
// The set-up request waits in the request buffer behind a request header of its own: the
// header carries its length while it is read as two requests.
constexpr std::size_t ClientPrefixSize = wire::xproto::SetupRequest::kSize;
constexpr std::size_t RequestHeaderSize = wire::header::Request::kSize;

// The client's set-up prefix behind the header (server byte order once swapped).
wire::xproto::SetupRequest SetupPrefix(const std::uint8_t *request) {
    wire::xproto::SetupRequest prefix;
    std::memcpy(static_cast<void *>(&prefix), request + RequestHeaderSize, sizeof prefix);
    return prefix;
}

constexpr std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

template <typename T> void Put(std::uint8_t *block, std::size_t &offset, const T &record) {
    std::memcpy(block + offset, &record, sizeof record);
    offset += sizeof record;
}

const Visual *FindVisual(const ScreenRec *screen, VisualID id) {
    for (int i = 0; i < screen->numVisuals; ++i) {
        if (screen->visuals[i].vid == id) {
            return &screen->visuals[i];
        }
    }
    return nullptr;
}

// The masks every client selected on the root (its owner's and the others').
std::uint32_t RootInputMasks(const WindowRecord *root) {
    std::uint32_t masks = root->eventMask;
    if (root->optional != nullptr) {
        masks |= root->optional->otherEventMasks;
    }
    return masks;
}

} // namespace

bool CreateConnectionBlock(const char *vendor, int vendorLength) {
    FreeConnectionBlock();
    if (vendorLength < 0 || vendorLength > 0xFFFF) {
        return false;
    }
    xConnSetup setup{};
    setup.release = ReleaseNumber;
    setup.ridBase = 0;
    setup.ridMask = 0;
    setup.motionBufferSize = GetMotionHistorySize();
    setup.nbytesVendor = static_cast<std::uint16_t>(vendorLength);
    setup.maxRequestSize = MaxRequestLength;
    setup.numRoots = static_cast<std::uint8_t>(ScreenInfo.numScreens);
    setup.numFormats = static_cast<std::uint8_t>(ScreenInfo.numPixmapFormats);
    setup.imageByteOrder = static_cast<std::uint8_t>(ScreenInfo.imageByteOrder);
    setup.bitmapBitOrder = static_cast<std::uint8_t>(ScreenInfo.bitmapBitOrder);
    setup.bitmapScanlineUnit = static_cast<std::uint8_t>(ScreenInfo.bitmapScanlineUnit);
    setup.bitmapScanlinePad = static_cast<std::uint8_t>(ScreenInfo.bitmapScanlinePad);
    // Without a keyboard the range stays the whole range the protocol allows.
    std::uint8_t minKeyCode = 8;
    std::uint8_t maxKeyCode = 255;
    QueryMinMaxKeyCodes(&minKeyCode, &maxKeyCode);
    setup.minKeyCode = minKeyCode;
    setup.maxKeyCode = maxKeyCode;

    std::size_t size =
        sizeof setup + Pad4(static_cast<std::size_t>(vendorLength)) +
        sizeof(xPixmapFormat) * static_cast<std::size_t>(ScreenInfo.numPixmapFormats);
    std::size_t rootOffset = size;
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        const ScreenRec *screen = ScreenInfo.screens[i];
        size += sizeof(xWindowRoot);
        for (int j = 0; j < screen->numDepths; ++j) {
            size += sizeof(xDepth) + sizeof(xVisualType) *
                                         static_cast<std::size_t>(screen->allowedDepths[j].numVids);
        }
    }
    // The prefix counts the block in 4-byte units in 16 bits.
    if (size / 4 > 0xFFFF) {
        return false;
    }
    auto *block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(size)));
    if (block == nullptr) {
        return false;
    }

    std::size_t offset = 0;
    Put(block, offset, setup);
    if (vendorLength > 0) {
        std::memcpy(block + offset, vendor, static_cast<std::size_t>(vendorLength));
    }
    offset += Pad4(static_cast<std::size_t>(vendorLength));
    for (int i = 0; i < ScreenInfo.numPixmapFormats; ++i) {
        xPixmapFormat format{};
        format.depth = ScreenInfo.formats[i].depth;
        format.bitsPerPixel = ScreenInfo.formats[i].bitsPerPixel;
        format.scanLinePad = ScreenInfo.formats[i].scanlinePad;
        Put(block, offset, format);
    }
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        const ScreenRec *screen = ScreenInfo.screens[i];
        xWindowRoot root{};
        root.windowId = RootWindowTable[i] != nullptr ? RootWindowTable[i]->drawable.id : 0;
        root.defaultColormap = screen->defaultColormap;
        root.whitePixel = screen->whitePixel;
        root.blackPixel = screen->blackPixel;
        root.currentInputMask = 0;
        root.pixWidth = static_cast<std::uint16_t>(screen->width);
        root.pixHeight = static_cast<std::uint16_t>(screen->height);
        root.mmWidth = static_cast<std::uint16_t>(screen->mmWidth);
        root.mmHeight = static_cast<std::uint16_t>(screen->mmHeight);
        root.minInstalledMaps = static_cast<std::uint16_t>(screen->minInstalledCmaps);
        root.maxInstalledMaps = static_cast<std::uint16_t>(screen->maxInstalledCmaps);
        root.rootVisualID = screen->rootVisual;
        root.backingStore = screen->backingStoreSupport;
        // The emulation through backing store counts as support.
        root.saveUnders = screen->saveUnderSupport != NotUseful ? 1 : 0;
        root.rootDepth = screen->rootDepth;
        root.nDepths = static_cast<std::uint8_t>(screen->numDepths);
        Put(block, offset, root);
        for (int j = 0; j < screen->numDepths; ++j) {
            const Depth &depth = screen->allowedDepths[j];
            xDepth record{};
            record.depth = depth.depth;
            record.nVisuals = static_cast<std::uint16_t>(depth.numVids);
            Put(block, offset, record);
            for (int k = 0; k < depth.numVids; ++k) {
                xVisualType visual{};
                visual.visualID = depth.vids[k];
                if (const Visual *v = FindVisual(screen, depth.vids[k]); v != nullptr) {
                    visual.visualClass = static_cast<std::uint8_t>(v->visualClass);
                    visual.bitsPerRGB = static_cast<std::uint8_t>(v->bitsPerRGBValue);
                    visual.colormapEntries = static_cast<std::uint16_t>(v->ColormapEntries);
                    visual.redMask = v->redMask;
                    visual.greenMask = v->greenMask;
                    visual.blueMask = v->blueMask;
                }
                Put(block, offset, visual);
            }
        }
    }

    ConnectionSetupBlock = block;
    ConnectionBlockSize = static_cast<int>(size);
    ConnectionRootOffset = static_cast<int>(rootOffset);
    ConnectionSetupPrefix.success = 1;
    ConnectionSetupPrefix.lengthReason = 0;
    ConnectionSetupPrefix.majorVersion = ProtocolMajorVersion;
    ConnectionSetupPrefix.minorVersion = ProtocolMinorVersion;
    ConnectionSetupPrefix.length = static_cast<std::uint16_t>(size / 4);
    return true;
}

void FreeConnectionBlock() {
    ServerFree(ConnectionSetupBlock);
    ConnectionSetupBlock = nullptr;
    ConnectionBlockSize = 0;
    ConnectionRootOffset = 0;
}

int ProcInitialConnection(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    std::uint8_t *prefix = request + RequestHeaderSize;
    if (static_cast<std::size_t>(client->req_len) * 4 < RequestHeaderSize + ClientPrefixSize) {
        client->noClientException = -1;
        return -1;
    }
    switch (SetupPrefix(request).byte_order) {
    case 'l':
        break;
    case 'B':
        client->swapped = true;
        wire::xproto::SetupRequest::Swap(prefix);
        break;
    default:
        client->noClientException = -1;
        return -1;
    }
    const auto fields = SetupPrefix(request);
    std::size_t nameLength = fields.authorization_protocol_name_len;
    std::size_t dataLength = fields.authorization_protocol_data_len;
    // At most 4 + 16384 + 16384 units: the length field holds it.
    auto units = static_cast<std::uint16_t>((RequestHeaderSize + ClientPrefixSize) / 4 +
                                            Pad4(nameLength) / 4 + Pad4(dataLength) / 4);
    // The header now holds the whole set-up request: read again, as request 2.
    auto header = wire::header::Request::Read(request);
    header.major_opcode = 2;
    header.length = units;
    if (client->swapped) {
        wire::header::Request::Swap(&header);
    }
    std::memcpy(request, &header, sizeof header);
    RewindCurrentRequest(client);
    return client->noClientException;
}

int ProcEstablishConnection(ClientPtr client) {
    const std::uint8_t *prefix = client->requestBuffer + RequestHeaderSize;
    const auto fields = SetupPrefix(client->requestBuffer);
    std::uint16_t majorVersion = fields.protocol_major_version;
    std::uint16_t minorVersion = fields.protocol_minor_version;
    std::size_t nameLength = fields.authorization_protocol_name_len;
    std::size_t dataLength = fields.authorization_protocol_data_len;
    const char *reason = nullptr;
    if (static_cast<std::size_t>(client->req_len) * 4 <
        RequestHeaderSize + ClientPrefixSize + Pad4(nameLength) + Pad4(dataLength)) {
        reason = "Authorization data is too short";
    } else if (majorVersion != ProtocolMajorVersion || minorVersion != ProtocolMinorVersion) {
        reason = "Protocol version mismatch";
    } else {
        const char *name = reinterpret_cast<const char *>(prefix + ClientPrefixSize);
        const char *data = name + Pad4(nameLength);
        reason = AuthorizeNewClient(client, static_cast<unsigned>(nameLength), name,
                                    static_cast<unsigned>(dataLength), data);
    }
    return SendConnSetup(client, reason);
}

namespace {

// The client's set-up request as it arrived, length in the server's byte order, with the
// authorization data blanked: the trace never holds a secret.
void TraceSetupRequest(ClientPtr client) {
    std::size_t size = static_cast<std::size_t>(client->req_len) * 4;
    auto *copy = static_cast<std::uint8_t *>(ServerAlloc(static_cast<long>(size)));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, client->requestBuffer, size);
    auto header = wire::header::Request::Read(copy);
    header.length = static_cast<std::uint16_t>(size / 4);
    std::memcpy(copy, &header, sizeof header);
    std::size_t nameLength = SetupPrefix(copy).authorization_protocol_name_len;
    std::size_t dataStart = RequestHeaderSize + ClientPrefixSize + Pad4(nameLength);
    if (dataStart < size) {
        std::memset(copy + dataStart, 0, size - dataStart);
    }
    TraceRecord(client, static_cast<int>(size), copy, TraceSetupRequestRecord);
    ServerFree(copy);
}

} // namespace

int SendConnSetup(ClientPtr client, const char *reason) {
    if (traceMode != 0) {
        TraceSetupRequest(client);
    }
    if (reason != nullptr) {
        std::size_t length = std::strlen(reason);
        if (length > 255) {
            length = 255;
        }
        xConnSetupPrefix refusal{};
        refusal.success = 0;
        refusal.lengthReason = static_cast<std::uint8_t>(length);
        refusal.majorVersion = ProtocolMajorVersion;
        refusal.minorVersion = ProtocolMinorVersion;
        refusal.length = static_cast<std::uint16_t>((length + 3) / 4);
        if (traceMode != 0) {
            TraceRecord(client, sizeof refusal, &refusal, TraceRefusedSetupRecord);
            TraceRecord(client, static_cast<int>(length), reason, TraceRefusedSetupRecord);
        }
        if (client->swapped) {
            WriteSwappedConnSetupPrefix(client, &refusal);
        } else {
            (void)WriteUntracedOutput(client, sizeof refusal, &refusal);
        }
        (void)WriteUntracedOutput(client, static_cast<int>(length), reason);
        client->noClientException = -1;
        return -1;
    }

    ++RunningClientCount;
    client->requestVector = client->swapped ? SwappedProcVector : ProcVector;
    client->sequence = 0;
    xConnSetupPrefix *prefix = &ConnectionSetupPrefix;
    std::uint8_t *block = ConnectionSetupBlock;
    int numScreens = ScreenInfo.numScreens;
    AppGroupConnectionInfo(client, &prefix, &block, &numScreens);
    int blockSize = static_cast<int>(prefix->length) * 4;

    // Patch this client's values into the block.
    xConnSetup setup;
    std::memcpy(&setup, block, sizeof setup);
    setup.ridBase = client->clientAsMask;
    setup.ridMask = ResourceIdMask;
    std::memcpy(block, &setup, sizeof setup);
    std::size_t offset = static_cast<std::size_t>(ConnectionRootOffset);
    for (int i = 0; i < numScreens && i < ScreenInfo.numScreens; ++i) {
        xWindowRoot root;
        std::memcpy(&root, block + offset, sizeof root);
        root.currentInputMask =
            RootWindowTable[i] != nullptr ? RootInputMasks(RootWindowTable[i]) : 0;
        std::memcpy(block + offset, &root, sizeof root);
        offset += sizeof root;
        for (int j = 0; j < root.nDepths; ++j) {
            xDepth depth;
            std::memcpy(&depth, block + offset, sizeof depth);
            offset += sizeof depth + sizeof(xVisualType) * depth.nVisuals;
        }
    }

    if (traceMode != 0) {
        TraceRecord(client, sizeof *prefix, prefix, TraceAcceptedSetupRecord);
        TraceRecord(client, blockSize, block, TraceAcceptedSetupRecord);
    }
    if (client->swapped) {
        WriteSwappedConnSetupPrefix(client, prefix);
        WriteSwappedConnSetupInfo(client, blockSize, block);
    } else {
        (void)WriteUntracedOutput(client, sizeof *prefix, prefix);
        (void)WriteUntracedOutput(client, blockSize, block);
    }
    client->clientState = ClientStateRunning;
    if (ClientStateCallback != nullptr) {
        NewClientInfoRec info{client, prefix, reinterpret_cast<xConnSetup *>(block)};
        CallCallbacks(&ClientStateCallback, &info);
    }
    return client->noClientException;
}
