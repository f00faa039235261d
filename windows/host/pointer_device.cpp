#include "windows/host/pointer_device.h"

#include <cstring>

#include "core/events/events.h"
#include "core/input/input_device.h"
#include "core/protocol/x_errors.h"
#include "core/windows/screen_saver.h"
#include "drawing/event_queue.h"
#include "os/connection.h"
#include "os/log.h"
#include "windows/gdi/cursor.h"
#include "windows/host/edge_scroll.h"
#include "windows/host/keymap_key_messages.h"
#include "windows/host/main_window.h"
#include "windows/host/startup.h"

MouseTranslation mouseTranslation;

namespace {

// Set while the cursor is on a frame, the desktop or a window of another program: a Windows
// non-client message or the end of the cursor's stay in an X window's client area (the
// WM_MOUSELEAVE that each client-area move asks for) sets it, the next client-area message
// clears it.
bool pointerOutside = false;

// Whether the cursor now lies in the client area of one of the server's windows, where the
// next client-area message comes from.
bool CursorOverXClientArea() {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) {
        return false;
    }
    HWND under = WindowFromPoint(cursor);
    char name[32] = {};
    if (under == nullptr || GetClassNameA(under, name, sizeof name) == 0 ||
        (std::strcmp(name, "XWClass") != 0 && std::strcmp(name, "XWGrabClass") != 0)) {
        return false;
    }
    return SendMessageA(under, WM_NCHITTEST, 0,
                        MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y))) ==
           HTCLIENT;
}

// The cursor went outside the X windows (or moves there) at a screen point: the X pointer goes
// over the root there, with the crossing events of any move out of a window, and follows the
// cursor across frames.
void PointerOutsideAt(int x, int y) {
    if (!pointerOutside) {
        pointerOutside = true;
        mouseTranslation.lastX = x;
        mouseTranslation.lastY = y;
        DeviceEvent event{0, WButtonMotion, static_cast<std::uint32_t>(GetMessageTime()), x, y};
        QueueDeviceEvent(&event);
        return;
    }
    TranslateMouseMessage(WM_MOUSEMOVE, mouseTranslation.buttonsDown, x, y);
}

// A client-area message: the cursor is in an X window again. The position it comes with is
// reported even when it is near the last one, so that the X pointer enters the window.
void PointerInside(HWND hwnd) {
    if (pointerOutside) {
        pointerOutside = false;
        mouseTranslation.lastX = INT32_MIN / 2;
        mouseTranslation.lastY = INT32_MIN / 2;
    }
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
    (void)TrackMouseEvent(&track);
}

int NoMotionHistory(InputDevice *, void *, std::uint32_t, std::uint32_t, void *) {
    return 0;
}

// The pointer moves as Windows moves it: the control values are only kept.
void PointerControlProc(InputDevice *, PointerControl *) {
}

bool IsButtonMessage(UINT message) {
    return message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK;
}

int ButtonsBelievedDown() {
    const unsigned down = mouseTranslation.buttonsDown;
    return ((down & WButtonLeft) != 0 ? 1 : 0) + ((down & WButtonRight) != 0 ? 1 : 0) +
           ((down & WButtonMiddle) != 0 ? 1 : 0);
}

void QueueButton(DeviceEvent event, unsigned button, bool press) {
    event.flags = press ? DEVICE_EVENT_PRESS : 0;
    event.detail = button;
    QueueDeviceEvent(&event);
}

// Waits for the other half of a chord: true when its press message was taken out of the queue.
bool WaitForOtherButton(UINT otherDown, std::uint32_t eventTime) {
    for (;;) {
        MSG waiting;
        const bool any = PeekMessageA(&waiting, nullptr, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK,
                                      PM_NOREMOVE) != FALSE;
        if (any && waiting.message != otherDown) {
            return false; // another button message comes first
        }
        MSG taken;
        if (PeekMessageA(&taken, nullptr, otherDown, otherDown, PM_REMOVE) != FALSE) {
            return true;
        }
        if (GetTickCount() - eventTime >= mouseTranslation.emulate3Timeout) {
            return false;
        }
    }
}

