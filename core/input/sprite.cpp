#include "core/input/sprite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cursors/cursor.h"
#include "core/events/events.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/input/input_device.h"
#include "core/input/input_hooks.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/child_index.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/log.h"
#include "wire/xproto.h"

SpriteState sprite;
WindowRecord **spriteTrace = nullptr;
int spriteTraceSize = 0;
int spriteTraceGood = 0;

namespace {

int NoColormapForWindow(WindowRecord *) {
    return 0;
}

bool NoCursorPosition(ScreenRec *, int, int, bool) {
    return false;
}

} // namespace

constinit SpriteDeviceHooks spriteDeviceHooks = {NoColormapForWindow, NoCursorPosition};

namespace {

// The screen's cursor procedures; the device layer may leave any of them out.
void CursorLimits(ScreenRec *screen, CursorRecord *cursor, Box *hotLimits, Box *physLimits) {
    if (screen->CursorLimits != nullptr) {
        screen->CursorLimits(screen, cursor, hotLimits, physLimits);
    } else {
        *physLimits = *hotLimits;
    }
}

void ConstrainCursor(ScreenRec *screen, Box *box) {
    if (screen->ConstrainCursor != nullptr) {
        screen->ConstrainCursor(screen, box);
    }
}

void SetCursorPosition(ScreenRec *screen, int x, int y, bool generateEvents) {
    if (screen->SetCursorPosition != nullptr) {
        (void)screen->SetCursorPosition(screen, x, y, generateEvents);
    }
}

void DisplayCursor(ScreenRec *screen, CursorRecord *cursor) {
    if (screen->DisplayCursor != nullptr) {
        (void)screen->DisplayCursor(screen, cursor);
    }
}

ValuatorClassRec *PointerValuator() {
    InputDevice *pointer = inputInfo.pointer;
    return pointer != nullptr ? pointer->valuator : nullptr;
}

std::uint16_t DeviceState() {
    std::uint16_t state = 0;
    if (inputInfo.keyboard != nullptr && inputInfo.keyboard->key != nullptr) {
        state |= inputInfo.keyboard->key->state;
    }
    if (inputInfo.pointer != nullptr && inputInfo.pointer->button != nullptr) {
        state |= inputInfo.pointer->button->state;
    }
    return state;
}

Region *BoundingShape(const WindowRecord *window) {
    return window->optional != nullptr ? window->optional->boundingShape : nullptr;
}

void SyntheticMotion(int x, int y) {
    InputDevice *pointer = inputInfo.pointer;
    if (pointer == nullptr) {
        return;
    }
    ProtocolEvent event{};
    event.u.type = MotionNotify;
    event.keyButtonPointer.rootX = static_cast<std::int16_t>(x);
    event.keyButtonPointer.rootY = static_cast<std::int16_t>(y);
    event.keyButtonPointer.time =
        syncEvents.playingEvents ? syncEvents.time.milliseconds : ServerCurrentTime.milliseconds;
    pointer->processInputProc(&event, pointer, 1);
}

void ClampToBox(const Box &box, int *x, int *y) {
    if (*x < box.x1) {
        *x = box.x1;
    } else if (*x >= box.x2) {
        *x = box.x2 - 1;
    }
    if (*y < box.y1) {
        *y = box.y1;
    } else if (*y >= box.y2) {
        *y = box.y2 - 1;
    }
}

bool FocusCovers(const WindowRecord *window) {
    InputDevice *keyboard = inputInfo.keyboard;
    if (keyboard == nullptr || keyboard->focus == nullptr) {
        return false;
    }
    WindowRecord *focus = FocusOf(keyboard);
    return focus != NoneWin &&
           (focus == window || focus == PointerRootWin || IsAncestor(focus, window));
}

void SendCrossingEvent(std::uint8_t type, int mode, int detail, WindowRecord *window, XID child) {
    ValuatorClassRec *valuator = PointerValuator();
    if (valuator != nullptr && window == valuator->motionHintWindow && detail != NotifyInferior) {
        valuator->motionHintWindow = nullptr;
    }
    InputDevice *pointer = inputInfo.pointer;
    GrabRecord *grab = pointer != nullptr ? pointer->grab : nullptr;
    Mask mask;
    ClientPtr grabClient = nullptr;
    if (grab != nullptr) {
        grabClient = clients[CLIENT_ID(grab->resource)];
        mask = window == grab->window ? grab->eventMask : 0;
        if (grab->ownerEvents && grabClient != nullptr) {
            mask |= GetClientEventMask(window, grabClient);
        }
    } else {
        mask = window->eventMask |
               (window->optional != nullptr ? window->optional->otherEventMasks : 0);
    }
    const Mask filter = EventFilterMasks[type];
    if ((mask & filter) == 0) {
        return;
    }
    ProtocolEvent event{};
    event.u.type = type;
    event.u.detail = static_cast<std::uint8_t>(detail);
    event.keyButtonPointer.time = ServerCurrentTime.milliseconds;
    event.keyButtonPointer.rootX = static_cast<std::int16_t>(sprite.hot.x);
    event.keyButtonPointer.rootY = static_cast<std::int16_t>(sprite.hot.y);
    FixUpEventFromWindow(&event, window, 0, false);
    const bool sameScreen = event.keyButtonPointer.sameScreen != 0;
    event.enterLeave.child = sameScreen ? child : 0;
    event.enterLeave.flags =
        static_cast<std::uint8_t>((sameScreen ? 2 : 0) | (FocusCovers(window) ? 1 : 0));
    event.enterLeave.state = DeviceState();
    event.enterLeave.mode = static_cast<std::uint8_t>(mode);
    if (grab != nullptr) {
        (void)TryDeliverToClient(grabClient, &event, 1, mask, filter, grab);
    } else {
        (void)DeliverEventsToWindow(window, &event, 1, filter, nullptr, 0);
    }
    if (type == EnterNotify && (mask & KeymapStateMask) != 0 && inputInfo.keyboard != nullptr &&
        inputInfo.keyboard->key != nullptr) {
        ProtocolEvent keymap{};
        keymap.keymap.type = KeymapNotify;
        std::memcpy(keymap.keymap.map, inputInfo.keyboard->key->down + 1, 31);
        if (grab != nullptr) {
            (void)TryDeliverToClient(grabClient, &keymap, 1, mask, KeymapStateMask, grab);
        } else {
            (void)DeliverEventsToWindow(window, &keymap, 1, KeymapStateMask, nullptr, 0);
        }
    }
}

// EnterNotify with the detail to every window strictly between ancestor and child, top down;
// each names the window below it on the path as its child.
void SendVirtualEnters(WindowRecord *ancestor, WindowRecord *child, int mode, int detail) {
    WindowRecord *parent = child->parent;
    if (parent == nullptr || parent == ancestor) {
        return;
    }
    SendVirtualEnters(ancestor, parent, mode, detail);
    SendCrossingEvent(EnterNotify, mode, detail, parent, child->drawable.id);
}

// LeaveNotify with the detail to every window from just above child up to (not including)
// ancestor, bottom up.
void SendVirtualLeaves(WindowRecord *child, WindowRecord *ancestor, int mode, int detail) {
    for (WindowRecord *window = child->parent; window != nullptr && window != ancestor;
         window = window->parent) {
        SendCrossingEvent(LeaveNotify, mode, detail, window, child->drawable.id);
        child = window;
    }
}

WindowRecord *CommonAncestor(WindowRecord *a, WindowRecord *b) {
    for (WindowRecord *x = a; x != nullptr; x = x->parent) {
        for (WindowRecord *y = b; y != nullptr; y = y->parent) {
            if (x == y) {
                return x;
            }
        }
    }
    return nullptr;
}

void GrowTrace(int needed) {
    if (needed <= spriteTraceSize) {
        return;
    }
    const int size = needed + 10;
    auto *trace = static_cast<WindowRecord **>(
        ServerRealloc(spriteTrace, static_cast<long>(size * sizeof(WindowRecord *))));
    if (trace == nullptr) {
        ReportFatalServerError("failed to allocate spriteTrace");
    }
    spriteTrace = trace;
    spriteTraceSize = size;
}

} // namespace

