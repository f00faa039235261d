// The window-manager conventions of multi-window mode while the Windows desktop manages the
// X top-levels: WM_STATE, minimising (the X window is unmapped) and restoring (mapped again).
#include "windows/host/window_manager.h"

#include <cstdlib>
#include <cstring>

#include "core/events/events.h"
#include "core/protocol/dispatch.h"
#include "core/resources/atom.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "lbx/property_store.h"
#include "os/io.h"
#include "windows/gdi/colormap.h"
#include "windows/host/clipboard.h"
#include "windows/host/local_bridge.h"
#include "windows/host/main_window.h"
#include "windows/host/startup.h"
#include "windows/host/system_menu.h"
#include "windows/host/win32s_thunk.h"
#include "windows/host/x_windows.h"

namespace {

constexpr int WithdrawnState = 0;
constexpr int NormalState = 1;
constexpr int IconicState = 3;

int CurrentWmState(WindowRecord *window, Atom wmState) {
    PropertyRec *property = FindWindowProperty(wmState, window);
    if (property == nullptr || property->format != 32 || property->size != 2 ||
        property->data == nullptr) {
        return 0;
    }
    return static_cast<int>(static_cast<const std::uint32_t *>(property->data)[0]);
}

void WriteWmState(WindowRecord *window, Atom wmState, int state) {
    std::uint32_t values[2] = {static_cast<std::uint32_t>(state), 0};
    PropertyRec *property = FindWindowProperty(wmState, window);
    if (property != nullptr && property->format == 32 && property->size == 2 &&
        property->data != nullptr) {
        values[1] = static_cast<const std::uint32_t *>(property->data)[1];
    }
    (void)ChangeWindowProperty(window, wmState, wmState, 32, PropModeReplace, 2, values, true);
}

bool ManagedByWindows(WindowRecord *window) {
    return WindowsSideActive() && mainWindowState.frameWindow == nullptr &&
           mainWindowState.singleWindowMode == 0 &&
           mainWindowState.windowManagerClient == nullptr && IsTopLevelWindow(window);
}

constexpr Atom XA_WM_HINTS = 35;
constexpr Atom XA_WM_ICON_NAME = 37;
constexpr Atom XA_WM_NAME = 39;
constexpr Atom XA_WM_NORMAL_HINTS = 40;
constexpr Atom XA_WM_TRANSIENT_FOR = 68;

// The properties that decide which caption boxes a top-level has (WM_HINTS through the window
// group a WM_TRANSIENT_FOR of None or the root names).
bool DecidesBoxes(Atom name) {
    return name == XA_WM_NORMAL_HINTS || name == XA_WM_TRANSIENT_FOR || name == XA_WM_HINTS;
}

// The properties that decide whether a top-level is a transient.
bool DecidesTransient(Atom name) {
    return name == XA_WM_TRANSIENT_FOR || name == XA_WM_HINTS;
}

bool MultiWindowMode() {
    return WindowsSideActive() && mainWindowState.frameWindow == nullptr &&
           mainWindowState.singleWindowMode == 0;
}

// Every top-level's Windows window made again, from the bottom of the stack up: a mapped one
// is unmapped first and mapped again afterwards (with or without a window manager, the new
// window is a popup or a framed window).
void RecreateTopLevelWindows() {
    WindowRecord *root = RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
    if (root == nullptr) {
        return;
    }
    for (WindowRecord *c = root->lastChild; c != nullptr;) {
        WindowRecord *above = c->prevSib;
        const bool mapped = c->mapped;
        if (mapped) {
            UnmapWindow(c, false);
        }
        WindowsPrivate *priv = WinPriv(c);
        // The windows its Windows window owns (made owned by a map already in this loop) are
        // released first rather than destroyed with it.
        WDestroyWindow(c);
        priv->iconic = 0;
        priv->groupHidden = 0;
        CreateHostWindow(c, nullptr);
        CopyHostWindowToSubtree(c);
        (void)SetCaptionFromProperty(c, "WM_NAME");
        if (mapped) {
            static_cast<void>(WMapWindow(c, serverClient));
        }
        c = above;
    }
}

// Caption from WM_ICON_NAME, else WM_NAME (or the other way round).
void SetCaption(WindowRecord *window, const char *first, const char *second) {
    if (!SetCaptionFromProperty(window, first)) {
        (void)SetCaptionFromProperty(window, second);
    }
}

} // namespace

