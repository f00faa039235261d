// Test driver: the virtual desktop as a user and other programs act on it. Every action sends
// or posts the ordinary messages of the window model; nothing is changed behind its back.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace platform::testing {

struct WindowInfo {
    HWND hwnd;
    std::string className;
    std::string title;
    RECT rect;   // screen coordinates
    RECT client; // screen coordinates
    HWND owner;
    HWND parent;
    int program; // 0: the server; other: another program
    bool visible;
    bool minimized;
    bool maximized;
    bool active;
    bool focused;
};

// Every window, top-level ones from the top of the Z order down, each followed by its
// children.
std::vector<WindowInfo> ListWindows();

// A user drags the window to (x, y) (outer corner) or its frame to the outer size (width,
// height), within the limits of WM_GETMINMAXINFO. The window is activated first, as a click on
// its caption does.
bool UserMoveWindow(HWND hwnd, int x, int y);
bool UserSizeWindow(HWND hwnd, int width, int height);
// The system menu commands (WM_SYSCOMMAND posted): close, minimise, maximise, restore.
bool UserCommand(HWND hwnd, WPARAM command);
// A click on the window: it comes to the top and becomes active.
bool UserActivate(HWND hwnd);

// Windows of another program: shown at once on top, without taking the activation.
HWND CreateForeignWindow(int x, int y, int width, int height, const std::string &title);
bool MoveForeignWindow(HWND hwnd, int x, int y, int width, int height);
bool DestroyForeignWindow(HWND hwnd);
// The messages a foreign window's procedure got (sent, or posted and dispatched), oldest first.
struct ForeignMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<ForeignMessage> ForeignWindowMessages(HWND hwnd);

// Mouse input at a screen point (button 0 none, 1 left, 2 middle, 3 right; down or up), routed
// as Windows routes it (capture, the window under the point).
void InjectMouse(POINT screen, int button, bool down);
// A key message to the focus window (else the active one). An Alt key is held from its press
// to its release: the system key messages meanwhile carry the Alt-down context code.
bool InjectKey(UINT virtualKey, UINT scanCode, bool down, bool system);

} // namespace platform::testing