WindowRecord *GetCurrentRootWindow() {
    return spriteTraceGood > 0 ? spriteTrace[0]
                               : (RootWindowTable != nullptr ? RootWindowTable[0] : nullptr);
}

WindowRecord *GetSpriteWindow() {
    return sprite.win != nullptr ? sprite.win : GetCurrentRootWindow();
}

CursorRecord *GetSpriteCursor() {
    return sprite.current;
}

void GetSpritePosition(int *x, int *y) {
    *x = sprite.hotPhys.x;
    *y = sprite.hotPhys.y;
}

bool IsAncestor(const WindowRecord *a, const WindowRecord *b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    for (b = b->parent; b != nullptr; b = b->parent) {
        if (b == a) {
            return true;
        }
    }
    return false;
}

void ResetSprite() {
    sprite = SpriteState{};
    spriteTraceGood = 0;
}

void InitSpriteOnRoot(WindowRecord *root) {
    ScreenRec *screen = root->drawable.screen;
    GrowTrace(32);
    sprite.hot = HotSpot{screen, screen->width / 2, screen->height / 2};
    sprite.hotPhys = sprite.hot;
    sprite.hotLimits = Box{0, 0, static_cast<std::int16_t>(screen->width),
                           static_cast<std::int16_t>(screen->height)};
    sprite.hotShape = nullptr;
    sprite.win = root;
    sprite.current = WindowCursor(root);
    HoldCursor(sprite.current);
    spriteTrace[0] = root;
    spriteTraceGood = 1;
    CursorLimits(screen, sprite.current, &sprite.hotLimits, &sprite.physLimits);
    sprite.confined = false;
    ConstrainCursor(screen, &sprite.physLimits);
    SetCursorPosition(screen, sprite.hot.x, sprite.hot.y, false);
    DisplayCursor(screen, sprite.current);
}

