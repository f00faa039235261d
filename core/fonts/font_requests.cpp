// The font and text request handlers: each checks its request's length and ids in the
// protocol's order, then hands the work to the font management or font path code.
#include "core/fonts/font_requests.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/fonts/font_management.h"
#include "core/fonts/font_path.h"
#include "core/gc/gc.h"
#include "core/gc/validate_drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/trace.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "fonts/font_library.h"
#include "os/io.h"
#include "wire/xproto.h"

namespace {

// Byte length of the request.
std::uint64_t RequestBytesLength(const ClientRec *client) {
    return std::uint64_t{client->req_len} * 4;
}

void SwapFontInfoReply(std::uint8_t *reply, int size) {
    using wire::xproto::FONTPROP;
    using wire::xproto::QueryFontReply;
    static_assert(sizeof(QueryFontReply) == sizeof(wire::xproto::ListFontsWithInfoReply));
    const std::uint16_t properties =
        QueryFontReply::Read(reply, static_cast<std::size_t>(size)).properties_len;
    QueryFontReply::Swap(reply);
    for (std::uint64_t i = 0;
         i < properties && QueryFontReply::kSize + FONTPROP::kSize * (i + 1) <= std::uint64_t(size);
         ++i) {
        FONTPROP::Swap(reply + QueryFontReply::kSize + FONTPROP::kSize * i);
    }
}

} // namespace

