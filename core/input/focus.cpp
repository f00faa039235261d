#include "core/input/focus.h"

#include <cstring>

#include "core/events/events.h"
#include "core/input/grabs.h"
#include "core/input/input_device.h"
#include "core/input/sprite.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/window.h"
#include "os/alloc.h"
#include "os/log.h"
#include "wire/xproto.h"

namespace {

void SendFocusEvent(InputDevice *device, std::uint8_t type, int mode, int detail,
                    WindowRecord *window) {
    ProtocolEvent event{};
    event.u.type = type;
    event.u.detail = static_cast<std::uint8_t>(detail);
    event.focus.window = window->drawable.id;
    event.focus.mode = static_cast<std::uint8_t>(mode);
    (void)DeliverEventsToWindow(window, &event, 1, FocusChangeMask, nullptr, 0);
    const Mask masks =
        window->eventMask | (window->optional != nullptr ? window->optional->otherEventMasks : 0);
    if (type == FocusIn && (masks & KeymapStateMask) != 0 && device->key != nullptr) {
        ProtocolEvent keymap{};
        keymap.keymap.type = KeymapNotify;
        std::memcpy(keymap.keymap.map, device->key->down + 1, 31);
        (void)DeliverEventsToWindow(window, &keymap, 1, KeymapStateMask, nullptr, 0);
    }
}

// FocusOut with the detail from child's parent up to, not including, ancestor (null: up to and
// including the root).
void FocusOutUpward(InputDevice *device, WindowRecord *child, WindowRecord *ancestor, int mode,
                    int detail) {
    for (WindowRecord *window = child->parent; window != nullptr && window != ancestor;
         window = window->parent) {
        SendFocusEvent(device, FocusOut, mode, detail, window);
    }
}

// FocusIn with the detail to every window strictly between ancestor (null: above the root)
// and child, top down.
void FocusInDownward(InputDevice *device, WindowRecord *ancestor, WindowRecord *child, int mode,
                     int detail) {
    WindowRecord *parent = child->parent;
    if (parent == nullptr || parent == ancestor) {
        return;
    }
    FocusInDownward(device, ancestor, parent, mode, detail);
    SendFocusEvent(device, FocusIn, mode, detail, parent);
}

// The pointer's FocusOut (detail Pointer) from the window under the pointer up to, not
// including, the old focus window, when the pointer is inside it.
void PointerOutFrom(InputDevice *device, WindowRecord *focus, int mode) {
    WindowRecord *pointer = GetSpriteWindow();
    if (IsAncestor(focus, pointer)) {
        SendFocusEvent(device, FocusOut, mode, NotifyPointer, pointer);
        FocusOutUpward(device, pointer, focus, mode, NotifyPointer);
    }
}

// The pointer's FocusIn (detail Pointer) below the new focus window down to the window under
// the pointer, when the pointer is inside it.
void PointerInTo(InputDevice *device, WindowRecord *focus, int mode) {
    WindowRecord *pointer = GetSpriteWindow();
    if (IsAncestor(focus, pointer)) {
        FocusInDownward(device, focus, pointer, mode, NotifyPointer);
        SendFocusEvent(device, FocusIn, mode, NotifyPointer, pointer);
    }
}

void ToEveryRoot(InputDevice *device, std::uint8_t type, int mode, int detail) {
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        SendFocusEvent(device, type, mode, detail, RootWindowTable[i]);
    }
}

// The focus going to None or PointerRoot (to): FocusIn on every root, and with PointerRoot
// down to the window under the pointer.
void FocusInToRoots(InputDevice *device, WindowRecord *to, int mode) {
    ToEveryRoot(device, FocusIn, mode, to == PointerRootWin ? NotifyPointerRoot : NotifyDetailNone);
    if (to == PointerRootWin) {
        WindowRecord *pointer = GetSpriteWindow();
        FocusInDownward(device, nullptr, pointer, mode, NotifyPointer);
        SendFocusEvent(device, FocusIn, mode, NotifyPointer, pointer);
    }
}

int DepthOf(const WindowRecord *window) {
    int depth = 0;
    for (; window != nullptr; window = window->parent) {
        ++depth;
    }
    return depth;
}

void SetFocusTrace(FocusClassRec *focus, WindowRecord *window) {
    if (!IsRealFocusWindow(window)) {
        focus->traceGood = 0;
        return;
    }
    const int depth = DepthOf(window);
    if (depth > focus->traceSize) {
        auto *trace = static_cast<WindowRecord **>(
            ServerRealloc(focus->trace, static_cast<long>((depth + 1) * sizeof(WindowRecord *))));
        if (trace == nullptr) {
            ReportFatalServerError("no memory for the focus trace");
        }
        focus->trace = trace;
        focus->traceSize = depth + 1;
    }
    focus->traceGood = depth;
    for (int i = depth - 1; i >= 0; --i, window = window->parent) {
        focus->trace[i] = window;
    }
}

} // namespace