void PlaceInitialSprite(WindowRecord *root) {
    int x = 0;
    int y = 0;
    GetPointerRootPosition(&x, &y);
    InitSpriteOnRoot(root);
    ClampToBox(sprite.physLimits, &x, &y);
    sprite.hot.x = sprite.hotPhys.x = x;
    sprite.hot.y = sprite.hotPhys.y = y;
    SetCursorPosition(sprite.hot.pScreen, x, y, false);
    (void)UpdateSpriteWindow(nullptr);
}

void ConstrainPhysicalSprite(CursorRecord *cursor, bool generateEvents, bool confineToScreen,
                             ScreenRec *screen) {
    if (cursor == nullptr || sprite.hotPhys.pScreen == nullptr) {
        return;
    }
    int x = sprite.hotPhys.x;
    int y = sprite.hotPhys.y;
    if (screen == nullptr) {
        screen = sprite.hotPhys.pScreen;
    }
    CursorLimits(screen, cursor, &sprite.hotLimits, &sprite.physLimits);
    sprite.confined = confineToScreen;
    ConstrainCursor(screen, &sprite.physLimits);
    ClampToBox(sprite.physLimits, &x, &y);
    if (sprite.hotShape != nullptr) {
        ClampToShapeRegion(sprite.hotShape, &x, &y);
    }
    if (screen != sprite.hotPhys.pScreen || x != sprite.hotPhys.x || y != sprite.hotPhys.y) {
        if (screen != sprite.hotPhys.pScreen) {
            sprite.hotPhys = HotSpot{screen, x, y};
        }
        SetCursorPosition(screen, x, y, generateEvents);
        if (!generateEvents) {
            SyntheticMotion(x, y);
        }
    }
}

void ClampToShapeRegion(const Region *shape, int *x, int *y) {
    Box box;
    if (RegionPointIn(shape, *x, *y, &box)) {
        return;
    }
    const Box extents = RegionExtents(shape);
    auto scanRow = [&](int row) {
        for (int i = *x; i < extents.x2; ++i) {
            if (RegionPointIn(shape, i, row, &box)) {
                *x = i;
                *y = row;
                return true;
            }
        }
        for (int i = *x - 1; i >= extents.x1; --i) {
            if (RegionPointIn(shape, i, row, &box)) {
                *x = i;
                *y = row;
                return true;
            }
        }
        return false;
    };
    const int startY = *y;
    if (scanRow(startY)) {
        return;
    }
    for (int row = startY + 1; row < extents.y2; ++row) {
        if (scanRow(row)) {
            return;
        }
    }
    for (int row = startY - 1; row >= extents.y1; --row) {
        if (scanRow(row)) {
            return;
        }
    }
}