// A press of one half of the chord pair (left or right). Returns true when the message ended
// in a middle press.
bool HandleChordPress(DeviceEvent event, unsigned other, unsigned changed, UINT otherDown,
                      const char *concurrentLost) {
    if ((changed & other) != 0 && (mouseTranslation.buttonsDown & other) == 0) {
        LogPrintf("%s", concurrentLost);
        mouseTranslation.buttonsDown |= other;
        mouseTranslation.chord = 3;
        QueueButton(event, WButtonMiddle, true);
        return true;
    }
    if (WaitForOtherButton(otherDown, event.time)) {
        mouseTranslation.buttonsDown |= other;
        mouseTranslation.chord = 3;
        QueueButton(event, WButtonMiddle, true);
        return true;
    }
    return false;
}

// A release of one half: true when the release is swallowed or became the middle release.
bool HandleChordRelease(DeviceEvent event, unsigned selfChordBit, unsigned otherChordBit,
                        unsigned other, unsigned changed, const char *concurrentLost) {
    if ((mouseTranslation.chord & selfChordBit) == 0) {
        return false;
    }
    mouseTranslation.chord &= ~selfChordBit;
    if ((changed & other) != 0 && (mouseTranslation.buttonsDown & other) != 0) {
        LogPrintf("%s", concurrentLost);
        mouseTranslation.chord &= ~otherChordBit;
        mouseTranslation.buttonsDown &= ~other;
    }
    if (mouseTranslation.chord == 0) {
        QueueButton(event, WButtonMiddle, false);
    }
    return true;
}

// While a button is held in the single-window frame the cursor stays over its client area,
// so that the release reaches the server; with no button held it moves freely again.
void HoldCursorInFrame(HWND hwnd, WPARAM wParam) {
    if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) {
        ClipCursor(nullptr);
        return;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    ClientToScreen(hwnd, &corners[0]);
    ClientToScreen(hwnd, &corners[1]);
    const RECT screen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ClipCursor(&screen);
}

} // namespace

void ReadPointerSettings() {
    mouseTranslation.emulate3Buttons = hostConfiguration.emulate3Buttons != 0;
    mouseTranslation.emulate3Timeout = hostConfiguration.emulate3Timeout;
}

int WPointerDeviceProc(InputDevice *device, int what) {
    switch (what) {
    case DEVICE_INIT: {
        ReadMouseConfiguration();
        mouseTranslation.doubleClickWidth = GetSystemMetrics(SM_CXDOUBLECLK);
        mouseTranslation.doubleClickHeight = GetSystemMetrics(SM_CYDOUBLECLK);
        const std::uint8_t map[4] = {0, 1, 2, 3};
        if (!InitPointerDevice(device, map, 3, NoMotionHistory, PointerControlProc, 0)) {
            return BadAlloc;
        }
        return Success;
    }
    default:
        return SwitchHostDevice(device, what);
    }
}

int SwitchHostDevice(InputDevice *device, int what) {
    switch (what) {
    case DEVICE_ON:
        // The wait reports the pseudo-socket ready while device input is queued.
        AddDeviceSocket(InputPendingDescriptor);
        device->on = true;
        return Success;
    case DEVICE_OFF:
        device->on = false;
        return Success;
    default:
        return Success;
    }
}