void host::XWindowManagerGone(ClientPtr client) {
    MainWindowState &s = mainWindowState;
    if (client == nullptr || client != s.windowManagerClient) {
        return;
    }
    s.windowManagerClient = nullptr;
    if (!MultiWindowMode()) {
        return;
    }
    ThunkNotify(s.desktopWindow, s.mainWindow, 0, 20);
    RootWindowEntriesForWindowManager(false);
    // The top-levels get framed (or owned) Windows windows again at their X positions.
    const std::uint16_t placement = hostConfiguration.windowsPlacement;
    hostConfiguration.windowsPlacement = 0;
    RecreateTopLevelWindows();
    hostConfiguration.windowsPlacement = placement;
}

void host::XWindowManagerStarted(WindowRecord *root, std::uint32_t, ClientPtr client) {
    MainWindowState &s = mainWindowState;
    if (root == nullptr || client == nullptr || client == serverClient || !MultiWindowMode() ||
        s.windowManagerClient != nullptr) {
        return;
    }
    if (hostConfiguration.xWindowManager == 0) {
        // The server holds SubstructureRedirect itself, so the client's selection is refused
        // with BadAccess.
        const Mask mask = GetClientEventMask(root, serverClient);
        static_cast<void>(SetWindowEventMask(root, serverClient, mask | SubstructureRedirectMask));
        return;
    }
    for (WindowRecord *c = root->lastChild; c != nullptr; c = c->prevSib) {
        WindowsPrivate *priv = WinPriv(c);
        if (priv->iconic != 0 && priv->hwnd != nullptr) {
            SendMessageA(priv->hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        }
    }
    s.windowManagerClient = client;
    ThunkNotify(s.desktopWindow, s.mainWindow, 1, 20);
    RootWindowEntriesForWindowManager(true);
    // Let the window manager's next requests run before other clients'.
    TimeToYield = 1;
    if (root->firstChild != nullptr) {
        static_cast<void>(InstallColormapForWindow(root->firstChild));
    }
    RecreateTopLevelWindows();
}

void WPropertyChanged(WindowRecord *window, PropertyRec *property) {
    if (window == nullptr || property == nullptr) {
        return;
    }
    if (MultiWindowMode() && IsTopLevelWindow(window) && WinPriv(window)->hwnd != nullptr) {
        WindowsPrivate *priv = WinPriv(window);
        if (property->propertyName == XA_WM_NAME && priv->iconic == 0) {
            static_cast<void>(SetCaptionFromProperty(window, "WM_NAME"));
        } else if (property->propertyName == XA_WM_ICON_NAME && priv->iconic != 0) {
            static_cast<void>(SetCaptionFromProperty(window, "WM_ICON_NAME"));
        }
        if (mainWindowState.windowManagerClient == nullptr) {
            ColormapWindowsPropertyChanged(window, property);
        }
        if (DecidesBoxes(property->propertyName)) {
            if (DecidesTransient(property->propertyName)) {
                // A value that names no window makes no transient either.
                ReleaseFormerTransient(window);
            }
            UpdateBoxesFromHints(window);
        }
    }
    static_cast<void>(FromXToWindows(property->propertyName, window));
    // Last: the bridge may delete the property.
    LocalBridgePropertyChanged(window, property);
}

void WPropertyDeleted(WindowRecord *window, Atom name) {
    if (window != nullptr && MultiWindowMode() && IsTopLevelWindow(window) && DecidesBoxes(name)) {
        if (DecidesTransient(name)) {
            ReleaseFormerTransient(window);
        }
        UpdateBoxesFromHints(window);
    }
}

CursorRecord *host::GetTopLevelNoneCursor(WindowRecord *window) {
    const MainWindowState &s = mainWindowState;
    // Without a window manager nothing else would give a top-level's Windows window a cursor,
    // so None shows the server's arrow.
    if (s.singleWindowMode != 0 || s.frameWindow != nullptr || s.windowManagerClient != nullptr ||
        window == nullptr || window->parent == nullptr || window->parent->parent != nullptr) {
        return nullptr;
    }
    return ArrowRootCursor;
}

void host::UpdateWmState(WindowRecord *window, const ProtocolEvent *event, int state) {
    if (window == nullptr || !ManagedByWindows(window)) {
        return;
    }
    Atom wmState = MakeAtom("WM_STATE", 8, true);
    if (wmState == 0) {
        return;
    }
    int current = CurrentWmState(window, wmState);
    int next = current;
    if (event == nullptr) {
        next = state;
    } else {
        std::uint8_t type = event->u.type & 0x7F;
        if (type == MapNotify && event->mapNotify.window == window->drawable.id) {
            if (current == WithdrawnState) {
                next = NormalState;
                if (const std::uint32_t *hints = ReadCardinalProperty(window, "WM_HINTS", 9)) {
                    if ((hints[0] & 2) != 0) {
                        next = static_cast<int>(hints[2]);
                    }
                }
            } else if (current == IconicState) {
                next = NormalState;
            }
        } else if (type == UnmapNotify && event->unmapNotify.window == window->drawable.id) {
            if (current == NormalState || current == IconicState) {
                next = WithdrawnState;
            }
        } else if (type == ClientMessage && event->u.detail == 32 &&
                   event->clientMessage.window == window->drawable.id &&
                   event->clientMessage.type != 0 &&
                   event->clientMessage.type == MakeAtom("WM_CHANGE_STATE", 15, false)) {
            std::uint32_t value;
            std::memcpy(&value, event->clientMessage.data, sizeof value);
            if (value == IconicState && current == NormalState) {
                next = IconicState;
            }
        }
    }
    if (next == current && FindWindowProperty(wmState, window) != nullptr) {
        return;
    }
    if (next == WithdrawnState || next == NormalState || next == IconicState) {
        WriteWmState(window, wmState, next);
    }
}

void NoteTopLevelMapped(WindowRecord *window) {
    if (!IsTopLevelWindow(window)) {
        return;
    }
    ProtocolEvent event{};
    event.u.type = MapNotify;
    event.mapNotify.event = window->parent->drawable.id;
    event.mapNotify.window = window->drawable.id;
    event.mapNotify.override = window->overrideRedirect ? 1 : 0;
    UpdateWmState(window, &event, 0);
}

void host::IconifyTopLevel(WindowRecord *window) {
    if (window == nullptr || !ManagedByWindows(window) || WinPriv(window)->hwnd == nullptr) {
        return;
    }
    PostMessageA(WinPriv(window)->hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

bool HandleMinimizeCommand(WindowRecord *window, HWND hwnd, WPARAM command, LRESULT *result) {
    if (window == nullptr || !ManagedByWindows(window)) {
        return false;
    }
    WindowsPrivate *priv = WinPriv(window);
    switch (command & 0xFFF0) {
    case SC_MINIMIZE: {
        WindowRecord *leader = GetWindowsGroupLeader(window);
        if (leader != nullptr) {
            for (WindowRecord *c = window->parent->firstChild; c != nullptr; c = c->nextSib) {
                if (c != leader && c->mapped && GetWindowsGroupLeader(c) == leader) {
                    UpdateWmState(c, nullptr, IconicState);
                    UnmapWindow(c, false);
                    WinPriv(c)->groupHidden = 1;
                }
            }
            if (leader != window) {
                if (IsTopLevelWindow(leader) && WinPriv(leader)->hwnd != nullptr) {
                    PostMessageA(WinPriv(leader)->hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
                }
                // The window that got the command shows the group's (the leader's) name.
                SetCaption(leader, "WM_ICON_NAME", "WM_NAME");
                if (WinPriv(leader)->title != nullptr) {
                    SetWindowTitle(hwnd, WinPriv(leader)->title);
                }
                *result = 1;
                return true;
            }
        }
        UpdateWmState(window, nullptr, IconicState);
        UnmapWindow(window, false);
        priv->iconic = 1;
        SetCaption(window, "WM_ICON_NAME", "WM_NAME");
        priv->commandFlags |= 1;
        return false;
    }
    case SC_RESTORE:
    case SC_MAXIMIZE: {
        WindowRecord *leader = GetWindowsGroupLeader(window);
        if (priv->iconic != 0 && leader != nullptr) {
            Atom wmState = MakeAtom("WM_STATE", 8, false);
            for (WindowRecord *c = window->parent->lastChild; c != nullptr; c = c->prevSib) {
                if (c == leader || WinPriv(c)->groupHidden == 0) {
                    continue;
                }
                if (wmState != 0 && FindWindowProperty(wmState, c) != nullptr &&
                    CurrentWmState(c, wmState) == WithdrawnState) {
                    WinPriv(c)->groupHidden = 0;
                    continue;
                }
                std::uint32_t above[1] = {static_cast<std::uint32_t>(Above)};
                static_cast<void>(ConfigureWindow(c, CWStackMode, above, serverClient));
                mainWindowState.mapShowCommand = SW_SHOWNOACTIVATE;
                (void)WMapWindow(c, serverClient);
                mainWindowState.mapShowCommand = SW_SHOW;
                WinPriv(c)->groupHidden = 0;
                UpdateWmState(c, nullptr, NormalState);
            }
        }
        SetCaption(window, "WM_NAME", "WM_ICON_NAME");
        priv->commandFlags += 1;
        return false;
    }
    default:
        return false;
    }
}
