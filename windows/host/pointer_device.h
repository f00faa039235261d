// The pointer device and the mouse messages: the Windows mouse becomes the X pointer, with
// repair of lost button messages and a middle button made from a left+right chord.
#pragma once

#include <cstdint>

#include <windows.h>

struct InputDevice;

// A device event as the message handlers build it for QueueDeviceEvent.
constexpr unsigned DEVICE_EVENT_KEY = 0x02;   // a key event (else a pointer event)
constexpr unsigned DEVICE_EVENT_PRESS = 0x04; // a press (else a release, or motion)

// Buttons of a device event: the Windows button bits.
constexpr unsigned WButtonMotion = 0;
constexpr unsigned WButtonLeft = 0x01;
constexpr unsigned WButtonRight = 0x02;
constexpr unsigned WButtonMiddle = 0x10;

struct DeviceEvent {
    unsigned flags;
    unsigned detail; // a button bit, or a key number for key events
    std::uint32_t time;
    int x; // root coordinates
    int y;
};

// The translation state of the mouse messages.
struct MouseTranslation {
    int lastX;
    int lastY;
    unsigned buttonsDown; // the Windows button bits believed down
    unsigned chord;       // bit 0 left part, bit 1 right part of an emulated middle button
    int doubleClickWidth;
    int doubleClickHeight;
    bool emulate3Buttons;
    std::uint32_t emulate3Timeout;
};
extern MouseTranslation mouseTranslation;

int WPointerDeviceProc(InputDevice *device, int what);
// Handles a mouse message of a server window; the result is DefWindowProcA's.
LRESULT MouseMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool keepCursor);
void TranslateMouseMessage(UINT message, unsigned buttons, int x, int y);
void QueueDeviceEvent(const DeviceEvent *event);

// What the keyboard and the pointer do alike when switched on or off (any other request:
// nothing); Success.
int SwitchHostDevice(InputDevice *device, int what);

// Whether the Windows cursor lies outside every X window: on a frame, the desktop or another
// program's window (multi-window mode). The X pointer is then over the root.
[[nodiscard]] bool PointerOutsideXWindows();

// The server moved the Windows cursor itself (WarpPointer, a confining grab), which no mouse
// message tells: a cursor put into an X window's client area is inside the X windows again.
void PointerFollowsMovedCursor();

// Moves the X pointer to the Windows cursor (multi-window mode, where the root's coordinates
// are the screen's): after a frame was dragged the cursor is where no X window saw it go.
void MovePointerToCursor();
// The Windows cursor position in screen coordinates.
void GetWindowsCursorPos(std::int16_t *x, std::int16_t *y);
// Takes the emulation settings (configuration items 10 and 11) as last read.
void ReadPointerSettings();
