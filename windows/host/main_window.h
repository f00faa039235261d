// The Windows side's per-window record of X windows and the process-wide state of the
// Windows windows behind them.
#pragma once

#include <cstdint>

#include <windows.h>

#include "core/client.h"

struct WindowRecord;

// The device layer's private record of an X window (window private of the GDI screen).
struct WindowsPrivate {
    HWND hwnd;       // the Windows window the X window draws into; null while none exists
    HWND lookupKey;  // the handle FindWindowByHwnd last found this top-level by, or null
    char *title;     // the caption last set (heap copy), or null
    int iconic;      // 1 while minimised on the Windows side and unmapped by the server
    int framed;      // 1 for an overlapped window made for a top-level without window manager
    int groupHidden; // 1 while unmapped because the group leader was minimised
    int commandFlags; // bit 0 minimise command, +1 per restore/maximise, bit 2 minimised WM_SIZE
    // 1 from the restore of a minimised window until its first WM_SIZE handled outside any
    // Windows call of the server: the activation work its minimised state kept from it is done
    // then.
    int activationOwed;
    // The size X had when a person's size loop began or the window was maximised from its
    // normal size: Escape or a restore brings it back as it was, not snapped to increments.
    int keptWidth, keptHeight;
};

// The frame around a client area for one window style, measured with AdjustWindowRect.
struct FrameMetrics {
    int extraWidth;
    int extraHeight;
    int leftInset;
    int topInset;
};

struct MainWindowState {
    HWND mainWindow;    // the frame (single-window mode) or the minimised main window
    HWND frameWindow;   // the frame; non-null exactly in single-window mode
    HWND desktopWindow; // the Windows desktop
    ClientPtr windowManagerClient;
    int singleWindowMode;
    int noTitle;
    int frameLeft, frameTop, frameWidth, frameHeight, frameShowCommand;
    int maxClientWidth, maxClientHeight, maxLeft, maxTop;
    FrameMetrics popup;
    FrameMetrics owned;
    FrameMetrics framed;
    int edgeZoneX, edgeZoneY;
    bool selfChange;
    int mapShowCommand;
    bool reparentDestroying;
    // While the stacking that follows an activation is applied: its raises must not activate
    // the windows they raise, or a dialog and its owner would activate each other for ever.
    bool activationRestack;
    POINT mainClientOrigin;
};

extern MainWindowState mainWindowState;

// Whether the Windows side of the screen exists (the root's main window was made); without it
// the hooks the core calls do only the core's part.
[[nodiscard]] inline bool WindowsSideActive() {
    return mainWindowState.mainWindow != nullptr;
}

// The Windows record of an X window (never null for a window of the screen).
[[nodiscard]] WindowsPrivate *WinPriv(WindowRecord *window);

// The X window shown by a Windows window: the root (for its own handle) or a top-level; null
// for other handles.
[[nodiscard]] WindowRecord *FindWindowByHwnd(HWND hwnd);
// Forgets every handle FindWindowByHwnd found (a new generation's windows start).
void ClearHwndCache();
// Forgets the handle the window was found by (it is being destroyed).
void ForgetHwndOf(WindowRecord *window);

// Whether the window is a child of the root.
[[nodiscard]] bool IsTopLevelWindow(const WindowRecord *window);

// Sets or clears selfChange (messages of X windows arriving meanwhile are deferred).
void SetSelfChange(bool value);

// The group leader of a top-level (owner chain, WM_HINTS window group, or itself when it owns
// others), or null.
[[nodiscard]] WindowRecord *GetWindowsGroupLeader(WindowRecord *window);

// Makes the Windows window of an X window (a top-level gets its own; a descendant shares its
// top-level's; everything shares the frame in single-window mode). owner: the group leader of
// an owned (transient) window, or null.
void CreateHostWindow(WindowRecord *window, WindowRecord *owner);
// Notes a Windows window the host made with an owner. Windows keeps a window's owner for its
// life, so the noted windows are all the host's windows that are owned.
void NoteOwnedHostWindow(HWND hwnd);
// Whether a live window noted by NoteOwnedHostWindow has this owner: when not, no top-level's
// Windows window is owned by it, and a search over the top-levels for such windows can be left
// out. Forgets the noted windows that are gone.
[[nodiscard]] bool OwnsHostWindows(HWND owner);
// Gives the whole subtree of a top-level the top-level's Windows window.
void CopyHostWindowToSubtree(WindowRecord *window);

// Registers "XWClass" (the Windows windows of X windows); true when registered.
[[nodiscard]] bool RegisterMainWindowClass(HINSTANCE instance);

// The window procedure of every "XWClass" window.
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Reads a 32-bit property of at least `count` items, or null (absent, other format, short).
[[nodiscard]] const std::uint32_t *ReadCardinalProperty(WindowRecord *window, const char *name,
                                                        std::uint32_t count);

// A top-level's WM_NORMAL_HINTS as the desktop uses them. Every value is the client's own, so
// each is read wide and kept where arithmetic on it cannot wrap and X can report it: positions
// in -32768..32767, maximum sizes and increments in 1..32767, minimum and base sizes in
// 0..32767 (0, no minimum, is what most clients give). A flag whose fields the property is too
// short to hold is cleared.
struct SizeHints {
    std::uint32_t flags = 0;
    int x = 0, y = 0;
    int minWidth = 0, minHeight = 0;
    int maxWidth = 32767, maxHeight = 32767;
    int incWidth = 1, incHeight = 1;
    int baseWidth = 0, baseHeight = 0;
};
constexpr std::uint32_t kHintUSPosition = 1u << 0;
constexpr std::uint32_t kHintPPosition = 1u << 2;
constexpr std::uint32_t kHintPMinSize = 1u << 4;
constexpr std::uint32_t kHintPMaxSize = 1u << 5;
constexpr std::uint32_t kHintPResizeInc = 1u << 6;
constexpr std::uint32_t kHintPBaseSize = 1u << 8;

// The window's size hints; false when it has none (absent, other format, shorter than its
// flags).
[[nodiscard]] bool ReadSizeHints(WindowRecord *window, SizeHints &hints);