LRESULT MouseMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool keepCursor) {
    FlushPendingKeymapPresses();
    const bool singleWindow = mainWindowState.frameWindow != nullptr;
    if (message == WM_NCMOUSEMOVE && !singleWindow) {
        EdgeScroll(hwnd, lParam, WM_NCMOUSEMOVE);
        PointerOutsideAt(static_cast<std::int16_t>(lParam & 0xFFFF),
                         static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
    }
    if (message == WM_MOUSELEAVE) {
        POINT cursor{};
        if (!singleWindow && GetCapture() == nullptr && !CursorOverXClientArea() &&
            GetCursorPos(&cursor)) {
            PointerOutsideAt(cursor.x, cursor.y);
        }
        return 0;
    }
    if ((message == WM_MOUSEMOVE || IsButtonMessage(message)) && !singleWindow) {
        PointerInside(hwnd);
    }
    if (message == WM_MOUSEMOVE || IsButtonMessage(message)) {
        if (message == WM_MOUSEMOVE) {
            // Windows resets the cursor shape as the mouse moves: the X cursor is shown again.
            if (!keepCursor) {
                ApplyCurrentCursor();
            }
            EdgeScroll(hwnd, lParam, WM_MOUSEMOVE);
        }
        if (message != WM_LBUTTONDBLCLK && message != WM_RBUTTONDBLCLK &&
            message != WM_MBUTTONDBLCLK) {
            POINT where{static_cast<std::int16_t>(lParam & 0xFFFF),
                        static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
            if (singleWindow && !keepCursor) {
                const LONG origin = GetWindowLongA(hwnd, 0);
                where.x += static_cast<std::int16_t>(origin & 0xFFFF);
                where.y += static_cast<std::int16_t>((origin >> 16) & 0xFFFF);
                HoldCursorInFrame(hwnd, wParam);
            } else {
                (void)ClientToScreen(hwnd, &where);
            }
            TranslateMouseMessage(message, static_cast<unsigned>(wParam) &
                                               (WButtonLeft | WButtonRight | WButtonMiddle),
                                  where.x, where.y);
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void TranslateMouseMessage(UINT message, unsigned buttons, int x, int y) {
    if (message == WM_MOUSEMOVE) {
        const int dx = x - mouseTranslation.lastX;
        const int dy = y - mouseTranslation.lastY;
        if ((dx < 0 ? -dx : dx) < mouseTranslation.doubleClickWidth &&
            (dy < 0 ? -dy : dy) < mouseTranslation.doubleClickHeight) {
            return;
        }
    }
    // The last position is where the X pointer was last sent. A button that comes somewhere
    // else (its move went to a menu or a frame that held the mouse, or was too small to be
    // reported) takes the pointer there first: the core puts a button where its pointer is, and
    // the moves that follow are measured from the place the pointer really is.
    const bool movedUnseen =
        message != WM_MOUSEMOVE && (x != mouseTranslation.lastX || y != mouseTranslation.lastY);
    mouseTranslation.lastX = x;
    mouseTranslation.lastY = y;
    DeviceEvent event{0, 0, static_cast<std::uint32_t>(GetMessageTime()), x, y};
    const unsigned changed = buttons ^ mouseTranslation.buttonsDown;
    if (message == WM_MOUSEMOVE || movedUnseen) {
        event.detail = WButtonMotion;
        QueueDeviceEvent(&event);
    }
    const bool emulate = mouseTranslation.emulate3Buttons;
    // Left press.
    if (message == WM_LBUTTONDOWN ||
        ((changed & WButtonLeft) != 0 && (buttons & WButtonLeft) != 0)) {
        if (message != WM_LBUTTONDOWN) {
            LogPrintf("Msg %x LButtonDown lost\n", message);
        }
        mouseTranslation.buttonsDown |= WButtonLeft;
        if (emulate && HandleChordPress(event, WButtonRight, changed & buttons, WM_RBUTTONDOWN,
                                        "Concurrent RButtonDown lost\n")) {
            return;
        }
        QueueButton(event, WButtonLeft, true);
    }
    // Left release.
    if (message == WM_LBUTTONUP || ((changed & WButtonLeft) != 0 && (buttons & WButtonLeft) == 0 &&
                                    (mouseTranslation.buttonsDown & WButtonLeft) != 0)) {
        if (message != WM_LBUTTONUP) {
            LogPrintf("Msg %x LButtonUp lost\n", message);
        }
        mouseTranslation.buttonsDown &= ~WButtonLeft;
        if (!HandleChordRelease(event, 1, 2, WButtonRight, changed & ~buttons,
                                "Concurrent RButtonUp lost\n")) {
            QueueButton(event, WButtonLeft, false);
        } else if (mouseTranslation.chord == 0) {
            return;
        }
    }
    // Middle press and release.
    if (message == WM_MBUTTONDOWN ||
        ((changed & WButtonMiddle) != 0 && (buttons & WButtonMiddle) != 0)) {
        if (message != WM_MBUTTONDOWN) {
            LogPrintf("MButtonDown lost\n");
        }
        mouseTranslation.buttonsDown |= WButtonMiddle;
        QueueButton(event, WButtonMiddle, true);
    }
    if (message == WM_MBUTTONUP ||
        ((changed & WButtonMiddle) != 0 && (buttons & WButtonMiddle) == 0)) {
        if (message != WM_MBUTTONUP) {
            LogPrintf("MButtonUp lost\n");
        }
        mouseTranslation.buttonsDown &= ~WButtonMiddle;
        QueueButton(event, WButtonMiddle, false);
    }
    // Right press.
    if (message == WM_RBUTTONDOWN ||
        ((changed & WButtonRight) != 0 && (buttons & WButtonRight) != 0 &&
         (mouseTranslation.buttonsDown & WButtonRight) == 0)) {
        if (message != WM_RBUTTONDOWN) {
            LogPrintf("msg %x RButtonDown lost\n", message);
        }
        mouseTranslation.buttonsDown |= WButtonRight;
        if (emulate && HandleChordPress(event, WButtonLeft, changed & buttons, WM_LBUTTONDOWN,
                                        "Concurrent LButtonDown lost\n")) {
            return;
        }
        QueueButton(event, WButtonRight, true);
    }
    // Right release.
    if (message == WM_RBUTTONUP ||
        ((changed & WButtonRight) != 0 && (buttons & WButtonRight) == 0 &&
         (mouseTranslation.buttonsDown & WButtonRight) != 0)) {
        if (message != WM_RBUTTONUP) {
            LogPrintf("msg %x RButtonUP lost\n", message);
        }
        mouseTranslation.buttonsDown &= ~WButtonRight;
        if (!HandleChordRelease(event, 2, 1, WButtonLeft, changed & ~buttons,
                                "Concurrent LButtonUp lost\n")) {
            QueueButton(event, WButtonRight, false);
        }
    }
}

void QueueDeviceEvent(const DeviceEvent *deviceEvent) {
    if (screenIsSaved != ScreenSaverOff) {
        SetScreenSaverState(ScreenSaverOff, ScreenSaverReset);
    }
    ProtocolEvent event{};
    const bool press = (deviceEvent->flags & DEVICE_EVENT_PRESS) != 0;
    if ((deviceEvent->flags & DEVICE_EVENT_KEY) != 0) {
        event.u.type = press ? KeyPress : KeyRelease;
        event.u.detail = static_cast<std::uint8_t>(deviceEvent->detail);
    } else if (deviceEvent->detail == WButtonMotion) {
        event.u.type = MotionNotify;
    } else {
        event.u.type = press ? ButtonPress : ButtonRelease;
        unsigned button = 0;
        switch (deviceEvent->detail) {
        case WButtonLeft:
            button = 1;
            break;
        case WButtonMiddle:
            button = 2;
            break;
        default:
            button = 3;
            break;
        }
        const unsigned held = mouseTranslation.chord != 0 ? 1u : ButtonsBelievedDown();
        event.u.detail = static_cast<std::uint8_t>(button | (held << 4));
    }
    event.keyButtonPointer.time = deviceEvent->time;
    event.keyButtonPointer.rootX = static_cast<std::int16_t>(deviceEvent->x);
    event.keyButtonPointer.rootY = static_cast<std::int16_t>(deviceEvent->y);
    miEnqueueEvent(&event);
}

void PointerFollowsMovedCursor() {
    if (mainWindowState.frameWindow != nullptr) {
        return;
    }
    // Only a cursor put into an X window changes what is known: one put elsewhere is left to
    // the mouse message that follows the next move, as before a first move at start.
    if (!pointerOutside || !CursorOverXClientArea()) {
        return;
    }
    POINT cursor{};
    (void)GetCursorPos(&cursor);
    // The next move out of this window is to be heard of, as after any client-area move.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, WindowFromPoint(cursor), 0};
    (void)TrackMouseEvent(&track);
    pointerOutside = false;
}

bool PointerOutsideXWindows() {
    return pointerOutside;
}

void MovePointerToCursor() {
    POINT where{};
    if (!GetCursorPos(&where) ||
        (where.x == mouseTranslation.lastX && where.y == mouseTranslation.lastY)) {
        return;
    }
    mouseTranslation.lastX = where.x;
    mouseTranslation.lastY = where.y;
    DeviceEvent event{0, 0, static_cast<std::uint32_t>(GetTickCount()), where.x, where.y};
    event.detail = WButtonMotion;
    QueueDeviceEvent(&event);
}

void GetWindowsCursorPos(std::int16_t *x, std::int16_t *y) {
    POINT where{};
    (void)GetCursorPos(&where);
    *x = static_cast<std::int16_t>(where.x);
    *y = static_cast<std::int16_t>(where.y);
}
