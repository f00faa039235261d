// The compact drawing and image requests: cache indexes and short numbers are read through one
// bounded reader, the core request is rebuilt in host order and its core handler runs on it,
// exactly as for a direct client. LbxGetImage compresses the core image with the proxy's
// bitmap method when that pays.
#include "lbx/compact.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/gc/image_requests.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_codes.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/screen.h"
#include "lbx/fax.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"

using namespace lbx_protocol;

namespace {

constexpr int XYBitmap = 0;
constexpr int XYPixmap = 1;
constexpr int ZPixmap = 2;
constexpr int LSBFirst = 0;

#pragma pack(push, 1)
// The core requests built (host order).
struct xPolyHeader {
    std::uint8_t reqType;
    std::uint8_t coordMode;
    std::uint16_t length;
    std::uint32_t drawable;
    std::uint32_t gc;
};
static_assert(sizeof(xPolyHeader) == 12);

struct xFillPolyHeader {
    std::uint8_t reqType;
    std::uint8_t pad;
    std::uint16_t length;
    std::uint32_t drawable;
    std::uint32_t gc;
    std::uint8_t shape;
    std::uint8_t coordMode;
    std::uint16_t pad1;
};
static_assert(sizeof(xFillPolyHeader) == 16);

struct xCopyAreaReq {
    std::uint8_t reqType;
    std::uint8_t pad;
    std::uint16_t length;
    std::uint32_t srcDrawable;
    std::uint32_t dstDrawable;
    std::uint32_t gc;
    std::int16_t srcX;
    std::int16_t srcY;
    std::int16_t dstX;
    std::int16_t dstY;
    std::uint16_t width;
    std::uint16_t height;
};
static_assert(sizeof(xCopyAreaReq) == 28);

struct xCopyPlaneReq {
    xCopyAreaReq area;
    std::uint32_t bitPlane;
};
static_assert(sizeof(xCopyPlaneReq) == 32);

// PolyText and ImageText: the items or the string follow.
struct xTextHeader {
    std::uint8_t reqType;
    std::uint8_t nChars; // ImageText; 0 for PolyText
    std::uint16_t length;
    std::uint32_t drawable;
    std::uint32_t gc;
    std::int16_t x;
    std::int16_t y;
};
static_assert(sizeof(xTextHeader) == 16);

struct xPutImageHeader {
    std::uint8_t reqType;
    std::uint8_t format;
    std::uint16_t length;
    std::uint32_t drawable;
    std::uint32_t gc;
    std::uint16_t width;
    std::uint16_t height;
    std::int16_t dstX;
    std::int16_t dstY;
    std::uint8_t leftPad;
    std::uint8_t depth;
    std::uint16_t pad;
};
static_assert(sizeof(xPutImageHeader) == 24);
#pragma pack(pop)

// A compact request: its fixed part T, the proxy client's state and the reader over the bytes
// after T. status is Success, or the error the handler answers.
template <typename T> struct CompactRequest {
    T fixed{};
    LbxClient *lbxClient = nullptr;
    LbxCompactReader reader{nullptr, 0};
    int status = Success;
};

template <typename T> CompactRequest<T> ReadCompactRequest(ClientPtr client) {
    CompactRequest<T> request;
    if (!ReadLbxRequest(client, &request.fixed)) {
        request.status = BadLength;
        return request;
    }
    request.lbxClient = LbxClientOf(client);
    if (request.lbxClient == nullptr) {
        request.status = LbxBadClient();
        return request;
    }
    request.reader = {LbxRequestTail<T>(client),
                      static_cast<std::size_t>(LbxRequestTailBytes<T>(client))};
    return request;
}

// Runs the core handler of request[0] on the rebuilt request (bytes a multiple of 4), then
// gives the client its own request back.
int RunCoreRequest(ClientPtr client, std::uint8_t *request, std::uint64_t bytes) {
    const std::uint64_t units = bytes / 4;
    auto header = wire::header::Request::Read(request);
    header.length = static_cast<std::uint16_t>(units <= 0xFFFF ? units : 0);
    std::memcpy(request, &header, sizeof header);
    std::uint8_t *savedBuffer = client->requestBuffer;
    const std::uint32_t savedLength = client->req_len;
    client->requestBuffer = request;
    client->req_len = static_cast<std::uint32_t>(units);
    const int result = ProcVector[request[0]](client);
    client->requestBuffer = savedBuffer;
    client->req_len = savedLength;
    return result;
}

void PutInt16(std::uint8_t *out, int value) {
    const auto field = static_cast<std::int16_t>(value);
    std::memcpy(out, &field, sizeof field);
}

// One cache slot: the explicit id entered at the front, or the cached id moved to the front.
bool DecodeCacheEntry(XID *cache, int index, LbxCompactReader &reader, XID *id) {
    if (index == LbxExplicitCacheIndex) {
        const XID explicitId = reader.Card32();
        if (!reader.ok) {
            return false;
        }
        std::memmove(cache + 1, cache, (LbxResourceCacheSize - 1) * sizeof(XID));
        cache[0] = explicitId;
    } else {
        const XID cached = cache[index];
        std::memmove(cache + 1, cache, static_cast<std::size_t>(index) * sizeof(XID));
        cache[0] = cached;
    }
    *id = cache[0];
    return true;
}

// Compact elements after the ids, less the pad count at the end; false when the pad count
// exceeds what is left.
bool DropPad(LbxCompactReader &reader, std::uint8_t padBytes) {
    if (padBytes > reader.left) {
        return false;
    }
    reader.left -= padBytes;
    return true;
}

// Expands the elements behind a core header of headerBytes (filled by fill) and runs it.
template <typename Fill>
int ExpandAndRun(ClientPtr client, LbxCompactReader &reader, std::size_t headerBytes,
                 LbxElementDecoder decode, Fill fill) {
    // No compact element is less than half its core size.
    const std::uint64_t capacity = std::uint64_t{reader.left} * 2;
    const std::uint64_t blockBytes = headerBytes + capacity + 4;
    if (blockBytes > static_cast<std::uint64_t>(MaximumRequestBytes) * 2) {
        return BadLength;
    }
    auto *block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(blockBytes)));
    if (block == nullptr) {
        return BadAlloc;
    }
    const long written = decode(reader, block + headerBytes, static_cast<std::size_t>(capacity));
    if (written < 0) {
        ServerFree(block);
        return BadLength;
    }
    fill(block);
    const int result = RunCoreRequest(
        client, block, (headerBytes + static_cast<std::uint64_t>(written) + 3) & ~3ULL);
    ServerFree(block);
    return result;
}