void ConfineVirtualSprite(ProtocolEvent *queued, WindowRecord *window) {
    if (queued != nullptr) {
        sprite.hot.x = queued->keyButtonPointer.rootX;
        sprite.hot.y = queued->keyButtonPointer.rootY;
        InputDevice *pointer = inputInfo.pointer;
        window =
            pointer != nullptr && pointer->grab != nullptr ? pointer->grab->confineTo : nullptr;
    }
    if (window != nullptr) {
        if (sprite.hot.pScreen != window->drawable.screen) {
            sprite.hot.pScreen = window->drawable.screen;
            sprite.hot.x = sprite.hot.y = 0;
        }
        const Box extents = RegionExtents(&window->borderSize);
        ClampToBox(extents, &sprite.hot.x, &sprite.hot.y);
        if (BoundingShape(window) != nullptr) {
            ClampToShapeRegion(&window->borderSize, &sprite.hot.x, &sprite.hot.y);
        }
        if (queued != nullptr) {
            queued->keyButtonPointer.rootX = static_cast<std::int16_t>(sprite.hot.x);
            queued->keyButtonPointer.rootY = static_cast<std::int16_t>(sprite.hot.y);
        }
    }
    if (sprite.hot.pScreen != nullptr && RootWindowTable != nullptr) {
        GrowTrace(1);
        spriteTrace[0] = RootWindowTable[sprite.hot.pScreen->index];
    }
}

void ConfineSpriteToWindow(WindowRecord *window, bool generateEvents, bool confineToScreen) {
    if (syncEvents.playingEvents) {
        ConfineVirtualSprite(nullptr, window);
        SyntheticMotion(sprite.hot.x, sprite.hot.y);
        return;
    }
    sprite.hotLimits = RegionExtents(&window->borderSize);
    sprite.hotShape = BoundingShape(window) != nullptr ? &window->borderSize : nullptr;
    ConstrainPhysicalSprite(sprite.current, generateEvents, confineToScreen,
                            window->drawable.screen);
}

bool UpdateSpriteWindow(ProtocolEvent *motion) {
    WindowRecord *previous = sprite.win;
    if (motion != nullptr && !syncEvents.playingEvents) {
        if (sprite.hot.pScreen != sprite.hotPhys.pScreen) {
            sprite.hot.pScreen = sprite.hotPhys.pScreen;
            GrowTrace(1);
            spriteTrace[0] = RootWindowTable[sprite.hot.pScreen->index];
        }
        int x = motion->keyButtonPointer.rootX;
        int y = motion->keyButtonPointer.rootY;
        sprite.hot.x = x;
        sprite.hot.y = y;
        ClampToBox(sprite.physLimits, &sprite.hot.x, &sprite.hot.y);
        if (sprite.hotShape != nullptr) {
            ClampToShapeRegion(sprite.hotShape, &sprite.hot.x, &sprite.hot.y);
        }
        sprite.hotPhys = sprite.hot;
        if (sprite.hot.x != x || sprite.hot.y != y) {
            SetCursorPosition(sprite.hot.pScreen, sprite.hot.x, sprite.hot.y, false);
        }
        motion->keyButtonPointer.rootX = static_cast<std::int16_t>(sprite.hot.x);
        motion->keyButtonPointer.rootY = static_cast<std::int16_t>(sprite.hot.y);
    }
    sprite.win = FindWindowAtPoint(sprite.hot.x, sprite.hot.y);
    if (sprite.win == previous) {
        return true;
    }
    if (previous != nullptr) {
        if (motion == nullptr) {
            UpdateCurrentTimeIfNoInput();
        }
        SendEnterLeaveEvents(previous, sprite.win, NotifyNormal);
    }
    ChooseSpriteCursor();
    return false;
}

namespace {

bool WindowHoldsPoint(WindowRecord *window, int x, int y) {
    const int bw = window->borderWidth;
    if (!window->mapped || x < window->drawable.x - bw ||
        x >= window->drawable.x + window->drawable.width + bw || y < window->drawable.y - bw ||
        y >= window->drawable.y + window->drawable.height + bw) {
        return false;
    }
    Box box;
    return BoundingShape(window) == nullptr || RegionPointIn(&window->borderSize, x, y, &box);
}

} // namespace

