// CreatePixmap and FreePixmap, and the delete function of the pixmap resource type, which
// hands the pixmap back to its screen.
#include "core/gc/pixmap_requests.h"

#include "core/drawable.h"
#include "core/pixmap.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "wire/xproto.h"

namespace {

bool ScreenHasDepth(const ScreenRec *screen, int depth) {
    for (int i = 0; i < screen->numDepths; ++i) {
        if (screen->allowedDepths[i].depth == depth) {
            return true;
        }
    }
    return false;
}

} // namespace

void HoldPixmap(PixmapRecord *pixmap) {
    if (pixmap != nullptr) {
        ++pixmap->refcnt;
    }
}

void ReleasePixmap(PixmapRecord *pixmap) {
    if (pixmap == nullptr) {
        return;
    }
    ScreenRec *screen = pixmap->drawable.screen;
    if (screen != nullptr && screen->DestroyPixmap != nullptr) {
        (void)screen->DestroyPixmap(pixmap);
    }
}

int DestroyPixmapResource(void *value, XID) {
    ReleasePixmap(static_cast<PixmapRecord *>(value));
    return 0;
}

int ProcCreatePixmap(ClientPtr client) {
    return OnFixedRequest<wire::xproto::CreatePixmapRequest>(
        client, [client](const auto &request) -> int {
            XID id = request.pid;
            XID drawableId = request.drawable;
            unsigned width = request.width;
            unsigned height = request.height;
            int depth = request.depth;
            if (!ClientMayCreate(id, client)) {
                return BadIDChoice;
            }
            // Any drawable names the screen, InputOnly windows included.
            auto *drawable = LookupDrawable(drawableId, client);
            if (drawable == nullptr) {
                drawable = static_cast<DrawableHeader *>(LookupIDByType(drawableId, RT_WINDOW));
            }
            if (drawable == nullptr) {
                client->errorValue = drawableId;
                return BadDrawable;
            }
            if (width == 0 || height == 0) {
                client->errorValue = 0;
                return BadValue;
            }
            ScreenRec *screen = drawable->screen;
            if (depth != 1 && !ScreenHasDepth(screen, depth)) {
                client->errorValue = static_cast<XID>(depth);
                return BadValue;
            }
            if (screen->CreatePixmap == nullptr) {
                return BadAlloc;
            }
            // The protocol's sides are 16-bit; a bitmap of up to 32767 pixels a side is what the
            // device layer makes.
            PixmapRecord *pixmap = screen->CreatePixmap(screen, static_cast<int>(width),
                                                        static_cast<int>(height), depth);
            if (pixmap == nullptr) {
                return BadAlloc;
            }
            pixmap->drawable.id = id;
            // AddResource frees the pixmap through DestroyPixmapResource when it fails.
            if (!AddResource(id, RT_PIXMAP, pixmap)) {
                return BadAlloc;
            }
            return Success;
        });
}

int ProcFreePixmap(ClientPtr client) {
    return OnFixedRequest<wire::xproto::FreePixmapRequest>(
        client, [client](const auto &request) -> int {
            XID id = request.pixmap;
            if (LookupIDByType(id, RT_PIXMAP) == nullptr) {
                client->errorValue = id;
                return BadPixmap;
            }
            FreeResource(id, RT_NONE);
            return Success;
        });
}
