// The font and text request handlers: each checks its request's length and ids in the
// protocol's order, then hands the work to the font management or font path code.
#include "core/fonts/font_requests.h"

#include <cstring>
#include <vector>

#include "core/fonts/font_management.h"
#include "core/fonts/font_path.h"
#include "core/gc/gc.h"
#include "core/gc/validate_drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "fonts/font_library.h"
#include "os/io.h"
#include "windows/host/trace.h"

namespace {


// Byte length of the request.
std::uint64_t RequestBytesLength(const ClientRec *client) {
    return std::uint64_t{client->req_len} * 4;
}

void SwapCharMetricsAt(std::uint8_t *at) {
    for (int i = 0; i < 6; ++i) {
        SwapCard16At(at + 2 * i);
    }
}

// Swaps the fixed font-information fields common to QueryFont and ListFontsWithInfo
// replies, and the property list after them.
void SwapFontInfoReply(std::uint8_t *reply, int size) {
    const std::uint16_t properties = LoadCard16(reply + 46);
    SwapCard16At(reply + 2);
    SwapCard32At(reply + 4);
    SwapCharMetricsAt(reply + 8);
    SwapCharMetricsAt(reply + 24);
    for (int offset : {40, 42, 44, 46, 52, 54}) {
        SwapCard16At(reply + offset);
    }
    SwapCard32At(reply + 56);
    for (std::uint64_t i = 0; i < properties && 60 + 8 * i + 8 <= std::uint64_t(size); ++i) {
        SwapCard32At(reply + 60 + 8 * i);
        SwapCard32At(reply + 64 + 8 * i);
    }
}

} // namespace

int ProcOpenFont(ClientPtr client) {
    if (client->req_len < 3) {
        return BadLength;
    }
    const XID fontId = RequestCard32(client, 4);
    const std::uint16_t nameLength = RequestCard16(client, 8);
    if (client->req_len != 3u + (nameLength + 3u) / 4) {
        return BadLength;
    }
    if (!LegalNewID(fontId, client)) {
        client->errorValue = fontId;
        return BadIDChoice;
    }
    return OpenFont(client, fontId, 0, nameLength,
                    reinterpret_cast<const char *>(RequestBytes(client, 12)));
}

int ProcCloseFont(ClientPtr client) {
    if (client->req_len != 2) {
        return BadLength;
    }
    const XID fontId = RequestCard32(client, 4);
    if (LookupIDByType(fontId, RT_FONT) == nullptr) {
        client->errorValue = fontId;
        return BadFont;
    }
    FreeResource(fontId, RT_NONE);
    return Success;
}

int ProcQueryFont(ClientPtr client) {
    if (client->req_len != 2) {
        return BadLength;
    }
    const FontRecord *font = LookupFontOrGCFont(client, RequestCard32(client, 4));
    if (font == nullptr) {
        return BadFont;
    }
    const std::uint64_t characters = QueryFontCharacterCount(font);
    const std::uint64_t size = 60 + 8 * std::uint64_t{font->info.properties.size()} +
                               12 * characters;
    if (size > 0x7fffffff) {
        return BadAlloc;
    }
    std::vector<std::uint8_t> reply(size, 0);
    BeginReply(reply.data(), client, static_cast<std::uint32_t>((size - 32) / 4));
    QueryFont(font, reply.data() + 8, static_cast<std::uint32_t>(characters));
    if (traceMode == 0) {
        WriteReplyToClient(client, static_cast<int>(size), reply.data());
        return Success;
    }
    // The trace holds the fixed 60 bytes as the reply record and the rest as reply data, so
    // that a large font does not make one huge record.
    constexpr int kFixedPart = 60;
    TraceRecord(client, kFixedPart, reply.data(), TraceReplyRecord);
    ReplyHeaderSize = kFixedPart;
    TraceReplyData(client, static_cast<int>(size), reply.data());
    if (client->swapped) {
        SQueryFontReply(client, static_cast<int>(size), reply.data());
    } else {
        (void)WriteUntracedOutput(client, static_cast<int>(size), reply.data());
    }
    return Success;
}