WindowRecord *FindWindowAtPoint(int x, int y) {
    spriteTraceGood = 1;
    WindowRecord *root = spriteTrace[0];
    if (SpriteOutsideXWindows()) {
        // The pointer is on something the X windows do not show (a frame, the desktop), even
        // where an X window lies under it.
        return root;
    }
    WindowRecord *window = root->firstChild;
    static std::vector<WindowRecord *> nearby;
    // Outer edges are filed clamped to the coordinate range: points inside it are exact.
    constexpr int low = INT16_MIN + 1;
    constexpr int high = INT16_MAX - 1;
    Box spot{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
             static_cast<std::int16_t>(x + 1), static_cast<std::int16_t>(y + 1)};
    if (x >= low && x <= high && y >= low && y <= high &&
        ChildrenNearBox(root, spot, nullptr, &nearby)) {
        // Among a root's many children, only those filed at the point can hold it.
        auto found = std::find_if(nearby.begin(), nearby.end(),
                                  [&](WindowRecord *w) { return WindowHoldsPoint(w, x, y); });
        if (found == nearby.end()) {
            return root;
        }
        window = *found;
    }
    while (window != nullptr) {
        if (WindowHoldsPoint(window, x, y)) {
            GrowTrace(spriteTraceGood + 1);
            spriteTrace[spriteTraceGood++] = window;
            window = window->firstChild;
        } else {
            window = window->nextSib;
        }
    }
    return spriteTrace[spriteTraceGood - 1];
}

void RecheckSpriteWindow() {
    if (spriteTraceGood == 0) {
        return;
    }
    WindowRecord *before = sprite.win;
    if (TakeWindowsMoveFlag() && sprite.hot.pScreen != nullptr) {
        // A top-level moved by its Windows frame: the user dragged it with the cursor on the
        // frame, where no X motion was reported, so the pointer is taken from where the cursor
        // is now; the window under it is found again with its crossing events. (Putting it at
        // the moved window's corner instead would report a position the pointer never had.)
        int x = sprite.hot.x;
        int y = sprite.hot.y;
        GetPointerRootPosition(&x, &y);
        const Box &limits = sprite.hotLimits;
        if (limits.x1 < limits.x2 && limits.y1 < limits.y2) {
            x = std::clamp<int>(x, limits.x1, limits.x2 - 1);
            y = std::clamp<int>(y, limits.y1, limits.y2 - 1);
        }
        sprite.hot.x = x;
        sprite.hot.y = y;
        sprite.hotPhys = sprite.hot;
    }
    (void)UpdateSpriteWindow(nullptr);
    // With the colormap following the pointer, the window now under it gets its colormap.
    if (sprite.win != before && sprite.win != nullptr && GetColormapFocusPolicy() == 0) {
        static_cast<void>(spriteDeviceHooks.installColormapForWindow(sprite.win));
    }
}

void ChooseSpriteCursor() {
    if (syncEvents.playingEvents || sprite.win == nullptr) {
        return;
    }
    InputDevice *pointer = inputInfo.pointer;
    GrabRecord *grab = pointer != nullptr ? pointer->grab : nullptr;
    if (grab != nullptr && grab->cursor != nullptr) {
        ShowSpriteCursor(grab->cursor);
        return;
    }
    WindowRecord *window = sprite.win;
    if (grab != nullptr && !IsAncestor(grab->window, sprite.win)) {
        window = grab->window;
    }
    for (; window != nullptr; window = window->parent) {
        if (window->optional != nullptr && window->optional->cursor != nullptr) {
            ShowSpriteCursor(window->optional->cursor);
            return;
        }
    }
}

void RefreshSpriteCursor(WindowRecord *) {
    ChooseSpriteCursor();
}

void WindowHasNewCursor(WindowRecord *window) {
    RefreshSpriteCursor(window);
}

void ShowSpriteCursor(CursorRecord *cursor) {
    if (cursor == sprite.current) {
        return;
    }
    const CursorRecord *current = sprite.current;
    if (current != nullptr && cursor != nullptr &&
        (current->bits->xhot != cursor->bits->xhot || current->bits->yhot != cursor->bits->yhot)) {
        ConstrainPhysicalSprite(cursor, false, sprite.confined, nullptr);
    }
    if (sprite.hotPhys.pScreen != nullptr) {
        DisplayCursor(sprite.hotPhys.pScreen, cursor);
    }
    // The sprite holds the cursor it shows, so that it outlives the windows and grabs that
    // chose it until another is shown.
    HoldCursor(cursor);
    CursorRecord *old = sprite.current;
    sprite.current = cursor;
    ReleaseCursor(old);
}

