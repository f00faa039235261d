// ConfigureWindow and CirculateWindow: validation, redirection to a window manager, the choice
// of the new stacking position, and the hand-off to the screen's window operations.
#include <algorithm>
#include <bit>

#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/screen.h"
#include "core/windows/child_index.h"
#include "core/windows/window_hooks.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "os/log.h"
#include "os/options.h"

namespace {

enum class ConfigureAction { Restack, Move, Resize, Reborder };

// The box of a window with its border, at the given outer corner (screen coordinates).
Box OuterBox(int x, int y, int width, int height, int bw) {
    return Box{ClampCoordinate(x), ClampCoordinate(y), ClampCoordinate(x + width + 2 * bw),
               ClampCoordinate(y + height + 2 * bw)};
}

Box WindowOuterBox(const WindowRecord *window) {
    int bw = window->borderWidth;
    return OuterBox(window->drawable.x - bw, window->drawable.y - bw, window->drawable.width,
                    window->drawable.height, bw);
}

bool BoxesOverlap(const Box &a, const Box &b) {
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

// Whether a mapped sibling met walking from the window along the link (up to stop, excluded)
// overlaps the box.
bool MappedSiblingOverlaps(WindowRecord *window, WindowRecord *WindowRecord::*link,
                           WindowRecord *stop, const Box &box) {
    for (WindowRecord *sibling = window->*link; sibling != nullptr && sibling != stop;
         sibling = sibling->*link) {
        if (!sibling->mapped) {
            continue;
        }
        Box siblingBox = WindowOuterBox(sibling);
        if (BoxesOverlap(siblingBox, box) &&
            ShapedBoxesOverlap(window, &box, sibling, &siblingBox)) {
            return true;
        }
    }
    return false;
}

// Whether a mapped sibling above the window (up to the head) overlaps the box.
bool AnyWindowOverlapsMe(WindowRecord *window, WindowRecord *head, const Box &box) {
    return MappedSiblingOverlaps(window, &WindowRecord::prevSib, head, box);
}

// Whether the box overlaps a mapped sibling below the window.
bool IOverlapAnyWindow(WindowRecord *window, const Box &box) {
    return MappedSiblingOverlaps(window, &WindowRecord::nextSib, nullptr, box);
}

bool IsSiblingAboveMe(WindowRecord *window, WindowRecord *sibling) {
    for (WindowRecord *w = window->parent->firstChild; w != nullptr; w = w->nextSib) {
        if (w == sibling) {
            return true;
        }
        if (w == window) {
            return false;
        }
    }
    return false;
}

// The next sibling the window should have under the stack mode; box is the window's extents
// at the requested geometry.
WindowRecord *ChooseNextSibling(WindowRecord *window, WindowRecord *sibling, int stackMode,
                                const Box &box) {
    WindowRecord *parent = window->parent;
    WindowRecord *head = ScreenSaverChild(parent);
    WindowRecord *first = head != nullptr ? head->nextSib : parent->firstChild;
    if (parent->firstChild == window && parent->lastChild == window) {
        return nullptr;
    }
    switch (stackMode) {
    case Above:
        if (sibling != nullptr) {
            return sibling;
        }
        return window == first ? window->nextSib : first;
    case Below:
        if (sibling != nullptr) {
            return sibling->nextSib == window ? window->nextSib : sibling->nextSib;
        }
        return nullptr;
    case TopIf:
    case BottomIf:
    case Opposite:
        if ((!window->mapped || (sibling != nullptr && !sibling->mapped)) && !bugCompatibility) {
            return window->nextSib;
        }
        break;
    default:
        LogPrintf("Internal error in ConfigureWindow, smode == %d\n", stackMode);
        return window->nextSib;
    }
    if (sibling != nullptr) {
        bool touches = RegionContainsRect(&sibling->borderSize, &box) != RectangleOut;
        bool above = IsSiblingAboveMe(window, sibling);
        if (!touches) {
            return window->nextSib;
        }
        if (stackMode == TopIf) {
            return above ? first : window->nextSib;
        }
        if (stackMode == BottomIf) {
            return above ? window->nextSib : nullptr;
        }
        return above ? first : nullptr;
    }
    if (stackMode != BottomIf && AnyWindowOverlapsMe(window, head, box)) {
        return first;
    }
    if (stackMode != TopIf && IOverlapAnyWindow(window, box)) {
        return nullptr;
    }
    return window->nextSib;
}

} // namespace

// Sends a redirect event to the window manager of the parent. True when the request was
// redirected (the operation must not happen).
bool RedirectToManager(WindowRecord *window, ProtocolEvent *event, XID *parentField,
                       ClientPtr client) {
    WindowRecord *parent = window->parent;
    ClientPtr owner = clients[CLIENT_ID(window->drawable.id)];
    ClientPtr leader = owner != nullptr ? AppGroupLeader(owner) : nullptr;
    bool controlled = leader != nullptr && AppGroupControlsParent(owner, parent);
    if (window->overrideRedirect ||
        (!WindowSelects(parent, SubstructureRedirectMask) && !controlled)) {
        return false;
    }
    if (controlled && leader != client) {
        *parentField = AppGroupId(owner);
        (void)TryDeliverToClient(leader, event, 1, 0, 0, nullptr);
        return true;
    }
    return DeliverToRedirectingClient(parent, event, 1, SubstructureRedirectMask, client) == 1;
}

Region *ShapedBoxRegion(WindowRecord *window, const Box *box) {
    Region *region = RegionNew(box, 1);
    const Region *shape = window->optional != nullptr ? window->optional->boundingShape : nullptr;
    if (shape == nullptr) {
        return region;
    }
    // The shape is relative to the inside corner of the window at the box's place.
    Region placed;
    RegionInitInPlace(&placed, nullptr, 1);
    RegionCopyFrom(&placed, shape);
    RegionTranslateClamped(&placed, box->x1 + window->borderWidth, box->y1 + window->borderWidth);
    RegionIntersection(region, region, &placed);
    RegionUninit(&placed);
    return region;
}

bool ShapedBoxesOverlap(WindowRecord *window, const Box *box, WindowRecord *sibling,
                        const Box *siblingBox) {
    bool windowShaped = window->optional != nullptr && window->optional->boundingShape;
    bool siblingShaped = sibling->optional != nullptr && sibling->optional->boundingShape;
    if (!windowShaped && !siblingShaped) {
        return BoxesOverlap(*box, *siblingBox);
    }
    Region *a = ShapedBoxRegion(window, box);
    Region *b = ShapedBoxRegion(sibling, siblingBox);
    RegionIntersection(a, a, b);
    bool overlap = RegionNotEmpty(a);
    RegionFree(a);
    RegionFree(b);
    return overlap;
}

int WindowIdDiffers(WindowRecord *window, void *data) {
    return window->drawable.id == *static_cast<XID *>(data) ? WT_STOPWALKING : WT_WALKCHILDREN;
}

WindowRecord *MoveWindowInStack(WindowRecord *window, WindowRecord *next) {
    WindowRecord *parent = window->parent;
    WindowRecord *oldNext = window->nextSib;
    if (oldNext == next) {
        return window;
    }
    WindowRecord *firstChange = window;
    if (next == nullptr) {
        firstChange = oldNext;
    } else if (parent->firstChild == next) {
        firstChange = window;
    } else if (parent->firstChild == window) {
        firstChange = oldNext;
    } else if (parent->lastChild == window) {
        firstChange = window;
    } else {
        // The window moves up when its new next sibling lies above it: then the window is the
        // highest change, else its old next sibling is.
        for (WindowRecord *w = parent->firstChild; w != nullptr; w = w->nextSib) {
            if (w == next) {
                firstChange = window;
                break;
            }
            if (w == window) {
                firstChange = oldNext;
                break;
            }
        }
    }

    UnlinkFromSiblings(window);
    LinkBeforeSibling(window, next);
    ChildIndexLinked(window);
    return firstChange;
}

WindowRecord *RestackWindowAndHost(WindowRecord *window, WindowRecord *next) {
    if (next != window->nextSib) {
        RestackTopLevelHwnd(window, next, window->parent);
    }
    return MoveWindowInStack(window, next);
}

namespace {

// Whether moving the window before next (null: to the bottom) passes a viewable sibling that
// its border overlaps: only then do any clips change. A window raised above siblings that are
// all unmapped, or that lie elsewhere on the screen, keeps every clip as it was, and the clip
// pass would only walk all the siblings to find that out.
bool StackMoveChangesClips(const WindowRecord *window, const WindowRecord *next) {
    if (next == window->nextSib) {
        return false;
    }
    Box box = RegionExtents(&window->borderSize);
    auto overlaps = [&box](const WindowRecord *w) {
        return w->viewable && RegionContainsRect(&w->borderSize, &box) != RectangleOut;
    };
    // Up: next lies above the window, and the siblings passed are those from next down to it.
    if (next != nullptr) {
        bool passed = false;
        for (const WindowRecord *w = window->prevSib; w != nullptr; w = w->prevSib) {
            passed = passed || overlaps(w);
            if (w == next) {
                return passed;
            }
        }
    }
    // Down: the siblings passed are those below the window down to next (or the bottom).
    for (const WindowRecord *w = window->nextSib; w != nullptr && w != next; w = w->nextSib) {
        if (overlaps(w)) {
            return true;
        }
    }
    return false;
}

} // namespace

void ApplyStackChange(WindowRecord *window, WindowRecord *next, int kind) {
    if (window->parent == nullptr) {
        return;
    }
    ScreenRec *screen = window->drawable.screen;
    if (next != window->nextSib) {
        RestackTopLevelHwnd(window, next, window->parent);
    }
    const bool clipsChange = window->viewable && StackMoveChangesClips(window, next);
    WindowRecord *firstChange = MoveWindowInStack(window, next);
    if (clipsChange) {
        WindowRecord *layer = nullptr;
        bool anyMarked = screen->MarkOverlappedWindows(window, firstChange, &layer);
        if (layer != window) {
            firstChange = layer;
        }
        bool saveUnderChanged = false;
        if (screen->saveUnderSupport == SaveUnderThroughBackingStore) {
            saveUnderChanged = screen->ChangeSaveUnder(layer, firstChange);
        }
        // Among a root's many children a restack leaves the root's own clip as it was (its
        // children cover the same area in any order), so the validation need not rework the
        // root's clip in the rows of every window the restack passes.
        const int validateKind =
            kind == VTOther && HasChildIndex(layer->parent) ? VTStack : kind;
        if (anyMarked) {
            screen->ValidateTree(layer->parent, firstChange, validateKind);
            screen->HandleExposures(layer->parent);
        }
        if (saveUnderChanged) {
            screen->PostChangeSaveUnder(layer, firstChange);
        }
        if (anyMarked && screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(layer->parent, firstChange, validateKind);
        }
    }
    if (window->realized) {
        RecheckSpriteWindow();
    }
}

void TranslateForGravity(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity,
                         int *resultX, int *resultY) {
    int hw = dw / 2;
    int hh = dh / 2;
    switch (gravity) {
    case NorthGravity:
        x += hw;
        break;
    case NorthEastGravity:
        x += dw;
        break;
    case WestGravity:
        y += hh;
        break;
    case CenterGravity:
        x += hw;
        y += hh;
        break;
    case EastGravity:
        x += dw;
        y += hh;
        break;
    case SouthWestGravity:
        y += dh;
        break;
    case SouthGravity:
        x += hw;
        y += dh;
        break;
    case SouthEastGravity:
        x += dw;
        y += dh;
        break;
    case StaticGravity:
        x = oldx;
        y = oldy;
        break;
    default:
        break;
    }
    *resultX = x;
    *resultY = y;
}

namespace {

// Recomputes a window's screen position and regions from its parent's, and tells the device.
void RepositionWindow(WindowRecord *window) {
    WindowRecord *parent = window->parent;
    window->drawable.x = ClampCoordinate(parent->drawable.x + window->origin.x);
    window->drawable.y = ClampCoordinate(parent->drawable.y + window->origin.y);
    UpdateWinSizeRegion(window);
    UpdateBorderSizeRegion(window);
    window->drawable.screen->PositionWindow(window, window->drawable.x, window->drawable.y);
}

// The same for every descendant of the window, depth first.
void RepositionSubtree(WindowRecord *top) {
    for (WindowRecord *window = top->firstChild; window != nullptr;
         window = NextInSubtree(window, top)) {
        RepositionWindow(window);
    }
}

} // namespace

void RepositionChildren(WindowRecord *window, int dx, int dy, int dw, int dh) {
    for (WindowRecord *child = window->firstChild; child != nullptr; child = child->nextSib) {
        if ((dw != 0 || dh != 0) && child->winGravity > NorthWestGravity) {
            int x = child->origin.x;
            int y = child->origin.y;
            TranslateForGravity(x, y, x - dx, y - dy, dw, dh, child->winGravity, &x, &y);
            if (x != child->origin.x || y != child->origin.y) {
                ProtocolEvent event{};
                event.u.type = GravityNotify;
                event.gravity.window = child->drawable.id;
                event.gravity.x = static_cast<std::int16_t>(x - child->borderWidth);
                event.gravity.y = static_cast<std::int16_t>(y - child->borderWidth);
                DeliverEvents(child, &event, 1, nullptr);
                child->origin = xPoint{ClampCoordinate(x), ClampCoordinate(y)};
            }
        }
        RepositionWindow(child);
        RepositionSubtree(child);
    }
}

int ConfigureWindow(WindowRecord *window, std::uint32_t mask, std::span<const std::uint32_t> values,
                    ClientPtr client) {
    constexpr std::uint32_t KnownBits = 0x7F;
    if (window->drawable.drawableClass == InputOnly && (mask & CWBorderWidth) != 0) {
        return BadMatch;
    }
    if ((mask & CWSibling) != 0 && (mask & CWStackMode) == 0) {
        return BadMatch;
    }
    if (values.size() < static_cast<std::size_t>(std::popcount(mask & KnownBits))) {
        return BadLength;
    }
    WindowRecord *parent = window->parent;
    int oldBw = window->borderWidth;
    int oldX = parent != nullptr ? window->origin.x - oldBw : window->drawable.x;
    int oldY = parent != nullptr ? window->origin.y - oldBw : window->drawable.y;
    int x = oldX;
    int y = oldY;
    int width = window->drawable.width;
    int height = window->drawable.height;
    int bw = oldBw;
    std::size_t next = 0;
    auto signed16 = [](std::uint32_t value) {
        return static_cast<int>(static_cast<std::int16_t>(value));
    };

    if ((mask & CWX) != 0) {
        x = signed16(values[next++]);
    }
    if ((mask & CWY) != 0) {
        y = signed16(values[next++]);
    }
    ConfigureAction action = ConfigureAction::Restack;
    if ((mask & (CWWidth | CWHeight)) != 0) {
        action = ConfigureAction::Resize;
        if ((mask & CWWidth) != 0) {
            width = static_cast<int>(values[next++] & 0xFFFF);
        }
        if ((mask & CWHeight) != 0) {
            height = static_cast<int>(values[next++] & 0xFFFF);
        }
        if (width == 0 || height == 0) {
            client->errorValue = 0;
            return BadValue;
        }
    } else if ((mask & (CWX | CWY)) != 0) {
        action = ConfigureAction::Move;
    }
    if ((mask & CWBorderWidth) != 0) {
        bw = static_cast<int>(values[next++] & 0xFFFF);
    }
    WindowRecord *sibling = nullptr;
    XID siblingId = 0;
    if ((mask & CWSibling) != 0) {
        siblingId = values[next++];
        sibling = LookupWindow(siblingId, client);
        if (sibling == nullptr) {
            client->errorValue = siblingId;
            return BadWindow;
        }
        if (sibling->parent != parent || sibling == window) {
            return BadMatch;
        }
    }
    int stackMode = Above;
    if ((mask & CWStackMode) != 0) {
        stackMode = static_cast<int>(values[next++] & 0xFF);
        if (stackMode > Opposite) {
            client->errorValue = static_cast<XID>(stackMode);
            return BadValue;
        }
    }
    if ((mask & ~KnownBits) != 0) {
        client->errorValue = mask;
        return BadValue;
    }
    if (parent == nullptr) {
        return Success;
    }

    WindowRecord *newNext = window->nextSib;
    if ((mask & CWStackMode) != 0) {
        Box box = OuterBox(parent->drawable.x + x, parent->drawable.y + y, width, height, bw);
        newNext = ChooseNextSibling(window, sibling, stackMode, box);
    }

    ProtocolEvent request{};
    request.u.type = ConfigureRequest;
    request.u.detail = static_cast<std::uint8_t>(stackMode);
    request.configureRequest.parent = parent->drawable.id;
    request.configureRequest.window = window->drawable.id;
    request.configureRequest.sibling = (mask & CWSibling) != 0 ? siblingId : 0;
    request.configureRequest.x = static_cast<std::int16_t>(x);
    request.configureRequest.y = static_cast<std::int16_t>(y);
    request.configureRequest.width = static_cast<std::uint16_t>(width);
    request.configureRequest.height = static_cast<std::uint16_t>(height);
    request.configureRequest.borderWidth = static_cast<std::uint16_t>(bw);
    request.configureRequest.valueMask = static_cast<std::uint16_t>(mask);
    if (RedirectToManager(window, &request, &request.configureRequest.parent, client)) {
        return Success;
    }

    if (action == ConfigureAction::Resize) {
        bool sizeChanges = width != window->drawable.width || height != window->drawable.height;
        if (sizeChanges && WindowSelects(window, ResizeRedirectMask)) {
            ProtocolEvent resize{};
            resize.u.type = ResizeRequest;
            resize.resizeRequest.window = window->drawable.id;
            resize.resizeRequest.width = static_cast<std::uint16_t>(width);
            resize.resizeRequest.height = static_cast<std::uint16_t>(height);
            if (DeliverToRedirectingClient(window, &resize, 1, ResizeRedirectMask, client) == 1) {
                width = window->drawable.width;
                height = window->drawable.height;
                sizeChanges = false;
            }
        }
        if (!sizeChanges) {
            if ((mask & (CWX | CWY)) != 0) {
                action = ConfigureAction::Move;
            } else if ((mask & (CWStackMode | CWBorderWidth)) != 0) {
                action = ConfigureAction::Restack;
            } else {
                return Success;
            }
        }
    }
    if (action != ConfigureAction::Resize) {
        bool changes = ((mask & CWX) != 0 && x != oldX) || ((mask & CWY) != 0 && y != oldY) ||
                       ((mask & CWBorderWidth) != 0 && bw != oldBw) ||
                       ((mask & CWStackMode) != 0 && newNext != window->nextSib);
        if (!changes) {
            return Success;
        }
    }

    if (StructureEventWanted(window)) {
        ProtocolEvent event{};
        event.u.type = ConfigureNotify;
        event.configureNotify.window = window->drawable.id;
        event.configureNotify.aboveSibling = newNext != nullptr ? newNext->drawable.id : 0;
        event.configureNotify.x = static_cast<std::int16_t>(x);
        event.configureNotify.y = static_cast<std::int16_t>(y);
        event.configureNotify.width = static_cast<std::uint16_t>(width);
        event.configureNotify.height = static_cast<std::uint16_t>(height);
        event.configureNotify.borderWidth = static_cast<std::uint16_t>(bw);
        event.configureNotify.override = window->overrideRedirect;
        DeliverEvents(window, &event, 1, nullptr);
    }

    ScreenRec *screen = window->drawable.screen;
    if ((mask & CWBorderWidth) != 0) {
        if (action == ConfigureAction::Restack) {
            action = ConfigureAction::Move;
            window->borderWidth = static_cast<std::uint16_t>(bw);
        } else if (action == ConfigureAction::Move && oldX + oldBw == x + bw &&
                   oldY + oldBw == y + bw) {
            action = ConfigureAction::Reborder;
            screen->ChangeBorderWidth(window, static_cast<unsigned>(bw));
        } else {
            window->borderWidth = static_cast<std::uint16_t>(bw);
        }
    }
    switch (action) {
    case ConfigureAction::Move:
        screen->ScreenMoveWindow(window, x, y, newNext,
                                 (mask & CWBorderWidth) != 0 ? VTOther : VTMove);
        break;
    case ConfigureAction::Resize:
        screen->ResizeWindow(window, x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), newNext);
        break;
    case ConfigureAction::Restack:
        if ((mask & CWStackMode) != 0) {
            ApplyStackChange(window, newNext, VTOther);
        }
        break;
    case ConfigureAction::Reborder:
        break;
    }
    if (action != ConfigureAction::Restack) {
        CheckCursorConfinement(window);
    }
    return Success;
}

