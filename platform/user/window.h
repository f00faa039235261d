// USER's window and window class records, and the handle table behind HWND values.
//
// A window handle is a 32-bit number: the slot index in the low 16 bits and the slot's
// generation above it. A destroyed window's handle never names another window until the slot's
// generation wraps (32767 reuses of one slot), so a stale handle is simply invalid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/user/rect_set.h"

namespace platform {

struct WindowClassRecord {
    ATOM atom;
    std::string name;
    UINT style;
    WNDPROC wndProc;
    int clsExtra; // bytes
    int wndExtra; // bytes given to each window of the class, zeroed at creation
    HINSTANCE instance;
    HICON icon;
    HICON iconSmall;
    HCURSOR cursor;
    HBRUSH background;
    std::vector<BYTE> classExtra;
    int windowCount; // live windows of the class; it cannot be unregistered while non-zero
};

struct WindowRecord {
    HWND hwnd;
    WindowClassRecord *windowClass; // outlives the window
    WNDPROC wndProc;
    DWORD style;
    DWORD exStyle;
    HWND parent; // child windows only; null for top-level windows
    HWND owner;  // top-level windows only; null when unowned
    UINT_PTR id; // a child's control identifier (the hMenu argument)
    HMENU menu;  // a top-level window's menu
    HINSTANCE instance;
    std::string title;
    RECT rect; // as created: screen coordinates, or the parent's client coordinates for a child
    LONG_PTR userData;
    std::vector<BYTE> extraBytes;
    int lastShowCommand; // the last ShowWindow command, -1 before the first
    bool destroying;     // WM_DESTROY has been sent; the handle stays valid until WM_NCDESTROY
    RECT normalRect;     // the restored placement while minimised or maximised (as rect)
    // Minimised from maximised: a restore maximises it again (WPF_RESTORETOMAXIMIZED).
    bool restoreMaximised;
    int program;         // 0: this program; another number: a window of another program
    RectSet update;      // the update region, client coordinates
    bool erase;          // the update region asks for WM_ERASEBKGND
    bool frameUpdate;    // the frame (non-client area) waits for WM_NCPAINT
    bool captionActive;  // the frame shows the active caption colours (WM_NCACTIVATE)
    struct ScrollBar {
        int minimum;
        int maximum;
        int position;
    } scrollBars[2];  // SB_HORZ, SB_VERT
    HMENU systemMenu; // made by the first GetSystemMenu; null before
};

// The record of a live window, or null (the handle is invalid). The record may be freed by
// any call that runs a window procedure; keep the handle, not the pointer, across such calls.
WindowRecord *LookupWindow(HWND hwnd);

// Whether hwnd names a live window. Safe in a signal handler and on another thread.
bool IsLiveWindowHandle(HWND hwnd);

// The live top-level windows (no parent), oldest first; the desktop is not among them.
std::vector<HWND> TopLevelWindows();

// The live children of a window (the desktop: none), oldest first.
std::vector<HWND> ChildWindows(HWND parent);

// Whether any window's update region is non-empty (a cheap look before searching for one).
bool AnyWindowNeedsPaint();
// Every growth of a window's update region is told here (AnyWindowNeedsPaint looks only at
// these windows).
void NoteUpdateGrown(HWND hwnd);
// The windows whose update region is not empty (hidden ones included), in no set order.
const std::vector<HWND> &WindowsWaitingForPaint();

// Whether child is a descendant of ancestor.
bool IsDescendantWindow(HWND ancestor, HWND child);

// The class record of a name (or MAKEINTATOM atom), or null.
WindowClassRecord *FindWindowClass(LPCSTR name);

// Destroy every window, or every class, without sending messages (test driver only).
void ResetWindowsForTest();
void ResetWindowClassesForTest();

} // namespace platform