void ReleaseSpriteCursor() {
    CursorRecord *cursor = sprite.current;
    sprite.current = nullptr;
    ReleaseCursor(cursor);
}

void CheckCursorConfinement(WindowRecord *window) {
    InputDevice *pointer = inputInfo.pointer;
    if (pointer == nullptr || pointer->grab == nullptr || pointer->grab->confineTo == nullptr) {
        return;
    }
    WindowRecord *confineTo = pointer->grab->confineTo;
    if (!RegionNotEmpty(&confineTo->borderSize)) {
        pointer->DeactivateGrab(pointer);
    } else if (window == confineTo || IsAncestor(window, confineTo)) {
        ConfineSpriteToWindow(confineTo, true, true);
    }
}

void StopMotionHintForClient(InputDevice *device, ClientPtr client) {
    ValuatorClassRec *valuator = device->valuator;
    if (valuator == nullptr || valuator->motionHintWindow == nullptr) {
        return;
    }
    WindowRecord *hint = valuator->motionHintWindow;
    GrabRecord *grab = device->grab;
    if (grab != nullptr) {
        if (SameClientGrab(grab, client) &&
            ((grab->eventMask & PointerMotionHintMask) != 0 ||
             (grab->ownerEvents &&
              (GetClientEventMask(hint, client) & PointerMotionHintMask) != 0))) {
            valuator->motionHintWindow = nullptr;
        }
    } else if ((GetClientEventMask(hint, client) & PointerMotionHintMask) != 0) {
        valuator->motionHintWindow = nullptr;
    }
}

void SetSpriteScreen(ScreenRec *screen, int x, int y) {
    sprite.hotPhys.x = x;
    sprite.hotPhys.y = y;
    if (screen != sprite.hotPhys.pScreen) {
        sprite.hotPhys.pScreen = screen;
        ConfineSpriteToWindow(RootWindowTable[screen->index], true, false);
    }
}

void SendEnterLeaveEvents(WindowRecord *from, WindowRecord *to, int mode) {
    if (from == to || from == nullptr || to == nullptr) {
        return;
    }
    if (IsAncestor(from, to)) {
        SendCrossingEvent(LeaveNotify, mode, NotifyInferior, from, 0);
        SendVirtualEnters(from, to, mode, NotifyVirtual);
        SendCrossingEvent(EnterNotify, mode, NotifyAncestor, to, 0);
    } else if (IsAncestor(to, from)) {
        SendCrossingEvent(LeaveNotify, mode, NotifyAncestor, from, 0);
        SendVirtualLeaves(from, to, mode, NotifyVirtual);
        SendCrossingEvent(EnterNotify, mode, NotifyInferior, to, 0);
    } else {
        WindowRecord *common = CommonAncestor(from, to);
        SendCrossingEvent(LeaveNotify, mode, NotifyNonlinear, from, 0);
        SendVirtualLeaves(from, common, mode, NotifyNonlinearVirtual);
        SendVirtualEnters(common, to, mode, NotifyNonlinearVirtual);
        SendCrossingEvent(EnterNotify, mode, NotifyNonlinear, to, 0);
    }
}