int ProcQueryTextExtents(ClientPtr client) {
    if (client->req_len < 2) {
        return BadLength;
    }
    const FontRecord *font = LookupFontOrGCFont(client, RequestCard32(client, 4));
    if (font == nullptr) {
        return BadFont;
    }
    std::uint64_t count = (RequestBytesLength(client) - 8) / 2;
    if (RequestCard8(client, 1) != 0) {
        if (count == 0) {
            return BadLength;
        }
        --count;
    }
    TextExtents extents{};
    if (!QueryFontTextExtents(font, count, RequestBytes(client, 8), &extents)) {
        return BadAlloc;
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard8(reply, 1, static_cast<std::uint8_t>(extents.drawDirection));
    PutCard16(reply, 8, static_cast<std::uint16_t>(extents.fontAscent));
    PutCard16(reply, 10, static_cast<std::uint16_t>(extents.fontDescent));
    PutCard16(reply, 12, static_cast<std::uint16_t>(extents.overallAscent));
    PutCard16(reply, 14, static_cast<std::uint16_t>(extents.overallDescent));
    PutCard32(reply, 16, static_cast<std::uint32_t>(extents.overallWidth));
    PutCard32(reply, 20, static_cast<std::uint32_t>(extents.overallLeft));
    PutCard32(reply, 24, static_cast<std::uint32_t>(extents.overallRight));
    WriteReplyToClient(client, sizeof reply, reply);
    return Success;
}

int ProcListFonts(ClientPtr client) {
    if (client->req_len < 2) {
        return BadLength;
    }
    const std::uint16_t maximumNames = RequestCard16(client, 4);
    const std::uint16_t length = RequestCard16(client, 6);
    if (client->req_len != 2u + (length + 3u) / 4) {
        return BadLength;
    }
    return ListFonts(client, RequestBytes(client, 8), length, maximumNames);
}

int ProcListFontsWithInfo(ClientPtr client) {
    if (client->req_len < 2) {
        return BadLength;
    }
    const std::uint16_t maximumNames = RequestCard16(client, 4);
    const std::uint16_t length = RequestCard16(client, 6);
    if (client->req_len != 2u + (length + 3u) / 4) {
        return BadLength;
    }
    return ListFontsWithInfo(client, RequestBytes(client, 8), length, maximumNames);
}

int ProcSetFontPath(ClientPtr client) {
    if (client->req_len < 2) {
        return BadLength;
    }
    const std::uint16_t count = RequestCard16(client, 4);
    const std::uint64_t size = RequestBytesLength(client) - 8;
    const std::uint8_t *names = RequestBytes(client, 8);
    std::uint64_t offset = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (offset >= size) {
            return BadLength;
        }
        offset += 1 + std::uint64_t{names[offset]};
        if (offset > size) {
            return BadLength;
        }
    }
    if (size - offset >= 4) {
        return BadLength;
    }
    int bad = 0;
    const int error = SetFontPath(client, count, names, offset, &bad);
    if (error != Success) {
        client->errorValue = static_cast<XID>(bad);
    }
    return error;
}

int ProcGetFontPath(ClientPtr client) {
    if (client->req_len != 1) {
        return BadLength;
    }
    int count = 0;
    int total = 0;
    const std::uint8_t *names = GetFontPath(&count, &total);
    const std::size_t bytes = static_cast<std::size_t>(total) + static_cast<std::size_t>(count);
    std::uint8_t reply[32];
    BeginReply(reply, client, static_cast<std::uint32_t>((bytes + 3) / 4));
    PutCard16(reply, 8, static_cast<std::uint16_t>(count));
    std::vector<std::uint8_t> data(names, names + bytes);
    data.resize((bytes + 3) / 4 * 4, 0);
    WriteReplyToClient(client, sizeof reply, reply);
    WriteReplyData(client, static_cast<int>(data.size()), data.data(), nullptr);
    return Success;
}