int CirculateWindow(WindowRecord *parent, int direction, ClientPtr client) {
    WindowRecord *head = ScreenSaverChild(parent);
    WindowRecord *first = head != nullptr ? head->nextSib : parent->firstChild;
    WindowRecord *target = nullptr;
    if (direction == RaiseLowest) {
        for (WindowRecord *w = parent->lastChild; w != nullptr && w != head; w = w->prevSib) {
            if (w->mapped && AnyWindowOverlapsMe(w, head, WindowOuterBox(w))) {
                target = w;
                break;
            }
        }
    } else {
        for (WindowRecord *w = first; w != nullptr; w = w->nextSib) {
            if (w->mapped && IOverlapAnyWindow(w, WindowOuterBox(w))) {
                target = w;
                break;
            }
        }
    }
    if (target == nullptr) {
        return Success;
    }
    ProtocolEvent event{};
    event.circulate.event = parent->drawable.id;
    event.circulate.window = target->drawable.id;
    event.circulate.parent = parent->drawable.id;
    event.circulate.place = direction == RaiseLowest ? PlaceOnTop : PlaceOnBottom;
    if (WindowSelects(parent, SubstructureRedirectMask)) {
        event.u.type = CirculateRequest;
        if (DeliverToRedirectingClient(parent, &event, 1, SubstructureRedirectMask, client) == 1) {
            return Success;
        }
    }
    event.u.type = CirculateNotify;
    DeliverEvents(target, &event, 1, nullptr);
    ApplyStackChange(target, direction == RaiseLowest ? first : nullptr, VTStack);
    return Success;
}