WindowRecord *FocusOf(InputDevice *device) {
    WindowRecord *focus = device->focus->win;
    if (focus == FollowKeyboardWin && inputInfo.keyboard != nullptr &&
        inputInfo.keyboard->focus != nullptr) {
        focus = inputInfo.keyboard->focus->win;
    }
    return focus;
}

void SendFocusEvents(InputDevice *device, WindowRecord *from, WindowRecord *to, int mode) {
    if (from == to) {
        return;
    }
    const bool fromWindow = IsRealFocusWindow(from);
    const bool toWindow = IsRealFocusWindow(to);
    if (!fromWindow) {
        if (from == PointerRootWin) {
            WindowRecord *pointer = GetSpriteWindow();
            SendFocusEvent(device, FocusOut, mode, NotifyPointer, pointer);
            FocusOutUpward(device, pointer, nullptr, mode, NotifyPointer);
        }
        ToEveryRoot(device, FocusOut, mode,
                    from == PointerRootWin ? NotifyPointerRoot : NotifyDetailNone);
        if (!toWindow) {
            FocusInToRoots(device, to, mode);
        } else {
            FocusInDownward(device, nullptr, to, mode, NotifyNonlinearVirtual);
            SendFocusEvent(device, FocusIn, mode, NotifyNonlinear, to);
            PointerInTo(device, to, mode);
        }
        return;
    }
    if (!toWindow) {
        PointerOutFrom(device, from, mode);
        SendFocusEvent(device, FocusOut, mode, NotifyNonlinear, from);
        FocusOutUpward(device, from, nullptr, mode, NotifyNonlinearVirtual);
        FocusInToRoots(device, to, mode);
        return;
    }
    WindowRecord *pointer = GetSpriteWindow();
    if (IsAncestor(from, to)) {
        // The new focus lies inside the old one.
        if (IsAncestor(from, pointer) && pointer != to && !IsAncestor(to, pointer) &&
            !IsAncestor(pointer, to)) {
            SendFocusEvent(device, FocusOut, mode, NotifyPointer, pointer);
            FocusOutUpward(device, pointer, from, mode, NotifyPointer);
        }
        SendFocusEvent(device, FocusOut, mode, NotifyInferior, from);
        FocusInDownward(device, from, to, mode, NotifyVirtual);
        SendFocusEvent(device, FocusIn, mode, NotifyAncestor, to);
    } else if (IsAncestor(to, from)) {
        PointerOutFrom(device, from, mode);
        SendFocusEvent(device, FocusOut, mode, NotifyAncestor, from);
        FocusOutUpward(device, from, to, mode, NotifyVirtual);
        SendFocusEvent(device, FocusIn, mode, NotifyInferior, to);
        if (IsAncestor(to, pointer) && pointer != from && !IsAncestor(from, pointer) &&
            !IsAncestor(pointer, from)) {
            FocusInDownward(device, to, pointer, mode, NotifyPointer);
            SendFocusEvent(device, FocusIn, mode, NotifyPointer, pointer);
        }
    } else {
        WindowRecord *common = nullptr;
        for (WindowRecord *x = from->parent; x != nullptr && common == nullptr; x = x->parent) {
            if (x == to || IsAncestor(x, to)) {
                common = x;
            }
        }
        PointerOutFrom(device, from, mode);
        SendFocusEvent(device, FocusOut, mode, NotifyNonlinear, from);
        FocusOutUpward(device, from, common, mode, NotifyNonlinearVirtual);
        FocusInDownward(device, common, to, mode, NotifyNonlinearVirtual);
        SendFocusEvent(device, FocusIn, mode, NotifyNonlinear, to);
        PointerInTo(device, to, mode);
    }
}

