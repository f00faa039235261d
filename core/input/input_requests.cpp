// QueryBestSize: the best cursor, tile and stipple sizes of a drawable's screen.
#include "core/input/input_requests.h"

#include <cstring>
#include <initializer_list>

#include "core/events/events.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/window.h"
#include "os/options.h"
#include "wire/xproto.h"

namespace {

// QueryBestSize classes.
constexpr int CursorShape = 0;
constexpr int StippleShape = 2;

} // namespace

int ProcQueryBestSize(ClientPtr client) {
    return OnFixedRequest<wire::xproto::QueryBestSizeRequest>(
        client, [client](const auto &request) -> int {
            const int sizeClass = request.class_;
            const XID drawableId = request.drawable;
            std::uint16_t width = request.width;
            std::uint16_t height = request.height;
            if (sizeClass < CursorShape || sizeClass > StippleShape) {
                client->errorValue = static_cast<XID>(sizeClass);
                return BadValue;
            }
            auto *drawable =
                static_cast<DrawableHeader *>(LookupIDByClass(drawableId, RC_DRAWABLE));
            if (drawable == nullptr) {
                client->errorValue = drawableId;
                return BadDrawable;
            }
            if (sizeClass != CursorShape && drawable->type == UNDRAWABLE_WINDOW) {
                return BadMatch;
            }
            ScreenRec *screen = drawable->screen;
            screen->QueryBestSize(sizeClass, &width, &height, screen);
            wire::xproto::QueryBestSizeReply reply;
            StartReply(reply, client, 0);
            reply.width = width;
            reply.height = height;
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
}
