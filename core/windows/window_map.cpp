// Mapping and unmapping of windows and subtrees, realization, and small visibility questions.
#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/screen.h"
#include "core/windows/child_index.h"
#include "core/windows/screen_saver.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"

namespace {

bool EmulatesSaveUnders(const ScreenRec *screen) {
    return screen->saveUnderSupport == SaveUnderThroughBackingStore;
}

void SendMapNotify(WindowRecord *window) {
    if (!StructureEventWanted(window)) {
        return;
    }
    ProtocolEvent event{};
    event.u.type = MapNotify;
    event.mapNotify.window = window->drawable.id;
    event.mapNotify.override = window->overrideRedirect;
    DeliverEvents(window, &event, 1, nullptr);
}

void SendUnmapNotify(WindowRecord *window, bool fromConfigure) {
    if (!StructureEventWanted(window)) {
        return;
    }
    ProtocolEvent event{};
    event.u.type = UnmapNotify;
    event.unmapNotify.window = window->drawable.id;
    event.unmapNotify.fromConfigure = fromConfigure ? 1 : 0;
    DeliverEvents(window, &event, 1, nullptr);
}

// Realizes the mapped part of the subtree, depth first, descending only into mapped windows.
void RealizeTree(WindowRecord *top) {
    ScreenRec *screen = top->drawable.screen;
    WindowRecord *window = top;
    while (window != nullptr) {
        if (!window->mapped) {
            window = NextSkippingChildren(window, top);
            continue;
        }
        window->realized = 1;
        window->viewable = window->drawable.drawableClass == InputOutput;
        ChildIndexNote(window);
        if (window->viewable && window->saveUnder) {
            ++deltaSaveUndersViewable;
        }
        screen->RealizeWindow(window);
        window = NextInSubtree(window, top);
    }
}

bool OfferMapRequest(WindowRecord *window, ClientPtr client) {
    ProtocolEvent event{};
    event.u.type = MapRequest;
    event.mapRequest.parent = window->parent->drawable.id;
    event.mapRequest.window = window->drawable.id;
    return RedirectToManager(window, &event, &event.mapRequest.parent, client);
}

} // namespace

int MapWindow(WindowRecord *window, ClientPtr client) {
    if (window->mapped) {
        return Success;
    }
    ScreenRec *screen = window->drawable.screen;
    WindowRecord *parent = window->parent;
    if (parent == nullptr) {
        window->mapped = 1;
        window->realized = 1;
        window->viewable = window->drawable.drawableClass == InputOutput;
        screen->RealizeWindow(window);
        if (screen->ClipNotify != nullptr) {
            screen->ClipNotify(window, 0, 0);
        }
        if (screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(nullptr, window, VTMap);
        }
        Region exposed;
        RegionInitInPlace(&exposed, nullptr, 1);
        RegionCopyFrom(&exposed, &window->clipList);
        screen->WindowExposures(window, &exposed, nullptr);
        RegionUninit(&exposed);
        return Success;
    }
    if (OfferMapRequest(window, client)) {
        return Success;
    }

    window->mapped = 1;
    SendMapNotify(window);
    if (!parent->realized) {
        return Success;
    }
    RealizeTree(window);
    if (window->viewable) {
        WindowRecord *layer = window;
        bool anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
        bool saveUnderChanged = false;
        if (EmulatesSaveUnders(screen)) {
            saveUnderChanged = screen->ChangeSaveUnder(layer, window->nextSib);
        }
        if (anyMarked) {
            screen->ValidateTree(layer->parent, layer, VTMap);
            screen->HandleExposures(layer->parent);
        }
        if (saveUnderChanged) {
            screen->PostChangeSaveUnder(layer, window->nextSib);
        }
        if (anyMarked && screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(layer->parent, layer, VTMap);
        }
    }
    RecheckSpriteWindow();
    return Success;
}

void MapSubwindows(WindowRecord *parent, ClientPtr client) {
    ScreenRec *screen = parent->drawable.screen;
    bool redirected = WindowSelects(parent, SubstructureRedirectMask);
    WindowRecord *firstMapped = nullptr;
    bool anyMarked = false;
    bool saveUnderNoted = false;
    for (WindowRecord *child = parent->firstChild; child != nullptr; child = child->nextSib) {
        if (child->mapped) {
            continue;
        }
        if (redirected && !child->overrideRedirect) {
            ProtocolEvent event{};
            event.u.type = MapRequest;
            event.mapRequest.parent = parent->drawable.id;
            event.mapRequest.window = child->drawable.id;
            if (DeliverToRedirectingClient(parent, &event, 1, SubstructureRedirectMask, client) ==
                1) {
                continue;
            }
        }
        child->mapped = 1;
        SendMapNotify(child);
        if (firstMapped == nullptr) {
            firstMapped = child;
        }
        if (!parent->realized) {
            continue;
        }
        RealizeTree(child);
        if (child->viewable) {
            anyMarked = screen->MarkOverlappedWindows(child, child, nullptr) || anyMarked;
            saveUnderNoted = saveUnderNoted || EmulatesSaveUnders(screen);
        }
    }
    if (firstMapped == nullptr) {
        return;
    }
    WindowRecord *layer = screen->FirstLayerChild(parent);
    WindowRecord *firstSaveUnderChange = nullptr;
    if (anyMarked && saveUnderNoted) {
        for (WindowRecord *child = parent->firstChild; child != nullptr; child = child->nextSib) {
            if (screen->ChangeSaveUnder(child, child->nextSib) && firstSaveUnderChange == nullptr) {
                firstSaveUnderChange = child;
            }
        }
    }
    if (anyMarked) {
        screen->ValidateTree(parent, firstMapped, VTMap);
        screen->HandleExposures(parent);
    }
    if (firstSaveUnderChange != nullptr) {
        screen->PostChangeSaveUnder(layer, firstSaveUnderChange->nextSib);
    }
    if (anyMarked && screen->PostValidateTree != nullptr) {
        screen->PostValidateTree(parent, firstMapped, VTMap);
    }
    if (parent->realized) {
        RecheckSpriteWindow();
    }
}