int SetInputFocus(ClientPtr client, InputDevice *device, XID focusId, int revertTo,
                  std::uint32_t ctime, bool followOK) {
    UpdateCurrentTime();
    if (revertTo != RevertToNone && revertTo != RevertToPointerRoot && revertTo != RevertToParent &&
        !(followOK && revertTo == RevertToFollowKeyboard)) {
        client->errorValue = static_cast<XID>(revertTo);
        return BadValue;
    }
    const TimeStamp time = ClientTimeToServerTime(ctime);
    FocusClassRec *focus = device->focus;
    WindowRecord *target = nullptr;
    if (focusId == 0) {
        target = NoneWin;
    } else if (focusId == 1) {
        target = PointerRootWin;
    } else if (followOK && focusId == 3) {
        target = FollowKeyboardWin;
    } else {
        target = LookupWindow(focusId, client);
        if (target == nullptr) {
            return BadWindow;
        }
        if (!target->realized) {
            return BadMatch;
        }
    }
    if (CompareTimeStamps(time, ServerCurrentTime) == LATER ||
        CompareTimeStamps(time, focus->time) == EARLIER) {
        return Success;
    }
    const int mode = device->grab != nullptr ? NotifyWhileGrabbed : NotifyNormal;
    WindowRecord *resolved = target;
    if (target == FollowKeyboardWin && inputInfo.keyboard != nullptr) {
        resolved = inputInfo.keyboard->focus->win;
    }
    SendFocusEvents(device, FocusOf(device), resolved, mode);
    focus->time = time;
    focus->revert = revertTo;
    focus->win = target;
    SetFocusTrace(focus, target);
    return Success;
}

int ProcSetInputFocus(ClientPtr client) {
    return OnFixedRequest<wire::xproto::SetInputFocusRequest>(
        client, [client](const auto &request) -> int {
            return SetInputFocus(client, inputInfo.keyboard, request.focus, request.revert_to,
                                 request.time, false);
        });
}

int ProcGetInputFocus(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    FocusClassRec *focus = inputInfo.keyboard->focus;
    wire::xproto::GetInputFocusReply reply;
    StartReply(reply, client, 0);
    reply.revert_to = static_cast<std::uint8_t>(focus->revert);
    XID id = 0;
    if (focus->win == PointerRootWin) {
        id = 1;
    } else if (IsRealFocusWindow(focus->win)) {
        id = focus->win->drawable.id;
    }
    reply.focus = id;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

void DeliverToFocus(InputDevice *device, ProtocolEvent *events, WindowRecord *window, int count) {
    WindowRecord *focus = FocusOf(device);
    if (focus == NoneWin) {
        return;
    }
    if (focus == PointerRootWin) {
        (void)DeliverDeviceEvents(window, events, nullptr, nullptr, device, count);
        return;
    }
    if ((focus == window || IsAncestor(focus, window)) &&
        DeliverDeviceEvents(window, events, nullptr, focus, device, count) != 0) {
        return;
    }
    FixUpEventFromWindow(events, focus, 0, false);
    (void)DeliverEventsToWindow(focus, events, count, EventFilterMasks[events->u.type], nullptr, 0);
}

void ForgetWindowInEvents(WindowRecord *window, bool freeResources) {
    InputDevice *pointer = inputInfo.pointer;
    InputDevice *keyboard = inputInfo.keyboard;
    if (pointer != nullptr && pointer->grab != nullptr &&
        (pointer->grab->window == window || pointer->grab->confineTo == window)) {
        pointer->DeactivateGrab(pointer);
    }
    if (keyboard != nullptr && keyboard->grab != nullptr && keyboard->grab->window == window) {
        keyboard->DeactivateGrab(keyboard);
    }
    if (keyboard != nullptr && keyboard->focus != nullptr && keyboard->focus->win == window &&
        window->parent != nullptr) {
        FocusClassRec *focus = keyboard->focus;
        const int mode = keyboard->grab != nullptr ? NotifyWhileGrabbed : NotifyNormal;
        switch (focus->revert) {
        case RevertToParent: {
            WindowRecord *parent = window->parent;
            while (parent->parent != nullptr && !parent->realized) {
                parent = parent->parent;
            }
            SendFocusEvents(keyboard, window, parent, mode);
            focus->win = parent;
            focus->revert = RevertToNone;
            SetFocusTrace(focus, parent);
            break;
        }
        case RevertToPointerRoot:
            SendFocusEvents(keyboard, window, PointerRootWin, mode);
            focus->win = PointerRootWin;
            focus->traceGood = 0;
            break;
        default:
            SendFocusEvents(keyboard, window, NoneWin, mode);
            focus->win = NoneWin;
            focus->traceGood = 0;
            break;
        }
    }
    if (pointer != nullptr && pointer->valuator != nullptr &&
        pointer->valuator->motionHintWindow == window) {
        pointer->valuator->motionHintWindow = nullptr;
    }
    if (!freeResources) {
        return;
    }
    if (window->dontPropagate != 0) {
        --DontPropagateRefCounts[window->dontPropagate];
        window->dontPropagate = 0;
    }
    // Each free may release the optional record, so the list is read afresh every time.
    while (window->optional != nullptr && window->optional->otherClients != nullptr) {
        FreeResource(window->optional->otherClients->resource, RT_NONE);
    }
    while (window->optional != nullptr && window->optional->passiveGrabs != nullptr) {
        FreeResource(window->optional->passiveGrabs->resource, RT_NONE);
    }
}