// A poly request rebuilt for the core: its drawable and GC from the cache byte, its pad
// dropped, then its points decoded behind the core header that name fills in.
template <typename Req, typename Header, typename Name>
int RebuildPoly(ClientPtr client, LbxElementDecoder decode, Name name) {
    auto [request, lbxClient, reader, status] = ReadCompactRequest<Req>(client);
    if (status != Success) {
        return status;
    }
    XID drawable = 0;
    XID gc = 0;
    if (!LbxCompactDecodeCache(lbxClient, request.cacheEnts, reader, &drawable, &gc) ||
        !DropPad(reader, request.padBytes)) {
        return BadLength;
    }
    return ExpandAndRun(client, reader, sizeof(Header), decode,
                        [&, &fixed = request](std::uint8_t *block) {
                            Header header{};
                            name(fixed, header);
                            header.drawable = drawable;
                            header.gc = gc;
                            header.coordMode = CoordModePrevious;
                            std::memcpy(block, &header, sizeof header);
                        });
}

int LbxRebuildPolyRequest(ClientPtr client, std::uint8_t coreOpcode, LbxElementDecoder decode) {
    return RebuildPoly<xLbxPolyPointReq, xPolyHeader>(
        client, decode, [coreOpcode](const xLbxPolyPointReq &, xPolyHeader &header) {
            header.reqType = coreOpcode;
        });
}