void UnrealizeTree(WindowRecord *top, bool fromConfigure) {
    ScreenRec *screen = top->drawable.screen;
    WindowRecord *window = top;
    while (window != nullptr) {
        if (!window->realized) {
            window = NextSkippingChildren(window, top);
            continue;
        }
        window->realized = 0;
        window->visibility = VisibilityNotViewable;
        screen->UnrealizeWindow(window);
        ForgetWindowInEvents(window, false);
        if (window->viewable) {
            if (window->saveUnder) {
                --deltaSaveUndersViewable;
            }
            window->viewable = 0;
            if (window->backStorage != nullptr && screen->SaveObscuredAreas != nullptr) {
                screen->SaveObscuredAreas(window, &window->clipList, 0, 0);
            }
            screen->MarkUnrealizedWindow(window, top, fromConfigure);
            window->drawable.serialNumber = NewSerialNumber();
        }
        window = NextInSubtree(window, top);
    }
}

int UnmapWindow(WindowRecord *window, bool fromConfigure) {
    if (!window->mapped || window->parent == nullptr) {
        return Success;
    }
    ScreenRec *screen = window->drawable.screen;
    SendUnmapNotify(window, fromConfigure);
    bool wasViewable = window->viewable;
    bool wasRealized = window->realized;
    WindowRecord *layer = window;
    if (wasViewable && !fromConfigure) {
        window->valdata = UnmapValData();
        ChildIndexNote(window);
        (void)screen->MarkOverlappedWindows(window, window->nextSib, &layer);
        screen->MarkWindow(layer->parent);
    }
    window->mapped = 0;
    if (wasRealized) {
        UnrealizeTree(window, fromConfigure);
    }
    if (wasViewable) {
        if (!fromConfigure) {
            screen->ValidateTree(layer->parent, window, VTUnmap);
            screen->HandleExposures(layer->parent);
        }
        if (EmulatesSaveUnders(screen) && screen->ChangeSaveUnder(layer, window->nextSib)) {
            screen->PostChangeSaveUnder(layer, window->nextSib);
        }
        window->saveUnderInEffect = 0;
        if (!fromConfigure && screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(layer->parent, window, VTUnmap);
        }
    }
    if (wasRealized && !fromConfigure) {
        RecheckSpriteWindow();
    }
    return Success;
}

void UnmapSubwindows(WindowRecord *parent) {
    if (parent->firstChild == nullptr) {
        return;
    }
    ScreenRec *screen = parent->drawable.screen;
    bool wasRealized = parent->realized;
    bool wasViewable = parent->viewable;
    bool anyMarked = false;
    WindowRecord *head = ScreenSaverChild(parent);
    for (WindowRecord *child = parent->lastChild; child != nullptr && child != head;
         child = child->prevSib) {
        if (!child->mapped) {
            continue;
        }
        SendUnmapNotify(child, false);
        if (child->viewable) {
            child->valdata = UnmapValData();
            ChildIndexNote(child);
            anyMarked = true;
        }
        child->mapped = 0;
        if (child->realized) {
            UnrealizeTree(child, false);
        }
        if (wasViewable) {
            child->saveUnderInEffect = 0;
            if (child->backStorage != nullptr && screen->SaveObscuredAreas != nullptr) {
                screen->SaveObscuredAreas(child, &child->clipList, 0, 0);
            }
        }
    }
    if (wasViewable) {
        WindowRecord *layer = screen->FirstLayerChild(parent);
        if (anyMarked) {
            screen->MarkWindow(parent);
            screen->ValidateTree(parent, head, VTUnmap);
            screen->HandleExposures(parent);
        }
        if (EmulatesSaveUnders(screen) && screen->ChangeSaveUnder(layer, layer)) {
            screen->PostChangeSaveUnder(layer, layer);
        }
        if (anyMarked && screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(parent, head, VTUnmap);
        }
    }
    if (wasRealized) {
        RecheckSpriteWindow();
    }
}

bool PointInBorderClip(WindowRecord *window, int x, int y) {
    return window->realized && RegionPointIn(&window->borderClip, x, y, nullptr);
}

Region *NotClippedByChildren(WindowRecord *window) {
    Region *region = RegionNew(nullptr, 1);
    bool saverCovers = window->parent == nullptr && screenIsSaved == ScreenSaverOn &&
                       savedScreenInfo[window->drawable.screen->index].window != nullptr;
    if (!saverCovers) {
        RegionIntersection(region, &window->borderClip, &window->winSize);
    }
    return region;
}

void SendVisibilityNotify(WindowRecord *window) {
    ProtocolEvent event{};
    event.u.type = VisibilityNotify;
    event.visibility.window = window->drawable.id;
    event.visibility.state = static_cast<std::uint8_t>(window->visibility);
    DeliverEvents(window, &event, 1, nullptr);
}