int ProcWarpPointer(ClientPtr client) {
    return OnFixedRequest<wire::xproto::WarpPointerRequest>(
        client, [client](const auto &request) -> int {
            const XID sourceId = request.src_window;
            const XID destinationId = request.dst_window;
            const int sourceX = request.src_x;
            const int sourceY = request.src_y;
            const int sourceWidth = request.src_width;
            const int sourceHeight = request.src_height;
            const int destinationX = request.dst_x;
            const int destinationY = request.dst_y;
            WindowRecord *destination = nullptr;
            if (destinationId != 0) {
                destination = LookupWindow(destinationId, client);
                if (destination == nullptr) {
                    return BadWindow;
                }
            }
            if (sprite.hotPhys.pScreen == nullptr) {
                return Success;
            }
            int x = sprite.hotPhys.x;
            int y = sprite.hotPhys.y;
            if (sourceId != 0) {
                WindowRecord *source = LookupWindow(sourceId, client);
                if (source == nullptr) {
                    return BadWindow;
                }
                const int left = source->drawable.x + sourceX;
                const int top = source->drawable.y + sourceY;
                if (source->drawable.screen != sprite.hotPhys.pScreen || x < left || y < top ||
                    (sourceWidth != 0 && x > left + sourceWidth) ||
                    (sourceHeight != 0 && y > top + sourceHeight) ||
                    !PointInBorderClip(source, x, y)) {
                    return Success;
                }
            }
            ScreenRec *screen = sprite.hotPhys.pScreen;
            if (destination != nullptr) {
                x = destination->drawable.x + destinationX;
                y = destination->drawable.y + destinationY;
                screen = destination->drawable.screen;
            } else {
                x += destinationX;
                y += destinationY;
            }
            x = x < 0 ? 0 : (x >= screen->width ? screen->width - 1 : x);
            y = y < 0 ? 0 : (y >= screen->height ? screen->height - 1 : y);
            if (screen == sprite.hotPhys.pScreen) {
                ClampToBox(sprite.physLimits, &x, &y);
                if (sprite.hotShape != nullptr) {
                    ClampToShapeRegion(sprite.hotShape, &x, &y);
                }
                SetCursorPosition(screen, x, y, true);
            } else if (!sprite.confined) {
                SetSpriteScreen(screen, x, y);
            }
            return Success;
        });
}

int ProcQueryPointer(ClientPtr client) {
    return OnOneWindow<wire::xproto::QueryPointerRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            InputDevice *pointer = inputInfo.pointer;
            if (pointer != nullptr && pointer->valuator != nullptr &&
                pointer->valuator->motionHintWindow != nullptr) {
                StopMotionHintForClient(pointer, client);
            }
            wire::xproto::QueryPointerReply reply;
            StartReply(reply, client, 0);
            WindowRecord *root = GetCurrentRootWindow();
            reply.root = root != nullptr ? root->drawable.id : 0;
            reply.root_x = static_cast<std::int16_t>(sprite.hot.x);
            reply.root_y = static_cast<std::int16_t>(sprite.hot.y);
            reply.mask = DeviceState();
            if (sprite.hot.pScreen == window->drawable.screen) {
                reply.same_screen = 1;
                reply.win_x = static_cast<std::int16_t>(sprite.hot.x - window->drawable.x);
                reply.win_y = static_cast<std::int16_t>(sprite.hot.y - window->drawable.y);
                for (WindowRecord *child = sprite.win; child != nullptr; child = child->parent) {
                    if (child->parent == window) {
                        reply.child = child->drawable.id;
                        break;
                    }
                }
            }
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
}

int ProcRecolorCursor(ClientPtr client) {
    return OnFixedRequest<wire::xproto::RecolorCursorRequest>(
        client, [client](const auto &request) -> int {
            const XID id = request.cursor;
            auto *cursor = static_cast<CursorRecord *>(LookupIDByType(id, RT_CURSOR));
            if (cursor == nullptr) {
                client->errorValue = id;
                return BadCursor;
            }
            cursor->foreRed = request.fore_red;
            cursor->foreGreen = request.fore_green;
            cursor->foreBlue = request.fore_blue;
            cursor->backRed = request.back_red;
            cursor->backGreen = request.back_green;
            cursor->backBlue = request.back_blue;
            for (int i = 0; i < ScreenInfo.numScreens; ++i) {
                ScreenRec *screen = ScreenInfo.screens[i];
                if (screen->RecolorCursor != nullptr) {
                    screen->RecolorCursor(screen, cursor,
                                          cursor == sprite.current &&
                                              screen == sprite.hotPhys.pScreen);
                }
            }
            return client->noClientException;
        });
}

int SProcRecolorCursor(ClientPtr client) {
    using wire::xproto::RecolorCursorRequest;
    SwapRequestLength(client);
    if (client->req_len != RecolorCursorRequest::kWords) {
        return BadLength;
    }
    RecolorCursorRequest::Swap(client->requestBuffer);
    return ProcRecolorCursor(client);
}