int LbxRebuildFillPoly(ClientPtr client) {
    return RebuildPoly<xLbxFillPolyReq, xFillPolyHeader>(
        client, LbxExpandPoints, [](const xLbxFillPolyReq &request, xFillPolyHeader &header) {
            header.reqType = X_FillPoly;
            header.shape = request.shape;
        });
}

// The source, destination and GC of a copy, then its four positions and two sizes.
bool DecodeCopy(LbxClient *lbxClient, std::uint8_t srcCache, std::uint8_t cacheEnts,
                LbxCompactReader &reader, xCopyAreaReq *core) {
    XID source = 0;
    XID destination = 0;
    XID gc = 0;
    if (!DecodeCacheEntry(lbxClient->drawableCache, srcCache & 0x0F, reader, &source) ||
        !LbxCompactDecodeCache(lbxClient, cacheEnts, reader, &destination, &gc)) {
        return false;
    }
    core->srcDrawable = source;
    core->dstDrawable = destination;
    core->gc = gc;
    core->srcX = static_cast<std::int16_t>(reader.Position());
    core->srcY = static_cast<std::int16_t>(reader.Position());
    core->dstX = static_cast<std::int16_t>(reader.Position());
    core->dstY = static_cast<std::int16_t>(reader.Position());
    core->width = static_cast<std::uint16_t>(reader.Size());
    core->height = static_cast<std::uint16_t>(reader.Size());
    return reader.ok;
}

int ProcLbxCopyArea(ClientPtr client) {
    auto [request, lbxClient, reader, status] = ReadCompactRequest<xLbxCopyAreaReq>(client);
    if (status != Success) {
        return status;
    }
    xCopyAreaReq core{};
    if (!DecodeCopy(lbxClient, request.srcCache, request.cacheEnts, reader, &core)) {
        return BadLength;
    }
    core.reqType = X_CopyArea;
    return RunCoreRequest(client, reinterpret_cast<std::uint8_t *>(&core), sizeof core);
}

int ProcLbxCopyPlane(ClientPtr client) {
    auto [request, lbxClient, reader, status] = ReadCompactRequest<xLbxCopyPlaneReq>(client);
    if (status != Success) {
        return status;
    }
    xCopyPlaneReq core{};
    if (!DecodeCopy(lbxClient, request.srcCache, request.cacheEnts, reader, &core.area)) {
        return BadLength;
    }
    core.area.reqType = X_CopyPlane;
    core.bitPlane = request.bitPlane;
    return RunCoreRequest(client, reinterpret_cast<std::uint8_t *>(&core), sizeof core);
}

// The client's text scratch buffer with room for bytes; null when it cannot grow.
std::uint8_t *TextScratch(LbxClient *lbxClient, std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(lbxClient->textScratchSize)) {
        if (bytes > static_cast<std::uint64_t>(MaximumRequestBytes)) {
            return nullptr;
        }
        auto *grown = static_cast<std::uint8_t *>(
            ServerRealloc(lbxClient->textScratch, static_cast<long>(bytes)));
        if (grown == nullptr) {
            return nullptr;
        }
        lbxClient->textScratch = grown;
        lbxClient->textScratchSize = static_cast<int>(bytes);
    }
    return lbxClient->textScratch;
}

// The core header of a compact text request: the opcode, the drawable and GC of its cache byte
// and its position. False when the reader ran short.
bool DecodeTextHeader(LbxClient *lbxClient, std::uint8_t cacheEnts, LbxCompactReader &reader,
                      std::uint8_t coreOpcode, xTextHeader *header) {
    XID drawable = 0;
    XID gc = 0;
    if (!LbxCompactDecodeCache(lbxClient, cacheEnts, reader, &drawable, &gc)) {
        return false;
    }
    header->reqType = coreOpcode;
    header->drawable = drawable;
    header->gc = gc;
    header->x = static_cast<std::int16_t>(reader.Position());
    header->y = static_cast<std::int16_t>(reader.Position());
    return reader.ok;
}

