// Window destruction: the window type's delete function, DestroySubwindows and the release of
// what a window holds.
#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/child_index.h"
#include "core/windows/property.h"
#include "core/windows/save_set.h"
#include "core/windows/selection.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"

namespace {

void SendDestroyNotify(WindowRecord *window) {
    if (!StructureEventWanted(window)) {
        return;
    }
    ProtocolEvent event{};
    event.u.type = DestroyNotify;
    event.destroyNotify.window = window->drawable.id;
    DeliverEvents(window, &event, 1, nullptr);
}

// Destroys one window of a dying subtree whose children are already gone.
void DestroyChild(WindowRecord *child) {
    SendDestroyNotify(child);
    // The window's other resources go; its own entry is freed without this function.
    FreeResource(child->drawable.id, RT_WINDOW);
    if (child->viewable && child->saveUnder) {
        --deltaSaveUndersViewable;
    }
    child->viewable = 0;
    if (child->realized) {
        child->realized = 0;
        child->drawable.screen->UnrealizeWindow(child);
    }
    FreeWindowResources(child);
    ServerFree(child);
}

// Destroys every window below the window: each after its own children, siblings from the top.
void CrushTree(WindowRecord *window) {
    WindowRecord *child = window->firstChild;
    if (child == nullptr) {
        return;
    }
    for (;;) {
        while (child->firstChild != nullptr) {
            child = child->firstChild;
        }
        for (;;) {
            WindowRecord *parent = child->parent;
            WindowRecord *sibling = child->nextSib;
            // The child is unlinked from the top of its parent's list.
            ChildIndexUnlinking(child);
            parent->firstChild = sibling;
            if (sibling != nullptr) {
                sibling->prevSib = nullptr;
            } else {
                parent->lastChild = nullptr;
            }
            DestroyChild(child);
            if (sibling != nullptr) {
                child = sibling;
                break;
            }
            if (parent == window) {
                return;
            }
            child = parent;
        }
    }
}

} // namespace

bool StructureEventWanted(const WindowRecord *window) {
    return WindowSelects(window, StructureNotifyMask) ||
           (window->parent != nullptr && WindowSelects(window->parent, SubstructureNotifyMask));
}

int DeleteWindow(void *value, XID id) {
    auto *window = static_cast<WindowRecord *>(value);
    (void)UnmapWindow(window, false);
    CrushTree(window);
    WindowRecord *parent = window->parent;
    if (id != 0 && parent != nullptr) {
        SendDestroyNotify(window);
    }
    FreeWindowResources(window);
    if (parent != nullptr) {
        ChildIndexUnlinking(window);
        UnlinkFromSiblings(window);
    } else if (RootWindowTable != nullptr &&
               RootWindowTable[window->drawable.screen->index] == window) {
        RootWindowTable[window->drawable.screen->index] = nullptr;
    }
    if (parent == nullptr) {
        ChildIndexFree(window);
    }
    ServerFree(window);
    return Success;
}

void DestroySubwindows(WindowRecord *window, ClientPtr client) {
    UnmapSubwindows(window);
    while (window->lastChild != nullptr) {
        FreeResource(window->lastChild->drawable.id, RT_NONE);
    }
}

void FreeValidateRec(WindowRecord *window) {
    if (HasValidateRec(window)) {
        RegionUninit(&window->valdata->exposed);
        RegionUninit(&window->valdata->borderExposed);
        RegionFree(window->valdata->borderVisible);
        ServerFree(window->valdata);
    }
    window->valdata = nullptr;
}

void FreeWindowResources(WindowRecord *window) {
    ScreenRec *screen = window->drawable.screen;
    DeleteWindowFromAnySaveSet(window);
    DeleteWindowFromAnySelections(window);
    ForgetWindowInEvents(window, true);
    FreeValidateRec(window);
    RegionUninit(&window->clipList);
    RegionUninit(&window->winSize);
    RegionUninit(&window->borderClip);
    RegionUninit(&window->borderSize);
    if (window->optional != nullptr) {
        RegionFree(window->optional->boundingShape);
        RegionFree(window->optional->clipShape);
        window->optional->boundingShape = nullptr;
        window->optional->clipShape = nullptr;
    }
    if (!window->borderIsPixel) {
        ReleasePixmap(window->border.pixmap);
        window->borderIsPixel = 1;
    }
    if (window->backgroundState == BackgroundPixmap) {
        ReleasePixmap(window->background.pixmap);
        window->backgroundState = BackgroundNone;
    }
    DeleteAllWindowProperties(window);
    screen->ScreenDestroyWindow(window);
    FreeWindowOptional(window);
}