int ProcOpenFont(ClientPtr client) {
    if (client->req_len < 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::OpenFontRequest>(client);
    const XID fontId = request.fid;
    const std::uint16_t nameLength = request.name_len;
    if (client->req_len != 3u + (nameLength + 3u) / 4) {
        return BadLength;
    }
    if (!ClientMayCreate(fontId, client)) {
        return BadIDChoice;
    }
    return OpenFont(
        client, fontId, 0, nameLength,
        reinterpret_cast<const char *>(RequestData<wire::xproto::OpenFontRequest>(client)));
}

int ProcCloseFont(ClientPtr client) {
    if (client->req_len != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::CloseFontRequest>(client);
    const XID fontId = request.font;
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
    const auto request = RequestFields<wire::xproto::QueryFontRequest>(client);
    const FontRecord *font = LookupFontOrGCFont(client, request.font);
    if (font == nullptr) {
        return BadFont;
    }
    const std::uint64_t characters = QueryFontCharacterCount(font);
    const std::uint64_t size =
        60 + 8 * std::uint64_t{font->info.properties.size()} + 12 * characters;
    if (size > 0x7fffffff) {
        return BadAlloc;
    }
    std::vector<std::uint8_t> reply(size, 0);
    // The reply header here; QueryFont writes the rest from the font.
    wire::xproto::QueryFontReply head;
    StartReply(head, client, static_cast<std::uint32_t>((size - 32) / 4));
    std::memcpy(reply.data(), &head, offsetof(wire::xproto::QueryFontReply, min_bounds));
    QueryFont(font, reply.data() + offsetof(wire::xproto::QueryFontReply, min_bounds),
              static_cast<std::uint32_t>(characters));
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
    const auto request = RequestFields<wire::xproto::QueryTextExtentsRequest>(client);
    const FontRecord *font = LookupFontOrGCFont(client, request.font);
    if (font == nullptr) {
        return BadFont;
    }
    std::uint64_t count = (RequestBytesLength(client) - 8) / 2;
    if (request.odd_length != 0) {
        if (count == 0) {
            return BadLength;
        }
        --count;
    }
    TextExtents extents{};
    if (!QueryFontTextExtents(
            font, count, RequestData<wire::xproto::QueryTextExtentsRequest>(client), &extents)) {
        return BadAlloc;
    }
    wire::xproto::QueryTextExtentsReply reply;
    StartReply(reply, client, 0);
    reply.draw_direction = static_cast<std::uint8_t>(extents.drawDirection);
    reply.font_ascent = static_cast<std::int16_t>(extents.fontAscent);
    reply.font_descent = static_cast<std::int16_t>(extents.fontDescent);
    reply.overall_ascent = static_cast<std::int16_t>(extents.overallAscent);
    reply.overall_descent = static_cast<std::int16_t>(extents.overallDescent);
    reply.overall_width = static_cast<std::int32_t>(extents.overallWidth);
    reply.overall_left = static_cast<std::int32_t>(extents.overallLeft);
    reply.overall_right = static_cast<std::int32_t>(extents.overallRight);
    WriteReplyToClient(client, sizeof reply, &reply);
    return Success;
}

namespace {

// ListFonts and ListFontsWithInfo: checks the length against the pattern's and hands the
// pattern and the most names wanted to list(client, pattern, length, maximumNames).
template <class Layout, class List> int ListByPattern(ClientPtr client, List list) {
    if (client->req_len < 2) {
        return BadLength;
    }
    const auto request = RequestFields<Layout>(client);
    const std::uint16_t maximumNames = request.max_names;
    const std::uint16_t length = request.pattern_len;
    if (client->req_len != 2u + (length + 3u) / 4) {
        return BadLength;
    }
    return list(client, RequestData<Layout>(client), length, maximumNames);
}

} // namespace

int ProcListFonts(ClientPtr client) {
    return ListByPattern<wire::xproto::ListFontsRequest>(client, ListFonts);
}

int ProcListFontsWithInfo(ClientPtr client) {
    return ListByPattern<wire::xproto::ListFontsWithInfoRequest>(client, ListFontsWithInfo);
}

int ProcSetFontPath(ClientPtr client) {
    if (client->req_len < 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::SetFontPathRequest>(client);
    const std::uint16_t count = request.font_qty;
    const std::uint64_t size = RequestBytesLength(client) - 8;
    const std::uint8_t *names = RequestData<wire::xproto::SetFontPathRequest>(client);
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
    wire::xproto::GetFontPathReply reply;
    StartReply(reply, client, static_cast<std::uint32_t>((bytes + 3) / 4));
    reply.path_len = static_cast<std::uint16_t>(count);
    std::vector<std::uint8_t> data(names, names + bytes);
    data.resize((bytes + 3) / 4 * 4, 0);
    WriteReplyToClient(client, sizeof reply, &reply);
    WriteReplyData(client, static_cast<int>(data.size()), data.data(), nullptr);
    return Success;
}

namespace {

// The drawable and GC every text request starts with, validated (status is Success or the
// error to answer).
struct TextTarget {
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    int status = Success;
};

TextTarget ValidateTextTarget(ClientPtr client) {
    const auto request = RequestFields<wire::xproto::PolyText8Request>(client);
    TextTarget target;
    target.status =
        ValidateDrawableAndGC(client, request.drawable, request.gc, &target.drawable, &target.gc);
    return target;
}

} // namespace

int ProcPolyText(ClientPtr client) {
    if (client->req_len < 4) {
        return BadLength;
    }
    const TextTarget target = ValidateTextTarget(client);
    if (target.status != Success) {
        return target.status;
    }
    const auto request = RequestFields<wire::xproto::PolyText8Request>(client);
    const std::uint8_t *items = RequestData<wire::xproto::PolyText8Request>(client);
    const std::uint8_t *end = client->requestBuffer + RequestBytesLength(client);
    return PolyText(client, target.drawable, target.gc, items, end, request.x, request.y,
                    RequestMajorOpcode(client), request.drawable);
}

namespace {

int ImageTextRequest(ClientPtr client, int bytesPerCharacter) {
    if (client->req_len < 4) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::ImageText8Request>(client);
    const unsigned count = request.string_len;
    if (client->req_len != 4u + (bytesPerCharacter * count + 3u) / 4) {
        return BadLength;
    }
    const TextTarget target = ValidateTextTarget(client);
    if (target.status != Success) {
        return target.status;
    }
    return ImageText(client, target.drawable, target.gc, static_cast<int>(count),
                     RequestData<wire::xproto::ImageText8Request>(client), request.x, request.y,
                     RequestMajorOpcode(client), request.drawable);
}

} // namespace

int ProcImageText8(ClientPtr client) {
    return ImageTextRequest(client, 1);
}

int ProcImageText16(ClientPtr client) {
    return ImageTextRequest(client, 2);
}

void SQueryFontReply(ClientPtr client, int size, void *data) {
    using wire::xproto::CHARINFO;
    using wire::xproto::QueryFontReply;
    auto *reply = static_cast<std::uint8_t *>(data);
    const auto fields = QueryFontReply::Read(reply, static_cast<std::size_t>(size));
    SwapFontInfoReply(reply, size);
    const std::uint64_t start = QueryFontReply::kSize + wire::xproto::FONTPROP::kSize *
                                                            std::uint64_t{fields.properties_len};
    for (std::uint64_t i = 0;
         i < fields.char_infos_len && start + CHARINFO::kSize * (i + 1) <= std::uint64_t(size);
         ++i) {
        CHARINFO::Swap(reply + start + CHARINFO::kSize * i);
    }
    (void)WriteClientOutput(client, size, reply);
}

void SQueryTextExtentsReply(ClientPtr client, int size, void *data) {
    wire::xproto::QueryTextExtentsReply::Swap(data);
    (void)WriteClientOutput(client, size, data);
}

void SListFontsReply(ClientPtr client, int size, void *data) {
    wire::xproto::ListFontsReply::Swap(data);
    (void)WriteClientOutput(client, size, data);
}

void SListFontsWithInfoReply(ClientPtr client, int size, void *data) {
    SwapFontInfoReply(static_cast<std::uint8_t *>(data), size);
    (void)WriteClientOutput(client, size, data);
}

void SGetFontPathReply(ClientPtr client, int size, void *data) {
    wire::xproto::GetFontPathReply::Swap(data);
    (void)WriteClientOutput(client, size, data);
}
