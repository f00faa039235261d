#include "core/input/processing.h"

#include <windows.h>

#include "core/callback.h"
#include "core/events/events.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/input/input_device.h"
#include "core/input/input_hooks.h"
#include "core/input/passive_grabs.h"
#include "core/input/sprite.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "drawing/event_queue.h"
#include "extensions/xtest.h"
#include "extensions/xtest1.h"
#include "os/log.h"

int lastMotionX = 0;
int lastMotionY = 0;

namespace {

void CallDeviceEventCallbacks(ProtocolEvent *events, int count) {
    if (DeviceEventCallback != nullptr) {
        DeviceEventInfoRec info{events, count};
        CallCallbacks(&DeviceEventCallback, &info);
    }
}

bool BitIsOn(const std::uint8_t *bits, unsigned index) {
    return (bits[index >> 3] & (1u << (index & 7))) != 0;
}

void SetBit(std::uint8_t *bits, unsigned index) {
    bits[index >> 3] = static_cast<std::uint8_t>(bits[index >> 3] | (1u << (index & 7)));
}

void ClearBit(std::uint8_t *bits, unsigned index) {
    bits[index >> 3] = static_cast<std::uint8_t>(bits[index >> 3] & ~(1u << (index & 7)));
}

void ClearPointerMotionHint() {
    InputDevice *pointer = inputInfo.pointer;
    if (pointer != nullptr && pointer->valuator != nullptr) {
        pointer->valuator->motionHintWindow = nullptr;
    }
}

std::uint16_t PointerButtonState() {
    InputDevice *pointer = inputInfo.pointer;
    return pointer != nullptr && pointer->button != nullptr ? pointer->button->state : 0;
}

std::uint16_t KeyboardModifierState() {
    InputDevice *keyboard = inputInfo.keyboard;
    return keyboard != nullptr && keyboard->key != nullptr ? keyboard->key->state : 0;
}

void RecomputeMotionFilter(const ButtonClassRec *button) {
    EventFilterMasks[MotionNotify] = PointerMotionMask | button->state | button->motionMask;
}

} // namespace

void ProcessCorePointerEvent(ProtocolEvent *events, InputDevice *device, int count) {
    ProtocolEvent *event = events;
    if (event->u.type == MotionNotify) {
        if (event->keyButtonPointer.rootX == lastMotionX &&
            event->keyButtonPointer.rootY == lastMotionY) {
            return;
        }
        if (XTest1CaptureActive) {
            XTest1CaptureMotion(event->keyButtonPointer.rootX - lastMotionX,
                                event->keyButtonPointer.rootY - lastMotionY, 1, lastMotionX,
                                lastMotionY);
        }
        lastMotionX = event->keyButtonPointer.rootX;
        lastMotionY = event->keyButtonPointer.rootY;
    } else {
        const std::uint8_t held = event->u.detail >> 4;
        event->u.detail &= 0x0f;
        if (XTest1CaptureActive &&
            !XTest1CaptureKeyButton(event->u.detail, event->u.type, 1,
                                    event->keyButtonPointer.rootX,
                                    event->keyButtonPointer.rootY)) {
            return;
        }
        // The Windows side reports how many buttons it believes held after this event; the
        // count is set so that processing leaves it there. Synthetic input keeps the count.
        if (device->button != nullptr && !XTestRequestActive) {
            device->button->buttonsDown = static_cast<std::uint8_t>(
                event->u.type == ButtonPress ? held - 1 : held + 1);
        }
    }
    // With the colormap following the pointer, a newly entered window gets its colormap.
    if (GetColormapFocusPolicy() != 0) {
        ProcessPointerInput(events, device, count);
        return;
    }
    WindowRecord *before = GetSpriteWindow();
    ProcessPointerInput(events, device, count);
    if (WindowRecord *after = GetSpriteWindow(); after != before && after != nullptr) {
        static_cast<void>(spriteDeviceHooks.installColormapForWindow(after));
    }
}

void ProcessCoreKeyboardEvent(ProtocolEvent *events, InputDevice *device, int count) {
    if (XTest1CaptureActive &&
        !XTest1CaptureKeyButton(events->u.detail, events->u.type, 2, lastMotionX, lastMotionY)) {
        return;
    }
    ProcessKeyboardInput(events, device, count);
}

