// PutImage and GetImage: the formats' depth, pad and length checks in 64-bit arithmetic, and
// GetImage's reply, whose data the device layer writes without an image buffer here.
#include "core/gc/image_requests.h"

#include <bit>
#include <cstring>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/gc/validate_drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/io.h"
#include "wire/xproto.h"

namespace {

constexpr int XYBitmap = 0;
constexpr int XYPixmap = 1;
constexpr int ZPixmap = 2;

// Bytes of a row of n bits rounded up to 32 bits.
constexpr std::uint64_t BitmapRowBytes(std::uint64_t bits) {
    return (bits + 31) / 32 * 4;
}

std::uint32_t PlanesOf(int depth) {
    return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
}

} // namespace

std::uint64_t ZPixmapRowBytes(std::uint64_t width, int depth) {
    if (depth == 24 && PixmapPadTable[24].bitsPerPixel == 24) {
        return BitmapRowBytes(24 * width);
    }
    return PixmapBytePad(width, depth);
}

int ProcPutImage(ClientPtr client) {
    if (RequestLength(client) < 6) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::PutImageRequest>(client);
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    int result = ValidateDrawableAndGC(client, request.drawable, request.gc, &drawable, &gc);
    if (result != Success) {
        return result;
    }
    int format = request.format;
    int depth = request.depth;
    int leftPad = request.left_pad;
    std::uint64_t width = request.width;
    std::uint64_t height = request.height;
    std::uint64_t rowBytes = 0;
    switch (format) {
    case XYBitmap:
        if (depth != 1 || leftPad >= ScreenInfo.bitmapScanlinePad) {
            return BadMatch;
        }
        rowBytes = BitmapRowBytes(width + static_cast<std::uint64_t>(leftPad));
        break;
    case XYPixmap:
        if (depth != drawable->depth || leftPad >= ScreenInfo.bitmapScanlinePad) {
            return BadMatch;
        }
        // One bitmap per plane of the depth.
        rowBytes = BitmapRowBytes(width + static_cast<std::uint64_t>(leftPad)) *
                   static_cast<std::uint64_t>(depth);
        break;
    case ZPixmap:
        if (depth != drawable->depth || leftPad != 0) {
            return BadMatch;
        }
        rowBytes = ZPixmapRowBytes(width, depth);
        break;
    default:
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }
    std::uint64_t units = 6 + (rowBytes * height + 3) / 4;
    if (RequestLength(client) != units) {
        return BadLength;
    }
    if (width == 0 || height == 0) {
        return Success;
    }
    gc->ops->PutImage(drawable, gc, depth, request.dst_x, request.dst_y, static_cast<int>(width),
                      static_cast<int>(height), leftPad, format,
                      client->requestBuffer + wire::xproto::PutImageRequest::kSize);
    return Success;
}

int DoGetImage(ClientPtr client, int format, XID drawableId, int x, int y, int width, int height,
               std::uint32_t planeMask, std::uint8_t **result, std::uint64_t *resultBytes) {
    if (format != XYPixmap && format != ZPixmap) {
        client->errorValue = static_cast<XID>(format);
        return BadValue;
    }
    DrawableHeader *drawable = LookupDrawable(drawableId, client);
    if (drawable == nullptr) {
        client->errorValue = drawableId;
        return LookupIDByType(drawableId, RT_WINDOW) != nullptr ? BadMatch : BadDrawable;
    }
    ScreenRec *screen = drawable->screen;
    std::uint32_t visual = 0;
    // 64-bit sums: the fields are 16-bit, the positions signed.
    std::int64_t left = x;
    std::int64_t top = y;
    std::int64_t right = left + width;
    std::int64_t bottom = top + height;
    if (drawable->type == DRAWABLE_WINDOW) {
        auto *window = reinterpret_cast<WindowRecord *>(drawable);
        std::int64_t border = window->borderWidth;
        if (!window->viewable || drawable->x + left < 0 || drawable->x + right > screen->width ||
            drawable->y + top < 0 || drawable->y + bottom > screen->height || left < -border ||
            right > drawable->width + border || top < -border ||
            bottom > drawable->height + border) {
            return BadMatch;
        }
        visual = WindowVisual(window);
    } else if (left < 0 || right > drawable->width || top < 0 || bottom > drawable->height) {
        return BadMatch;
    }

    std::uint32_t planes = planeMask & PlanesOf(drawable->depth);
    std::uint64_t length = 0;
    if (format == ZPixmap) {
        length = ZPixmapRowBytes(static_cast<std::uint64_t>(width), drawable->depth) *
                 static_cast<std::uint64_t>(height);
    } else {
        length = BitmapRowBytes(static_cast<std::uint64_t>(width)) *
                 static_cast<std::uint64_t>(height) *
                 static_cast<std::uint64_t>(std::popcount(planes));
    }
    // A reply's length field counts 4-byte units in 32 bits.
    if ((length + 3) / 4 > 0xFFFFFFFFull) {
        return BadAlloc;
    }
    wire::xproto::GetImageReply reply;
    StartReply(reply, client, static_cast<std::uint32_t>((length + 3) / 4));
    reply.depth = drawable->depth;
    reply.visual = visual;

    std::uint8_t *block = nullptr;
    if (result != nullptr) {
        block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(32 + length)));
        if (block == nullptr) {
            return BadAlloc;
        }
        std::memcpy(block, &reply, sizeof reply);
    } else {
        WriteReplyToClient(client, sizeof reply, &reply);
    }
    std::uint8_t *data = block != nullptr ? block + 32 : nullptr;
    if (format == ZPixmap) {
        screen->GetImage(drawable, x, y, width, height, ZPixmap, planeMask, data);
    } else {
        std::uint64_t planeBytes =
            BitmapRowBytes(static_cast<std::uint64_t>(width)) * static_cast<std::uint64_t>(height);
        for (int bit = drawable->depth - 1; bit >= 0; --bit) {
            std::uint32_t plane = 1u << bit;
            if ((planes & plane) == 0) {
                continue;
            }
            screen->GetImage(drawable, x, y, width, height, XYPixmap, plane, data);
            if (data != nullptr) {
                data += planeBytes;
            }
        }
    }
    if (result != nullptr) {
        *result = block;
        *resultBytes = 32 + length;
    }
    return client->noClientException;
}

int ProcGetImage(ClientPtr client) {
    return OnFixedRequest<wire::xproto::GetImageRequest>(
        client, [client](const auto &request) -> int {
            return DoGetImage(client, request.format, request.drawable, request.x, request.y,
                              request.width, request.height, request.plane_mask, nullptr, nullptr);
        });
}

void SGetImageReply(ClientPtr client, int size, void *reply) {
    wire::xproto::GetImageReply::Swap(reply);
    (void)WriteClientOutput(client, size, reply);
}
