#include "core/cursors/cursor_requests.h"

#include <cstdint>

#include "core/cursors/cursor.h"
#include "core/drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window_internal.h"
#include "os/alloc.h"
#include "wire/xproto.h"

namespace {

constexpr unsigned kXYPixmap = 1;

// The pixmap's plane 1 as a cursor bitmap (rows padded to 32 bits) in a new zeroed buffer;
// null when it cannot be allocated.
std::uint8_t *ReadBitmap(DrawableHeader *pixmap) {
    const long bytes = CursorBitmapBytes(pixmap->width, pixmap->height);
    auto *bits = static_cast<std::uint8_t *>(ServerAllocZeroed(bytes > 0 ? bytes : 1));
    if (bits != nullptr && bytes > 0 && pixmap->screen->GetImage != nullptr) {
        pixmap->screen->GetImage(pixmap, 0, 0, pixmap->width, pixmap->height, kXYPixmap, 1, bits);
    }
    return bits;
}

DrawableHeader *LookupBitmap(XID id) {
    void *pixmap = LookupIDByType(id, RT_PIXMAP);
    return pixmap != nullptr ? PixmapDrawable(static_cast<PixmapRecord *>(pixmap)) : nullptr;
}

} // namespace

int ProcCreateCursor(ClientPtr client) {
    return OnFixedRequest<wire::xproto::CreateCursorRequest>(
        client, [client](const auto &request) -> int {
            const XID id = request.cid;
            const XID sourceId = request.source;
            const XID maskId = request.mask;
            if (!ClientMayCreate(id, client)) {
                return BadIDChoice;
            }
            DrawableHeader *source = LookupBitmap(sourceId);
            if (source == nullptr) {
                client->errorValue = sourceId;
                return BadPixmap;
            }
            DrawableHeader *mask = nullptr;
            if (maskId != 0) {
                mask = LookupBitmap(maskId);
                if (mask == nullptr) {
                    client->errorValue = maskId;
                    return BadPixmap;
                }
                if (mask->width != source->width || mask->height != source->height ||
                    mask->depth != 1) {
                    return BadMatch;
                }
            }
            // The source is a bitmap whether or not a mask comes with it.
            if (source->depth != 1) {
                return BadMatch;
            }
            CursorMetrics metrics{source->width, source->height, request.x, request.y};
            if (metrics.xhot > metrics.width || metrics.yhot > metrics.height) {
                return BadMatch;
            }
            std::uint8_t *sourceBits = ReadBitmap(source);
            std::uint8_t *maskBits = nullptr;
            if (mask != nullptr) {
                maskBits = ReadBitmap(mask);
            } else {
                const long bytes = CursorBitmapBytes(metrics.width, metrics.height);
                maskBits = static_cast<std::uint8_t *>(ServerAlloc(bytes > 0 ? bytes : 1));
                if (maskBits != nullptr) {
                    for (long i = 0; i < bytes; ++i) {
                        maskBits[i] = 0xFF;
                    }
                }
            }
            if (sourceBits == nullptr || maskBits == nullptr) {
                ServerFree(sourceBits);
                ServerFree(maskBits);
                return BadAlloc;
            }
            CursorRecord *cursor = AllocCursor(
                sourceBits, maskBits, &metrics, request.fore_red, request.fore_green,
                request.fore_blue, request.back_red, request.back_green, request.back_blue);
            if (cursor == nullptr || !AddResource(id, RT_CURSOR, cursor)) {
                return BadAlloc;
            }
            return client->noClientException;
        });
}

int ProcCreateGlyphCursor(ClientPtr client) {
    return OnFixedRequest<wire::xproto::CreateGlyphCursorRequest>(
        client, [client](const auto &request) -> int {
            const XID id = request.cid;
            if (!ClientMayCreate(id, client)) {
                return BadIDChoice;
            }
            CursorRecord *cursor = nullptr;
            const int status = AllocGlyphCursor(
                request.source_font, request.source_char, request.mask_font, request.mask_char,
                request.fore_red, request.fore_green, request.fore_blue, request.back_red,
                request.back_green, request.back_blue, &cursor, client);
            if (status != Success) {
                return status;
            }
            if (!AddResource(id, RT_CURSOR, cursor)) {
                return BadAlloc;
            }
            return client->noClientException;
        });
}

int ProcFreeCursor(ClientPtr client) {
    return OnFixedRequest<wire::xproto::FreeCursorRequest>(
        client, [client](const auto &request) -> int {
            const XID id = request.cursor;
            if (LookupIDByType(id, RT_CURSOR) == nullptr) {
                client->errorValue = id;
                return BadCursor;
            }
            FreeResource(id, RT_NONE);
            return client->noClientException;
        });
}
