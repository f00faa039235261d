// ReparentWindow and the restore of a closing client's save set.
#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/screen.h"
#include "core/windows/child_index.h"
#include "core/windows/window_hooks.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"

namespace {

void Unlink(WindowRecord *window) {
    ChildIndexUnlinking(window);
    UnlinkFromSiblings(window);
    window->prevSib = nullptr;
    window->nextSib = nullptr;
}

} // namespace

int ReparentWindow(WindowRecord *window, WindowRecord *newParent, int x, int y, ClientPtr client) {
    XID newParentId = newParent->drawable.id;
    if (TraverseTree(window, WindowIdDiffers, &newParentId) == WT_STOPWALKING) {
        return BadMatch;
    }
    // The window keeps what it inherited from the old parent until the check at the end.
    if (!MakeWindowOptional(window)) {
        return BadAlloc;
    }
    bool wasMapped = window->mapped;
    if (wasMapped) {
        (void)UnmapWindow(window, false);
    }

    ProtocolEvent event{};
    event.u.type = ReparentNotify;
    event.reparent.window = window->drawable.id;
    event.reparent.parent = newParentId;
    event.reparent.x = static_cast<std::int16_t>(x);
    event.reparent.y = static_cast<std::int16_t>(y);
    event.reparent.override = window->overrideRedirect;
    DeliverEvents(window, &event, 1, newParent);

    WindowRecord *oldParent = window->parent;
    Unlink(window);
    LinkWindowOnTop(window, newParent);
    int bw = window->borderWidth;
    window->origin = xPoint{ClampCoordinate(x + bw), ClampCoordinate(y + bw)};
    window->drawable.x = ClampCoordinate(newParent->drawable.x + x + bw);
    window->drawable.y = ClampCoordinate(newParent->drawable.y + y + bw);
    UpdateWinSizeRegion(window);
    UpdateBorderSizeRegion(window);

    ScreenRec *screen = window->drawable.screen;
    if (screen->ScreenReparentWindow != nullptr) {
        screen->ScreenReparentWindow(window, oldParent);
    }
    screen->PositionWindow(window, window->drawable.x, window->drawable.y);
    RepositionChildren(window, 0, 0, 0, 0);
    FreeWindowOptionalIfDefault(window);
    if (wasMapped) {
        (void)WMapWindow(window, client);
    }
    RecomputeDeliverableEvents(window);
    return Success;
}

void RestoreSaveSetWindows(ClientPtr client) {
    for (int i = 0; i < client->numSaved; ++i) {
        WindowRecord *window = client->saveSet[i];
        WindowRecord *ancestor = window->parent;
        while (ancestor != nullptr && CLIENT_ID(ancestor->drawable.id) == client->index) {
            ancestor = ancestor->parent;
        }
        if (ancestor == nullptr) {
            continue;
        }
        if (ancestor != window->parent) {
            int bw = window->borderWidth;
            (void)ReparentWindow(window, ancestor, window->drawable.x - bw - ancestor->drawable.x,
                                 window->drawable.y - bw - ancestor->drawable.y, client);
            if (window->mapped && !window->realized) {
                window->mapped = 0;
            }
        }
        (void)WMapWindow(window, client);
    }
    ServerFree(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}