int ProcLbxPolyText(ClientPtr client, std::uint8_t coreOpcode) {
    auto [request, lbxClient, reader, status] = ReadCompactRequest<xLbxPolyTextReq>(client);
    if (status != Success) {
        return status;
    }
    xTextHeader header{};
    if (!DecodeTextHeader(lbxClient, request.cacheEnts, reader, coreOpcode, &header)) {
        return BadLength;
    }
    // Whole units of the items; the rest is the compact request's own padding.
    const std::uint64_t bytes = (sizeof header + std::uint64_t{reader.left}) & ~3ULL;
    std::uint8_t *scratch = TextScratch(lbxClient, bytes);
    if (scratch == nullptr) {
        return BadAlloc;
    }
    std::memcpy(scratch, &header, sizeof header);
    std::memcpy(scratch + sizeof header, reader.data, bytes - sizeof header);
    return RunCoreRequest(client, scratch, bytes);
}

int ProcLbxImageText(ClientPtr client, std::uint8_t coreOpcode, int charBytes) {
    auto [request, lbxClient, reader, status] = ReadCompactRequest<xLbxImageTextReq>(client);
    if (status != Success) {
        return status;
    }
    xTextHeader header{};
    if (!DecodeTextHeader(lbxClient, request.cacheEnts, reader, coreOpcode, &header)) {
        return BadLength;
    }
    const std::uint64_t stringBytes = std::uint64_t{request.nChars} * charBytes;
    if (stringBytes > reader.left) {
        return BadLength;
    }
    // The core request is exactly the string's length, rounded up with zeros.
    const std::uint64_t bytes = (sizeof header + stringBytes + 3) & ~3ULL;
    std::uint8_t *scratch = TextScratch(lbxClient, bytes);
    if (scratch == nullptr) {
        return BadAlloc;
    }
    header.nChars = request.nChars;
    std::memset(scratch, 0, bytes);
    std::memcpy(scratch, &header, sizeof header);
    std::memcpy(scratch + sizeof header, reader.data, stringBytes);
    return RunCoreRequest(client, scratch, bytes);
}

// Whether a depth-1 ZPixmap is stored at one bit per pixel.
bool DepthOneIsBitmap() {
    for (int i = 0; i < ScreenInfo.numPixmapFormats; ++i) {
        if (ScreenInfo.formats[i].depth == 1) {
            return ScreenInfo.formats[i].bitsPerPixel == 1;
        }
    }
    return true;
}

// The bitmap method the proxy negotiated with this opcode, or null.
const LbxBitmapCompMethod *NegotiatedBitmapMethod(const LbxProxy *proxy, int opcode) {
    for (int i = 0; i < proxy->numBitmapCompMethods; ++i) {
        const int index = proxy->bitmapCompMethods[i];
        if (index < LbxNumBitmapMethods && LbxBitmapMethods[index].methodOpcode == opcode) {
            return &LbxBitmapMethods[index];
        }
    }
    return nullptr;
}

// Swaps the explicit ids of a cache byte at data (within available bytes) for a client of the
// other byte order; false when they are not all there.
bool SwapExplicitIds(std::uint8_t *data, std::size_t available, std::uint8_t cacheByte) {
    std::size_t offset = 0;
    for (const int index : {cacheByte & 0x0F, cacheByte >> 4}) {
        if (index != LbxExplicitCacheIndex) {
            continue;
        }
        if (offset + 4 > available) {
            return false;
        }
        SwapCard32At(data, offset);
        offset += 4;
    }
    return true;
}