void ProcessKeyboardInput(ProtocolEvent *events, InputDevice *device, int count) {
    ProtocolEvent *event = events;
    KeyClassRec *keyc = device->key;
    // The pointer's place and the state go in before the device-event callbacks see the
    // event: a recorder gets the event as clients will.
    event->keyButtonPointer.state = keyc->state | PointerButtonState();
    event->keyButtonPointer.rootX = static_cast<std::int16_t>(sprite.hot.x);
    event->keyButtonPointer.rootY = static_cast<std::int16_t>(sprite.hot.y);
    const std::uint8_t key = event->u.detail;
    // A press of a key already down comes back here as a release and a press: those are
    // what the callbacks see, not the press that stands for them.
    const bool repeated = event->u.type == KeyPress && BitIsOn(keyc->down, key);
    if (!syncEvents.playingEvents) {
        NoteEventTime(event);
    }
    // Keys pressed while the keyboard was frozen are seen here when they are played back, as
    // the pointer's are: queuing them called no callback.
    if (!repeated) {
        CallDeviceEventCallbacks(events, count);
    }
    const std::uint8_t modifiers = keyc->modifierMap[key];
    bool deactivateGrab = false;
    switch (event->u.type) {
    case KeyPress:
        if (BitIsOn(keyc->down, key)) {
            if (modifiers != 0) {
                return;
            }
            // An auto-repeating key: a release, then the press again.
            event->u.type = KeyRelease;
            device->processInputProc(events, device, count);
            event->u.type = KeyPress;
            device->processInputProc(events, device, count);
            return;
        }
        ClearPointerMotionHint();
        SetBit(keyc->down, key);
        keyc->prevState = keyc->state;
        for (int bit = 0; bit < 8; ++bit) {
            if ((modifiers & (1 << bit)) != 0) {
                ++keyc->modifierKeyCount[bit];
                keyc->state = static_cast<std::uint16_t>(keyc->state | (1 << bit));
            }
        }
        if (device->grab == nullptr && CheckPassiveGrabsAlongTrace(device, events, 0, count)) {
            device->activatingKey = key;
            return;
        }
        break;
    case KeyRelease:
        if (!BitIsOn(keyc->down, key)) {
            return;
        }
        ClearPointerMotionHint();
        ClearBit(keyc->down, key);
        keyc->prevState = keyc->state;
        for (int bit = 0; bit < 8; ++bit) {
            if ((modifiers & (1 << bit)) != 0) {
                if (--keyc->modifierKeyCount[bit] <= 0) {
                    keyc->modifierKeyCount[bit] = 0;
                    keyc->state = static_cast<std::uint16_t>(keyc->state & ~(1 << bit));
                }
            }
        }
        deactivateGrab = device->fromPassiveGrab && key == device->activatingKey;
        break;
    default:
        // Only the Windows side and the synthetic-input routines queue device events; drop
        // anything else rather than trust it.
        LogPrintf("Impossible keyboard event (type %d) dropped\n", event->u.type);
        return;
    }
    if (device->grab != nullptr) {
        DeliverUnderGrab(events, device, deactivateGrab, count);
    } else {
        DeliverToFocus(device, events, GetSpriteWindow(), count);
    }
    if (deactivateGrab) {
        device->DeactivateGrab(device);
    }
}

void ProcessPointerInput(ProtocolEvent *events, InputDevice *device, int count) {
    ProtocolEvent *event = events;
    ButtonClassRec *button = device->button;
    if (!syncEvents.playingEvents) {
        NoteEventTime(event);
    }
    event->keyButtonPointer.state = button->state | KeyboardModifierState();
    NoteEventTime(event);
    if (event->u.type == MotionNotify && sprite.hotPhys.pScreen != nullptr &&
        RootWindowTable != nullptr) {
        event->keyButtonPointer.root = RootWindowTable[sprite.hotPhys.pScreen->index]->drawable.id;
    }
    if (event->u.type == ButtonPress || event->u.type == ButtonRelease) {
        // A button happens where the pointer is, whatever its producer wrote.
        event->keyButtonPointer.rootX = static_cast<std::int16_t>(sprite.hot.x);
        event->keyButtonPointer.rootY = static_cast<std::int16_t>(sprite.hot.y);
    }
    CallDeviceEventCallbacks(events, count);
    bool deactivateGrab = false;
    switch (event->u.type) {
    case ButtonPress:
    case ButtonRelease: {
        const std::uint8_t physical = event->u.detail;
        ClearPointerMotionHint();
        if (event->u.type == ButtonPress) {
            ++button->buttonsDown;
            button->motionMask = ButtonMotionMask;
            SetBit(button->down, physical);
            event->u.detail = button->map[physical];
            if (event->u.detail == 0) {
                return;
            }
            if (event->u.detail <= 5) {
                button->state =
                    static_cast<std::uint16_t>(button->state | (0x80 << event->u.detail));
            }
            RecomputeMotionFilter(button);
            if (device->grab == nullptr &&
                CheckPassiveGrabsAlongTrace(device, events, 0, count)) {
                return;
            }
        } else {
            if (--button->buttonsDown == 0) {
                button->motionMask = 0;
            }
            ClearBit(button->down, physical);
            event->u.detail = button->map[physical];
            if (event->u.detail == 0) {
                return;
            }
            if (event->u.detail <= 5) {
                button->state =
                    static_cast<std::uint16_t>(button->state & ~(0x80 << event->u.detail));
            }
            RecomputeMotionFilter(button);
            deactivateGrab = button->state == 0 && device->fromPassiveGrab;
        }
        break;
    }
    case MotionNotify:
        if (!UpdateSpriteWindow(event)) {
            return;
        }
        break;
    default:
        LogPrintf("bogus pointer event from ddx (type %d) dropped\n", event->u.type);
        return;
    }
    if (device->grab != nullptr) {
        DeliverUnderGrab(events, device, deactivateGrab, count);
    } else {
        (void)DeliverDeviceEvents(GetSpriteWindow(), events, nullptr, nullptr, device, count);
    }
    if (deactivateGrab) {
        device->DeactivateGrab(device);
    }
}

void InjectKeyOrButtonEvent(int deviceKind, int detail, int keyState, int x, int y) {
    ProtocolEvent event{};
    const bool release = keyState == 4;
    if (deviceKind == 1) {
        event.u.type = release ? ButtonRelease : ButtonPress;
    } else {
        event.u.type = release ? KeyRelease : KeyPress;
    }
    event.u.detail = static_cast<std::uint8_t>(detail);
    event.keyButtonPointer.rootX = static_cast<std::int16_t>(x);
    event.keyButtonPointer.rootY = static_cast<std::int16_t>(y);
    event.keyButtonPointer.time = GetTickCount();
    miEnqueueEvent(&event);
}

void InjectMotionEvent(int x, int y) {
    (void)spriteDeviceHooks.setCursorPosition(nullptr, x, y, false);
    ProtocolEvent event{};
    event.u.type = MotionNotify;
    event.keyButtonPointer.rootX = static_cast<std::int16_t>(x);
    event.keyButtonPointer.rootY = static_cast<std::int16_t>(y);
    event.keyButtonPointer.time = GetTickCount();
    miEnqueueEvent(&event);
}