int ProcPolyText(ClientPtr client) {
    if (client->req_len < 4) {
        return BadLength;
    }
    const XID drawableId = RequestCard32(client, 4);
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    const int status =
        ValidateDrawableAndGC(client, drawableId, RequestCard32(client, 8), &drawable, &gc);
    if (status != Success) {
        return status;
    }
    const std::uint8_t *items = RequestBytes(client, 16);
    const std::uint8_t *end = client->requestBuffer + RequestBytesLength(client);
    return PolyText(client, drawable, gc, items, end, RequestInt16(client, 12),
                    RequestInt16(client, 14), client->requestBuffer[0], drawableId);
}

namespace {

int ImageTextRequest(ClientPtr client, int bytesPerCharacter) {
    if (client->req_len < 4) {
        return BadLength;
    }
    const unsigned count = RequestCard8(client, 1);
    if (client->req_len != 4u + (bytesPerCharacter * count + 3u) / 4) {
        return BadLength;
    }
    const XID drawableId = RequestCard32(client, 4);
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    const int status =
        ValidateDrawableAndGC(client, drawableId, RequestCard32(client, 8), &drawable, &gc);
    if (status != Success) {
        return status;
    }
    return ImageText(client, drawable, gc, static_cast<int>(count), RequestBytes(client, 16),
                     RequestInt16(client, 12), RequestInt16(client, 14),
                     client->requestBuffer[0], drawableId);
}

} // namespace

int ProcImageText8(ClientPtr client) {
    return ImageTextRequest(client, 1);
}

int ProcImageText16(ClientPtr client) {
    return ImageTextRequest(client, 2);
}

int SProcOpenFont(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::AtLeast, {4}, {8});
}

int SProcListFonts(ClientPtr client) {
    return SwapAndRun(client, 2, LengthTest::AtLeast, {}, {4, 6});
}

int SProcSetFontPath(ClientPtr client) {
    return SwapAndRun(client, 2, LengthTest::AtLeast, {}, {4});
}

int SProcPolyText(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::AtLeast, {4, 8}, {12, 14});
}

int SProcImageText(ClientPtr client) {
    return SProcPolyText(client);
}

void SQueryFontReply(ClientPtr client, int size, void *data) {
    auto *reply = static_cast<std::uint8_t *>(data);
    const std::uint16_t properties = LoadCard16(reply + 46);
    const std::uint32_t characters = LoadCard32(reply + 56);
    SwapFontInfoReply(reply, size);
    const std::uint64_t start = 60 + 8 * std::uint64_t{properties};
    for (std::uint64_t i = 0; i < characters && start + 12 * i + 12 <= std::uint64_t(size);
         ++i) {
        SwapCharMetricsAt(reply + start + 12 * i);
    }
    (void)WriteClientOutput(client, size, reply);
}

void SQueryTextExtentsReply(ClientPtr client, int size, void *data) {
    auto *reply = static_cast<std::uint8_t *>(data);
    SwapCard16At(reply + 2);
    for (int offset : {8, 10, 12, 14}) {
        SwapCard16At(reply + offset);
    }
    for (int offset : {16, 20, 24}) {
        SwapCard32At(reply + offset);
    }
    (void)WriteClientOutput(client, size, reply);
}

void SListFontsReply(ClientPtr client, int size, void *data) {
    auto *reply = static_cast<std::uint8_t *>(data);
    SwapCard16At(reply + 2);
    SwapCard32At(reply + 4);
    SwapCard16At(reply + 8);
    (void)WriteClientOutput(client, size, reply);
}

void SListFontsWithInfoReply(ClientPtr client, int size, void *data) {
    SwapFontInfoReply(static_cast<std::uint8_t *>(data), size);
    (void)WriteClientOutput(client, size, data);
}

void SGetFontPathReply(ClientPtr client, int size, void *data) {
    SListFontsReply(client, size, data);
}