int ProcLbxPutImage(ClientPtr client) {
    auto [request, lbxClient, reader, status] = ReadCompactRequest<xLbxPutImageReq>(client);
    if (status != Success) {
        return status;
    }
    const std::uint8_t first = reader.Byte();
    int format = 0;
    int depth = 0;
    int leftPad = 0;
    if ((first & LbxPutImagePackedFormat) != 0) {
        format = (first >> 5) & 3;
        depth = ((first >> 2) & 7) + 1;
    } else {
        depth = ((first >> 2) & 31) + 1;
        const std::uint8_t second = reader.Byte();
        format = (second >> 5) & 3;
        leftPad = second & 31;
    }
    xPutImageHeader header{};
    header.width = static_cast<std::uint16_t>(reader.Size());
    header.height = static_cast<std::uint16_t>(reader.Size());
    header.dstX = static_cast<std::int16_t>(reader.Position());
    header.dstY = static_cast<std::int16_t>(reader.Position());
    if (!reader.ok) {
        return BadLength;
    }
    if (client->swapped &&
        !SwapExplicitIds(const_cast<std::uint8_t *>(reader.data), reader.left, request.cacheEnts)) {
        return BadLength;
    }
    XID drawable = 0;
    XID gc = 0;
    if (!LbxCompactDecodeCache(lbxClient, request.cacheEnts, reader, &drawable, &gc)) {
        return BadLength;
    }
    if (format != XYBitmap && format != XYPixmap && format != ZPixmap) {
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }

    const bool bitmapRows = format != ZPixmap || (depth == 1 && DepthOneIsBitmap());
    const std::uint64_t planeRowBytes =
        bitmapRows ? (std::uint64_t{static_cast<unsigned>(leftPad)} + header.width + 31) / 32 * 4
                   : ZPixmapRowBytes(header.width, depth);
    const std::uint64_t planes = format == XYPixmap ? static_cast<std::uint64_t>(depth) : 1;
    const std::uint64_t imageBytes = planeRowBytes * header.height * planes;
    if (imageBytes > static_cast<std::uint64_t>(MaximumRequestBytes)) {
        return BadLength;
    }
    const LbxBitmapCompMethod *method = nullptr;
    if (request.compressionMethod != 0) {
        method = bitmapRows ? NegotiatedBitmapMethod(lbxClient->proxy, request.compressionMethod)
                            : nullptr;
        if (method == nullptr) {
            client->errorValue = request.compressionMethod;
            return BadValue;
        }
    } else if (imageBytes > reader.left) {
        return BadLength;
    }

    const std::uint64_t coreBytes = sizeof header + ((imageBytes + 3) & ~3ULL);
    auto *block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(coreBytes)));
    if (block == nullptr) {
        return BadAlloc;
    }
    std::uint8_t *image = block + sizeof header;
    if (method == nullptr) {
        std::memcpy(image, reader.data, imageBytes);
    } else if (imageBytes > 0 &&
               method->decompress({reader.data, reader.left}, {image, imageBytes},
                                  leftPad + header.width, static_cast<int>(planeRowBytes),
                                  ScreenInfo.bitmapBitOrder == LSBFirst) == 0) {
        // Coded data that does not decode draws nothing.
        ServerFree(block);
        client->errorValue = request.compressionMethod;
        return BadValue;
    }
    header.reqType = X_PutImage;
    header.format = static_cast<std::uint8_t>(format);
    header.drawable = drawable;
    header.gc = gc;
    header.leftPad = static_cast<std::uint8_t>(leftPad);
    header.depth = static_cast<std::uint8_t>(depth);
    std::memcpy(block, &header, sizeof header);
    const int result = RunCoreRequest(client, block, coreBytes);
    ServerFree(block);
    return result;
}

int ProcLbxGetImage(ClientPtr client) {
    xLbxGetImageReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != sizeof request / 4) {
        return BadLength;
    }
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return LbxBadClient();
    }
    std::uint8_t *block = nullptr;
    std::uint64_t blockBytes = 0;
    const int status =
        DoGetImage(client, request.format, request.drawable, request.x, request.y, request.width,
                   request.height, request.planeMask, &block, &blockBytes);
    if (status != Success) {
        return status;
    }
    const std::uint64_t imageBytes = blockBytes - 32;
    std::uint8_t *image = block + 32;
    xLbxGetImageReply reply{};
    reply.type = 1;
    reply.depth = block[1];
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.xLength = static_cast<std::uint32_t>((imageBytes + 3) / 4);
    reply.length = reply.xLength;
    std::memcpy(&reply.visual, block + 8, sizeof reply.visual);

    // Bitmap rows (XYPixmap planes, or a depth-1 ZPixmap) go through the first method.
    std::uint8_t *coded = nullptr;
    long codedBytes = 0;
    LbxProxy *proxy = lbxClient->proxy;
    const bool bitmapRows = request.format == XYPixmap || (reply.depth == 1 && DepthOneIsBitmap());
    if (bitmapRows && proxy->numBitmapCompMethods > 0 && imageBytes > 0 && request.width > 0 &&
        proxy->bitmapCompMethods[0] < LbxNumBitmapMethods) {
        const LbxBitmapCompMethod &method = LbxBitmapMethods[proxy->bitmapCompMethods[0]];
        coded = static_cast<std::uint8_t *>(ServerAlloc(static_cast<long>(32 + imageBytes + 4)));
        if (coded != nullptr &&
            method.compress({image, imageBytes}, {coded + 32, imageBytes}, request.width,
                            (request.width + 31) / 32 * 4, ScreenInfo.bitmapBitOrder == LSBFirst,
                            &codedBytes) == LbxFaxEncodeDone) {
            reply.compressionMethod = static_cast<std::uint8_t>(method.methodOpcode);
            reply.length = static_cast<std::uint32_t>((codedBytes + 3) / 4);
        } else {
            ServerFree(coded);
            coded = nullptr;
        }
    }
    const std::uint32_t length = reply.length;
    const std::uint32_t xLength = reply.xLength;
    if (client->swapped) {
        reply.sequenceNumber = ByteSwap16(reply.sequenceNumber);
        reply.length = ByteSwap32(reply.length);
        reply.xLength = ByteSwap32(reply.xLength);
        reply.visual = ByteSwap32(reply.visual);
    }
    if (coded == nullptr) {
        std::memcpy(block, &reply, sizeof reply);
        (void)WriteClientOutput(client, static_cast<int>(blockBytes), block);
        ServerFree(block);
        return client->noClientException;
    }
    ServerFree(block);
    std::memcpy(coded, &reply, sizeof reply);
    const int total = 32 + static_cast<int>(codedBytes);
    // Well-compressed images bypass the stream compression, which would gain nothing on them.
    if (std::uint64_t{length} * 4 <= xLength && proxy->compHandle != nullptr &&
        client->osPrivate != nullptr) {
        (void)LbxQueueClientOutput(client, client->osPrivate, coded, total, true);
    } else {
        (void)WriteClientOutput(client, total, coded);
    }
    ServerFree(coded);
    return client->noClientException;
}

} // namespace

std::uint8_t LbxCompactReader::Byte() {
    if (left == 0) {
        ok = false;
        return 0;
    }
    --left;
    return *data++;
}

std::uint32_t LbxCompactReader::Card32() {
    if (left < 4) {
        ok = false;
        left = 0;
        return 0;
    }
    std::uint32_t value;
    std::memcpy(&value, data, sizeof value);
    data += 4;
    left -= 4;
    return value;
}

int LbxCompactReader::Position() {
    const int first = Byte();
    if (first < 240) {
        return first;
    }
    const int value = ((first & 0x0F) << 8) | Byte();
    return value < 3584 ? value + 240 : value - 4096;
}

int LbxCompactReader::Size() {
    const int first = Byte();
    if (first < 240) {
        return first;
    }
    return (((first & 0x0F) << 8) | Byte()) + 240;
}

int LbxCompactReader::Delta() {
    const int first = Byte();
    if (first < 0x80 || first > 0x8F) {
        return static_cast<std::int8_t>(first);
    }
    const int value = ((first & 0x0F) << 8) | Byte();
    return (value & 0x800) != 0 ? value - 4208 : value + 128;
}

int LbxCompactReader::Angle() {
    const int a = static_cast<std::int8_t>(Byte());
    if (a >= 90 && a <= 109) {
        return (a - 90) * 320;
    }
    if (a >= 110) {
        return (a - 103) * 960;
    }
    if (a >= -110 && a <= -91) {
        return (a + 90) * 320;
    }
    if (a <= -111) {
        return (a + 104) * 960;
    }
    return static_cast<std::int16_t>((a * 256) | Byte());
}

bool LbxCompactDecodeCache(LbxClient *lbxClient, std::uint8_t cacheByte, LbxCompactReader &reader,
                           XID *drawable, XID *gc) {
    return DecodeCacheEntry(lbxClient->drawableCache, cacheByte & 0x0F, reader, drawable) &&
           DecodeCacheEntry(lbxClient->gcCache, cacheByte >> 4, reader, gc);
}

namespace {

// Reads shapes of fieldCount core fields each until the reader is empty: readShape decodes one
// shape into its fields, which go out as 16-bit values.
template <std::size_t fieldCount, typename ReadShape>
long ExpandShapes(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity,
                  ReadShape readShape) {
    std::size_t written = 0;
    while (reader.left > 0) {
        std::array<int, fieldCount> fields{};
        readShape(fields);
        if (!reader.ok || written + fieldCount * 2 > capacity) {
            return -1;
        }
        for (std::size_t i = 0; i < fieldCount; ++i) {
            PutInt16(out + written + i * 2, fields[i]);
        }
        written += fieldCount * 2;
    }
    return static_cast<long>(written);
}

// The x, y, width and height of a rectangle or an arc, x and y relative to the previous one's.
template <std::size_t fieldCount>
void ReadBox(LbxCompactReader &reader, int &x, int &y, std::array<int, fieldCount> &fields) {
    x = static_cast<std::int16_t>(x + reader.Delta());
    y = static_cast<std::int16_t>(y + reader.Delta());
    fields[0] = x;
    fields[1] = y;
    fields[2] = reader.Size();
    fields[3] = reader.Size();
}

} // namespace

long LbxExpandPoints(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity) {
    return ExpandShapes<2>(reader, out, capacity, [&](std::array<int, 2> &point) {
        point[0] = reader.Delta();
        point[1] = reader.Delta();
    });
}

long LbxExpandSegments(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity) {
    int x1 = 0;
    int y1 = 0;
    return ExpandShapes<4>(reader, out, capacity, [&](std::array<int, 4> &segment) {
        x1 += reader.Delta();
        y1 += reader.Delta();
        segment[0] = x1;
        segment[1] = y1;
        segment[2] = x1 + reader.Delta();
        segment[3] = y1 + reader.Delta();
        // Coordinates are 16-bit: keep the running origin in that range.
        x1 = static_cast<std::int16_t>(x1);
        y1 = static_cast<std::int16_t>(y1);
    });
}

long LbxExpandRectangles(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity) {
    int x = 0;
    int y = 0;
    return ExpandShapes<4>(reader, out, capacity, [&](std::array<int, 4> &rectangle) {
        ReadBox(reader, x, y, rectangle);
    });
}

long LbxExpandArcs(LbxCompactReader &reader, std::uint8_t *out, std::size_t capacity) {
    int x = 0;
    int y = 0;
    return ExpandShapes<6>(reader, out, capacity, [&](std::array<int, 6> &arc) {
        ReadBox(reader, x, y, arc);
        arc[4] = reader.Angle();
        arc[5] = reader.Angle();
    });
}

bool LbxIsCompactRequest(std::uint8_t minor) {
    switch (minor) {
    case X_LbxPolyPoint:
    case X_LbxPolyLine:
    case X_LbxPolySegment:
    case X_LbxPolyRectangle:
    case X_LbxPolyArc:
    case X_LbxFillPoly:
    case X_LbxPolyFillRectangle:
    case X_LbxPolyFillArc:
    case X_LbxCopyArea:
    case X_LbxCopyPlane:
    case X_LbxPolyText8:
    case X_LbxPolyText16:
    case X_LbxImageText8:
    case X_LbxImageText16:
    case X_LbxPutImage:
    case X_LbxGetImage:
        return true;
    default:
        return false;
    }
}

int LbxDispatchCompactRequest(ClientPtr client) {
    switch (RequestMinorOpcode(client)) {
    case X_LbxPolyPoint:
        return LbxRebuildPolyRequest(client, X_PolyPoint, LbxExpandPoints);
    case X_LbxPolyLine:
        return LbxRebuildPolyRequest(client, X_PolyLine, LbxExpandPoints);
    case X_LbxPolySegment:
        return LbxRebuildPolyRequest(client, X_PolySegment, LbxExpandSegments);
    case X_LbxPolyRectangle:
        return LbxRebuildPolyRequest(client, X_PolyRectangle, LbxExpandRectangles);
    case X_LbxPolyArc:
        return LbxRebuildPolyRequest(client, X_PolyArc, LbxExpandArcs);
    case X_LbxFillPoly:
        return LbxRebuildFillPoly(client);
    case X_LbxPolyFillRectangle:
        return LbxRebuildPolyRequest(client, X_PolyFillRectangle, LbxExpandRectangles);
    case X_LbxPolyFillArc:
        return LbxRebuildPolyRequest(client, X_PolyFillArc, LbxExpandArcs);
    case X_LbxCopyArea:
        return ProcLbxCopyArea(client);
    case X_LbxCopyPlane:
        return ProcLbxCopyPlane(client);
    case X_LbxPolyText8:
        return ProcLbxPolyText(client, X_PolyText8);
    case X_LbxPolyText16:
        return ProcLbxPolyText(client, X_PolyText16);
    case X_LbxImageText8:
        return ProcLbxImageText(client, X_ImageText8, 1);
    case X_LbxImageText16:
        return ProcLbxImageText(client, X_ImageText16, 2);
    case X_LbxPutImage:
        return ProcLbxPutImage(client);
    case X_LbxGetImage:
        return ProcLbxGetImage(client);
    default:
        return BadRequest;
    }
}

bool LbxSwapCompactRequest(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    const std::uint64_t total = std::uint64_t{client->req_len} * 4;
    // The explicit ids of the cache byte at cacheOffset, from idOffset on.
    auto swapIds = [&](std::uint64_t cacheOffset, std::uint64_t idOffset) {
        if (total <= cacheOffset || total < idOffset) {
            return false;
        }
        return SwapExplicitIds(request + idOffset, static_cast<std::size_t>(total - idOffset),
                               request[cacheOffset]);
    };
    // An explicit source id at idOffset (index in the low bits of srcOffset's byte), then the
    // destination and GC ids of the cache byte at cacheOffset.
    auto swapCopyIds = [&](std::uint64_t srcOffset, std::uint64_t cacheOffset,
                           std::uint64_t idOffset) {
        if (total <= cacheOffset || total <= srcOffset) {
            return false;
        }
        if ((request[srcOffset] & 0x0F) == LbxExplicitCacheIndex) {
            if (total < idOffset + 4) {
                return false;
            }
            SwapCard32At(request, idOffset);
            idOffset += 4;
        }
        return swapIds(cacheOffset, idOffset);
    };
    switch (request[1]) {
    case X_LbxPolyPoint:
    case X_LbxPolyLine:
    case X_LbxPolySegment:
    case X_LbxPolyRectangle:
    case X_LbxPolyArc:
    case X_LbxPolyFillRectangle:
    case X_LbxPolyFillArc:
        return swapIds(4, 6);
    case X_LbxFillPoly:
        return swapIds(4, 7);
    case X_LbxCopyArea:
        return swapCopyIds(4, 5, 6);
    case X_LbxCopyPlane:
        if (total < sizeof(xLbxCopyPlaneReq)) {
            return false;
        }
        SwapCard32At(request, 4);
        return swapCopyIds(8, 9, 10);
    case X_LbxPolyText8:
    case X_LbxPolyText16:
        return swapIds(4, 5);
    case X_LbxImageText8:
    case X_LbxImageText16:
        return swapIds(4, 6);
    case X_LbxGetImage:
        if (total < sizeof(xLbxGetImageReq)) {
            return false;
        }
        SwapCard32At(request, 4);
        SwapCard16At(request, 8);
        SwapCard16At(request, 10);
        SwapCard16At(request, 12);
        SwapCard16At(request, 14);
        SwapCard32At(request, 16);
        return true;
    default:
        // LbxPutImage swaps its explicit ids itself, once its variable fields are read.
        return true;
    }
}
