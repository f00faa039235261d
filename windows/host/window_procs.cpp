// The window procedure of the Windows windows behind X windows: Windows moves, sizes, paints,
// activations and close commands become X configure requests made on the server's behalf,
// exposures and client messages.
#include "windows/host/window_procs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include <qlmcfg.h>
#include <windows.h>

#include "core/client.h"
#include "core/events/events.h"
#include "core/input/focus.h"
#include "core/input/input_device.h"
#include "core/protocol/dispatch.h"
#include "core/resources/atom.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/log.h"
#include "os/options.h"
#include "windows/gdi/calibration.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/screen.h"
#include "windows/host/clipboard.h"
#include "windows/host/copy_area.h"
#include "windows/host/edge_scroll.h"
#include "windows/host/ime.h"
#include "windows/host/instance.h"
#include "windows/host/key_messages.h"
#include "windows/host/local_bridge.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/message_loop.h"
#include "windows/host/pointer_capture.h"
#include "windows/host/pointer_device.h"
#include "windows/host/startup.h"
#include "windows/host/system_menu.h"
#include "windows/host/visibility.h"
#include "windows/host/window_manager.h"
#include "windows/host/winmain.h"
#include "windows/host/x_windows.h"

namespace {

bool inSizeSync = false;
bool windowsMoveFlag = false;
bool maximizePending = false;
bool screenSaverPending = false; // the screen saver took the palette from the server

// Whether the window is minimised from maximised, so that a restore maximises it again.
bool RestoresMaximised(HWND hwnd) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    return IsIconic(hwnd) && GetWindowPlacement(hwnd, &placement) &&
           (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
}

// The screen saver starting while the server has the palette: the palette goes to the
// background until the screen saver ends, when every program is told to take its colours again.
void ScreenSaverPaletteCommand(WPARAM command) {
    if (GetPaletteForeground() && (command & 0xFFF0) == SC_SCREENSAVE) {
        static_cast<void>(RealizeServerPalette(nullptr));
        SetPaletteCheckPending(1);
        screenSaverPending = true;
    } else if (screenSaverPending && command == 0) {
        screenSaverPending = false;
        PostMessageA(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0);
    }
}

void EndScreenSaverPalette() {
    if (screenSaverPending) {
        screenSaverPending = false;
        PostMessageA(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0);
    }
}

constexpr UINT kPaintRootMessage = 1074;
constexpr int kTrackLimit = 4800;

LRESULT Default(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool AtomInProtocols(WindowRecord *window, const char *name) {
    Atom protocols = MakeAtom("WM_PROTOCOLS", 12, false);
    Atom wanted = MakeAtom(name, std::strlen(name), false);
    if (protocols == 0 || wanted == 0) {
        return false;
    }
    PropertyRec *property = FindWindowProperty(protocols, window);
    if (property == nullptr || property->format != 32 || property->data == nullptr) {
        return false;
    }
    const auto *atoms = static_cast<const std::uint32_t *>(property->data);
    for (std::uint32_t i = 0; i < property->size; ++i) {
        if (atoms[i] == wanted) {
            return true;
        }
    }
    return false;
}

void SendProtocolMessage(WindowRecord *window, const char *name) {
    ProtocolEvent event{};
    event.u.type = ClientMessage;
    event.u.detail = 32;
    event.clientMessage.window = window->drawable.id;
    event.clientMessage.type = MakeAtom("WM_PROTOCOLS", 12, false);
    std::uint32_t data[5] = {MakeAtom(name, std::strlen(name), false), GetTickCount(), 0, 0, 0};
    std::memcpy(event.clientMessage.data, data, sizeof data);
    DeliverEvents(window, &event, 1, nullptr);
}

ClientPtr OwnerClient(WindowRecord *window) {
    std::uint32_t index = (window->drawable.id >> 22) & 0x7F;
    return index < MAXCLIENTS ? clients[index] : nullptr;
}

int Configure(WindowRecord *window, std::uint32_t mask, std::span<const std::uint32_t> values) {
    return ConfigureWindow(window, mask, values, serverClient);
}

// A position for X, which holds 16 bits: one beyond is never wrapped round to the other end of
// the range (KeepFrameWithinX keeps the frame from getting there at all).
std::uint32_t Clamped16(int value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp(value, -32768, 32767)));
}

// The positions X can give a top-level run from -32768 to this: its outer corner and its
// inside corner (the outer one and the border) both within 16 bits.
long long HighestXPosition(const WindowRecord *window) {
    return std::max<long long>(32767LL - window->borderWidth, -32768);
}

// How far a top-level's X position lies from its Windows window's outer corner: the client
// area's inset, less the X border for a framed window, whose client area is the X window's
// inside (an owned window's and a popup's client area holds the border).
POINT FrameToXOffset(WindowRecord *window, HWND hwnd) {
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const int b = WinPriv(window)->framed != 0 ? window->borderWidth : 0;
    return POINT{origin.x - outer.left - b, origin.y - outer.top - b};
}

bool TopLevelOfDesktop(const WindowRecord *window) {
    return window != nullptr && mainWindowState.frameWindow == nullptr && IsTopLevelWindow(window);
}

// WM_WINDOWPOSCHANGING of a top-level: whoever places its frame (a move, a size loop, a
// program), the frame goes no further than the place X can give its window, so that the X
// position it hears of is the frame's. A move beyond stops there, its size kept.
void KeepFrameWithinX(WindowRecord *window, HWND hwnd, WINDOWPOS &place) {
    if ((place.flags & SWP_NOMOVE) != 0) {
        return;
    }
    const POINT offset = FrameToXOffset(window, hwnd);
    const long long high = HighestXPosition(window);
    const long long x = std::clamp<long long>(place.x + offset.x, -32768, high);
    const long long y = std::clamp<long long>(place.y + offset.y, -32768, high);
    place.x = static_cast<int>(x - offset.x);
    place.y = static_cast<int>(y - offset.y);
}

// WM_SIZING of a top-level: the size loop keeps the edge opposite the dragged one where it is
// and takes the dragged edge as far as the window's limits allow, so that a window larger
// than its maximum takes that size at once; when that would take the window where X cannot
// place it, the frame stays as it is rather than lose the kept edge.
void RefuseSizeBeyondX(WindowRecord *window, HWND hwnd, RECT &tracked) {
    const POINT offset = FrameToXOffset(window, hwnd);
    const long long high = HighestXPosition(window);
    const long long x = static_cast<long long>(tracked.left) + offset.x;
    const long long y = static_cast<long long>(tracked.top) + offset.y;
    if (x < -32768 || x > high || y < -32768 || y > high) {
        GetWindowRect(hwnd, &tracked);
    }
}

// Removes a pending message of the window from the queue; true when there was one.
bool DropPending(HWND hwnd, UINT message) {
    MSG pending{};
    return PeekMessageA(&pending, hwnd, message, message, PM_REMOVE | PM_NOYIELD) != FALSE;
}

// A WM_MOVE that leaves an override-redirect window (a window manager's menu) where it was:
// the paints its own map caused are dropped, so that the desktop and the window are not
// painted twice.
void DropMapPaints(WindowRecord *window, HWND hwnd) {
    const MainWindowState &s = mainWindowState;
    if (!window->overrideRedirect || !window->viewable || s.desktopWindow == nullptr ||
        !DropPending(s.desktopWindow, WM_PAINT)) {
        return;
    }
    ValidateRect(s.desktopWindow, nullptr);
    if (DropPending(hwnd, WM_ACTIVATE) && DropPending(hwnd, WM_PAINT)) {
        ValidateRect(hwnd, nullptr);
    }
}

// Gives an X top-level the position of its Windows window's client area.
void ConfigureToClientOrigin(WindowRecord *window, HWND hwnd, bool force) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    bool framed = WinPriv(window)->framed != 0;
    int b = framed ? 0 : window->borderWidth;
    int insideX = static_cast<std::int16_t>(origin.x + b);
    int insideY = static_cast<std::int16_t>(origin.y + b);
    if (!force && insideX == window->drawable.x && insideY == window->drawable.y) {
        if (mainWindowState.windowManagerClient != nullptr) {
            DropMapPaints(window, hwnd);
        } else {
            ValidateRect(hwnd, nullptr);
        }
        return;
    }
    // The configure request places the outer corner relative to the root.
    std::uint32_t values[2] = {Clamped16(origin.x + b - window->borderWidth),
                               Clamped16(origin.y + b - window->borderWidth)};
    if (ClientPtr manager = mainWindowState.windowManagerClient) {
        (void)ConfigureAsWindowManager(window, CWX | CWY, values, manager);
        return;
    }
    windowsMoveFlag = true;
    (void)Configure(window, CWX | CWY, values);
}

// WM_MOVE of a top-level: its X window follows the Windows client origin (also when it
// already matches, right after an edge move).
void HandleMove(HWND hwnd) {
    WindowRecord *window = FindWindowByHwnd(hwnd);
    if (window == nullptr || !IsTopLevelWindow(window) || mainWindowState.frameWindow != nullptr) {
        return;
    }
    ConfigureToClientOrigin(window, hwnd, TakeEdgeMoved());
}

void SyncXGeometryFromHwnd(HWND hwnd) {
    WindowRecord *window = FindWindowByHwnd(hwnd);
    if (window == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    auto width = static_cast<std::uint16_t>(client.right);
    auto height = static_cast<std::uint16_t>(client.bottom);
    if (mainWindowState.frameWindow != nullptr) {
        ScrollFrameTo(hwnd, window, 0, 0, client);
        return;
    }
    if (!IsTopLevelWindow(window) || IsIconic(hwnd)) {
        return;
    }
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    int b = window->borderWidth;
    // A framed window's client area shows the X window's inside; the others show it with its
    // border.
    bool framed = WinPriv(window)->framed != 0;
    int shift = framed ? 0 : b;
    int innerWidth = framed ? width : width - 2 * b;
    int innerHeight = framed ? height : height - 2 * b;
    if (innerWidth < 1 || innerHeight < 1) {
        return;
    }
    if (origin.x + shift == window->drawable.x && origin.y + shift == window->drawable.y &&
        innerWidth == window->drawable.width && innerHeight == window->drawable.height) {
        ValidateRect(hwnd, nullptr);
        return;
    }
    std::uint32_t values[4] = {Clamped16(origin.x + shift - b), Clamped16(origin.y + shift - b),
                               static_cast<std::uint16_t>(innerWidth),
                               static_cast<std::uint16_t>(innerHeight)};
    if (ClientPtr manager = mainWindowState.windowManagerClient) {
        (void)ConfigureAsWindowManager(window, CWX | CWY | CWWidth | CWHeight, values, manager);
        return;
    }
    (void)Configure(window, CWX | CWY | CWWidth | CWHeight, values);
}

// The size on the grid of WM_NORMAL_HINTS' increments that a person's size snaps to: the grid
// size nearest below it (above it when it lies below the base), raised to the first grid size
// at or above the smallest size when it fell below that. A dimension whose grid has no size
// within its limits (and 1..32767) keeps its size. A grid size within the limits snaps to
// itself, so that a snapped window's WM_SIZE asks for no new move.
int SnapToGrid(int size, int base, int increment, int smallest, int largest) {
    int snapped = base + (size - base) / increment * increment;
    if (snapped < smallest) {
        // Division truncates toward zero: up for a negative distance, by hand for a positive.
        const int distance = smallest - base;
        const int steps =
            distance > 0 ? (distance + increment - 1) / increment : distance / increment;
        snapped = base + steps * increment;
    }
    return snapped >= std::max(smallest, 1) && snapped <= std::min(largest, 32767) ? snapped : size;
}

bool snapping = false; // a snap's own move is under way: its WM_SIZE is not snapped again

// Resize increments of WM_NORMAL_HINTS for the sizes a person makes (a drag, the keyboard
// Size, the desktop's size): 1 when the window was resized to the snapped size and its
// rectangle did not change. A size X has already (a client's own ConfigureWindow, which the
// Windows window followed) is the client's, kept as asked; so is the size the window had
// before a person's size loop or its maximise, to which Escape or a restore brings it back.
// The grid counts from the base size (else the minimum); no snap takes the window below its
// smallest size (the minimum, else the base) or above its maximum. The frame keeps its place;
// the size it ends at is the one X hears of, whatever the window's limits made of the snapped
// size, so that a grid the limits contradict ends in one size rather than a new move.
int SnapSizeToIncrements(HWND hwnd, WPARAM sizeType) {
    WindowRecord *window = FindWindowByHwnd(hwnd);
    if (snapping || mainWindowState.frameWindow != nullptr || window == nullptr ||
        !IsTopLevelWindow(window) || window->overrideRedirect || sizeType == SIZE_MINIMIZED ||
        sizeType == SIZE_MAXIMIZED || mainWindowState.windowManagerClient != nullptr) {
        return 0;
    }
    SizeHints hints;
    if (!ReadSizeHints(window, hints) || (hints.flags & kHintPResizeInc) == 0) {
        return 0;
    }
    const bool hasBase = (hints.flags & kHintPBaseSize) != 0;
    const bool hasMin = (hints.flags & kHintPMinSize) != 0;
    const int baseWidth = hasBase ? hints.baseWidth : hasMin ? hints.minWidth : 0;
    const int baseHeight = hasBase ? hints.baseHeight : hasMin ? hints.minHeight : 0;
    const int smallestWidth = hasMin ? hints.minWidth : hasBase ? hints.baseWidth : 1;
    const int smallestHeight = hasMin ? hints.minHeight : hasBase ? hints.baseHeight : 1;
    const bool hasMax = (hints.flags & kHintPMaxSize) != 0;
    const int largestWidth = hasMax ? hints.maxWidth : 32767;
    const int largestHeight = hasMax ? hints.maxHeight : 32767;
    // The size the window has now (a posted WM_SIZE may be stale). A framed window's client
    // area is the X window's inside; an owned one shows its border too. The frame around the
    // client area is measured, whatever the window's style.
    RECT before{};
    RECT client{};
    GetWindowRect(hwnd, &before);
    GetClientRect(hwnd, &client);
    const int border = WinPriv(window)->framed != 0 ? 0 : 2 * window->borderWidth;
    const int insideWidth = client.right - border;
    const int insideHeight = client.bottom - border;
    const WindowsPrivate *priv = WinPriv(window);
    if (insideWidth < 1 || insideHeight < 1 ||
        (insideWidth == window->drawable.width && insideHeight == window->drawable.height) ||
        (insideWidth == priv->keptWidth && insideHeight == priv->keptHeight)) {
        return 0;
    }
    const int newWidth =
        SnapToGrid(insideWidth, baseWidth, hints.incWidth, smallestWidth, largestWidth);
    const int newHeight =
        SnapToGrid(insideHeight, baseHeight, hints.incHeight, smallestHeight, largestHeight);
    if (newWidth == insideWidth && newHeight == insideHeight) {
        return 0;
    }
    const int frameWidth = before.right - before.left - client.right;
    const int frameHeight = before.bottom - before.top - client.bottom;
    snapping = true;
    MoveWindow(hwnd, before.left, before.top, newWidth + border + frameWidth,
               newHeight + border + frameHeight, TRUE);
    snapping = false;
    RECT after{};
    GetWindowRect(hwnd, &after);
    return before.left == after.left && before.top == after.top && before.right == after.right &&
                   before.bottom == after.bottom
               ? 1
               : 0;
}

// A person's size loop begins or the window is maximised: the size X has then is the one
// Escape or a restore brings back, which no snap changes.
void KeepSizeBeforePerson(WindowRecord *window) {
    WinPriv(window)->keptWidth = window->drawable.width;
    WinPriv(window)->keptHeight = window->drawable.height;
}

constexpr XID kNoFocus = 0;          // SetInputFocus's None
constexpr XID kPointerRootFocus = 1; // SetInputFocus's PointerRoot

// The X keyboard focus follows the activated top-level (or stays at PointerRoot), unless the
// client said through WM_HINTS that it takes no input. A minimised window (unmapped on the X
// side) cannot have the focus; as on Windows, where no window has the keyboard while the
// active one is minimised, no X window has it then (its restore gives it the focus).
void FocusFollowsActivation(WindowRecord *window, HWND hwnd) {
    if (inputInfo.keyboard == nullptr) {
        return;
    }
    const bool follows =
        hostConfiguration.focusFollowsActivation == 1 && hwnd != mainWindowState.mainWindow;
    if (follows && !window->viewable) {
        static_cast<void>(SetInputFocus(serverClient, inputInfo.keyboard, kNoFocus,
                                        RevertToPointerRoot, GetTickCount(), false));
        return;
    }
    if (const std::uint32_t *hints = ReadCardinalProperty(window, "WM_HINTS", 2);
        hints != nullptr && (hints[0] & 1) != 0 && hints[1] != 1) {
        return;
    }
    XID target = follows ? window->drawable.id : kPointerRootFocus;
    static_cast<void>(SetInputFocus(serverClient, inputInfo.keyboard, target, RevertToPointerRoot,
                                    GetTickCount(), false));
}

HWND OwnerOf(WindowRecord *window) {
    HWND hwnd = WinPriv(window)->hwnd;
    return hwnd != nullptr ? GetWindow(hwnd, GW_OWNER) : nullptr;
}

void RaiseToTop(WindowRecord *window) {
    if (window->parent->firstChild != window) {
        std::uint32_t values[1] = {static_cast<std::uint32_t>(Above)};
        (void)Configure(window, CWStackMode, values);
    }
}

// Raises every top-level whose Windows window the owner owns, each followed by the windows it
// owns in turn, so that every owner ends below what it owns. depth bounds an owner cycle.
void RaiseOwnedWindows(WindowRecord *root, HWND owner, int depth) {
    // Only the windows the host made with an owner can be owned: when none of them is this
    // owner's, the walk over every top-level would find nothing.
    if (owner == nullptr || depth > 64 || !OwnsHostWindows(owner)) {
        return;
    }
    std::vector<WindowRecord *> owned;
    for (WindowRecord *c = root->lastChild; c != nullptr; c = c->prevSib) {
        if (OwnerOf(c) == owner) {
            owned.push_back(c);
        }
    }
    for (WindowRecord *c : owned) {
        RaiseToTop(c);
        RaiseOwnedWindows(root, WinPriv(c)->hwnd, depth + 1);
    }
}

// The X stacking follows Windows' owner rule: the activated window goes above the windows of
// its owner, the top of its owner chain above the window that was on top, and every owned
// window above its owner.
void RestackOwnerChain(WindowRecord *window) {
    WindowRecord *root = window->parent;
    if (HWND owner = OwnerOf(window)) {
        WindowRecord *sibling = nullptr;
        for (WindowRecord *c = root->firstChild; c != nullptr && sibling == nullptr;
             c = c->nextSib) {
            if (c != window && OwnerOf(c) == owner) {
                sibling = c;
            }
        }
        if (sibling != nullptr && window->nextSib != sibling) {
            std::uint32_t values[2] = {sibling->drawable.id, static_cast<std::uint32_t>(Above)};
            (void)Configure(window, CWSibling | CWStackMode, values);
        }
    }
    WindowRecord *chainTop = window;
    for (int steps = 0; steps < 64; ++steps) {
        WindowRecord *next = FindWindowByHwnd(OwnerOf(chainTop));
        if (next == nullptr || next == chainTop || !IsTopLevelWindow(next)) {
            break;
        }
        chainTop = next;
    }
    RaiseToTop(chainTop);
    RaiseOwnedWindows(root, WinPriv(chainTop)->hwnd, 0);
}

void HandleActivation(HWND hwnd) {
    WindowRecord *window = FindWindowByHwnd(hwnd);
    if (mainWindowState.frameWindow != nullptr || window == nullptr || !IsTopLevelWindow(window) ||
        GetActiveWindow() != hwnd) {
        return;
    }
    if (ClientPtr manager = mainWindowState.windowManagerClient) {
        // The window manager's frame comes to the top as the manager would raise it.
        std::uint32_t values[1] = {static_cast<std::uint32_t>(Above)};
        (void)ConfigureAsWindowManager(window, CWStackMode, values, manager);
        if (!window->viewable) {
            ShowWindow(hwnd, SW_HIDE);
        }
        return;
    }
    const bool wasRestacking = mainWindowState.activationRestack;
    mainWindowState.activationRestack = true;
    RestackOwnerChain(window);
    mainWindowState.activationRestack = wasRestacking;
    // A client asked to take the focus into an unmapped window would only get an error: it
    // is asked when its window comes back.
    if (window->viewable && AtomInProtocols(window, "WM_TAKE_FOCUS")) {
        SendProtocolMessage(window, "WM_TAKE_FOCUS");
    }
    FocusFollowsActivation(window, hwnd);
    ExposeFromPaint(hwnd);
}

// A minimised top-level became the active window: with the focus following activation it
// cannot have the keys, and the window active before keeps none.
void MinimisedActivation(WindowRecord *window, HWND hwnd) {
    if (hostConfiguration.focusFollowsActivation == 1 && IsTopLevelWindow(window) &&
        mainWindowState.windowManagerClient == nullptr && GetActiveWindow() == hwnd) {
        FocusFollowsActivation(window, hwnd);
    }
}

void HandleClose(HWND hwnd) {
    WindowRecord *window = FindWindowByHwnd(hwnd);
    if (window == nullptr) {
        return;
    }
    if (AtomInProtocols(window, "WM_DELETE_WINDOW")) {
        if (ConfirmClientClose(true)) {
            SendProtocolMessage(window, "WM_DELETE_WINDOW");
        }
        return;
    }
    if (mainWindowState.frameWindow == nullptr && IsTopLevelWindow(window)) {
        ClientPtr client = OwnerClient(window);
        if (client != nullptr && client != serverClient && ConfirmClientClose(false)) {
            ShutdownClient(client);
        }
    }
}

LRESULT HandleDeferredWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOVE:
        HandleMove(hwnd);
        break;
    case WM_SIZE:
        if (!inSizeSync && SnapSizeToIncrements(hwnd, wParam) == 0) {
            inSizeSync = true;
            SyncXGeometryFromHwnd(hwnd);
            inSizeSync = false;
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            HandleActivation(hwnd);
            static_cast<void>(RealizePaletteForWindow(hwnd));
        }
        break;
    case WM_PAINT:
        ExposeFromPaint(hwnd);
        break;
    case WM_CLOSE:
        HandleClose(hwnd);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT MinMaxInfo(HWND hwnd, WindowRecord *window, MINMAXINFO *info) {
    const MainWindowState &s = mainWindowState;
    if (hwnd == s.mainWindow || s.frameWindow != nullptr) {
        int width = s.maxClientWidth;
        int height = s.maxClientHeight;
        int virtualWidth = GetPondInt(CFG_VIRTUAL_WIDTH);
        int virtualHeight = GetPondInt(CFG_VIRTUAL_HEIGHT);
        if (virtualWidth > 0 && virtualWidth < width) {
            width = virtualWidth;
        }
        if (virtualHeight > 0 && virtualHeight < height) {
            height = virtualHeight;
        }
        info->ptMaxPosition = POINT{-s.framed.leftInset, -s.framed.leftInset};
        info->ptMaxSize = POINT{width + s.framed.extraWidth, height + s.framed.extraHeight};
        info->ptMaxTrackSize = info->ptMaxSize;
        return 0;
    }
    bool limit = hostConfiguration.limitMaximize != 0;
    if (!limit) {
        info->ptMaxSize = POINT{kTrackLimit, kTrackLimit};
        info->ptMaxTrackSize = info->ptMaxSize;
    }
    // A minimised window (unmapped by the server itself) is asked as it will be when it comes
    // back: restored maximised, its hints hold.
    const bool shows = window != nullptr && (window->viewable || WinPriv(window)->iconic != 0);
    // An X window is at least 1x1 inside its border: its frame is never sized to a client area
    // X could not follow (an owned window's shows the X border too).
    auto atLeastOne = [&]() {
        const bool framed = WinPriv(window)->framed != 0;
        const FrameMetrics &f = framed ? s.framed : s.owned;
        const int border = framed ? 0 : 2 * window->borderWidth;
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, f.extraWidth + border + 1);
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, f.extraHeight + border + 1);
    };
    if (!shows || WinPriv(window)->framed == 0) {
        if (shows && !window->overrideRedirect && s.windowManagerClient == nullptr) {
            atLeastOne();
        }
        return limit ? Default(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(info)) : 0;
    }
    const FrameMetrics &m = s.framed;
    SizeHints hints;
    if (!ReadSizeHints(window, hints)) {
        atLeastOne();
        return limit ? Default(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(info)) : 0;
    }
    // The smallest size is the minimum; the base size stands in for it only when no minimum
    // is given (the grid of increments counts from the base all the same).
    if ((hints.flags & kHintPMinSize) != 0) {
        info->ptMinTrackSize =
            POINT{hints.minWidth + m.extraWidth, hints.minHeight + m.extraHeight};
    } else if ((hints.flags & kHintPBaseSize) != 0) {
        info->ptMinTrackSize =
            POINT{hints.baseWidth + m.extraWidth, hints.baseHeight + m.extraHeight};
    }
    atLeastOne();
    auto lowerToScreen = [&]() {
        int screenW = GetSystemMetrics(SM_CXSCREEN) + 2 * m.leftInset;
        int screenH = GetSystemMetrics(SM_CYSCREEN) + 2 * m.leftInset;
        info->ptMaxSize.x = std::min<LONG>(info->ptMaxSize.x, screenW);
        info->ptMaxSize.y = std::min<LONG>(info->ptMaxSize.y, screenH);
        info->ptMaxTrackSize = info->ptMaxSize;
    };
    if ((hints.flags & kHintPMaxSize) != 0) {
        LONG w = hints.maxWidth + m.extraWidth;
        LONG h = hints.maxHeight + m.extraHeight;
        info->ptMaxSize = POINT{w <= 0 || w > kTrackLimit ? kTrackLimit : w,
                                h <= 0 || h > kTrackLimit ? kTrackLimit : h};
        info->ptMaxTrackSize = info->ptMaxSize;
        if (limit) {
            lowerToScreen();
        }
    } else if (maximizePending || RestoresMaximised(hwnd)) {
        // Maximised, or restored maximised (by its menu, a double click or its client's map).
        lowerToScreen();
        maximizePending = false;
    } else {
        info->ptMaxSize = POINT{kTrackLimit, kTrackLimit};
        info->ptMaxTrackSize = info->ptMaxSize;
    }
    return 0;
}

// Frame scroll bars: the step by which the origin moves back (origin moves by -step).
void FrameScroll(HWND hwnd, UINT message, WPARAM wParam) {
    WindowRecord *root = RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
    if (root == nullptr) {
        return;
    }
    bool horizontal = message == WM_HSCROLL;
    LONG packed = GetWindowLongA(hwnd, 0);
    int origin = horizontal ? static_cast<std::int16_t>(packed & 0xFFFF)
                            : static_cast<std::int16_t>((packed >> 16) & 0xFFFF);
    RECT client{};
    GetClientRect(hwnd, &client);
    int clientSize = horizontal ? client.right : client.bottom;
    int rootSize = horizontal ? root->drawable.width : root->drawable.height;
    int step = 0;
    switch (LOWORD(wParam)) {
    case SB_LINELEFT:
        step = clientSize / 8;
        break;
    case SB_LINERIGHT:
        step = -(clientSize / 8);
        break;
    case SB_PAGELEFT:
        step = clientSize;
        break;
    case SB_PAGERIGHT:
        step = -clientSize;
        break;
    case SB_THUMBPOSITION: {
        int position = static_cast<std::int16_t>(HIWORD(wParam));
        int minimum = 0;
        int maximum = 0;
        GetScrollRange(hwnd, horizontal ? SB_HORZ : SB_VERT, &minimum, &maximum);
        if (maximum != rootSize - clientSize && maximum != 0) {
            position =
                static_cast<int>(static_cast<double>(position) * (rootSize - clientSize) / maximum);
        }
        step = origin - position;
        break;
    }
    case SB_LEFT:
        step = origin;
        break;
    case SB_RIGHT:
        step = origin - (rootSize - clientSize);
        break;
    default:
        return;
    }
    if (step != 0) {
        ScrollFrameTo(hwnd, root, horizontal ? step : 0, horizontal ? 0 : step, client);
    }
}

int BumpSerialVisitor(WindowRecord *window, void *) {
    if (!window->viewable) {
        return WT_DONTWALKCHILDREN;
    }
    window->drawable.serialNumber = NewSerialNumber();
    return WT_WALKCHILDREN;
}

constexpr UINT kStartWindowManagerMessage = 1124;

// A button over the desktop while an X window manager runs (the main window gets them
// through the root-window mouse hook) goes to the X root at its screen position.
LRESULT DesktopButton(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND desktop = mainWindowState.desktopWindow != nullptr ? mainWindowState.desktopWindow
                                                            : GetDesktopWindow();
    return MouseMessage(desktop, message, wParam, lParam, false);
}

// Starts the external X window manager for this display (not waited for, nor checked). The
// command line is split into words without a shell; a host name that would split into more
// than one word is refused.
void StartWindowManager() {
    char host[65] = {};
    if (gethostname(host, 64) != 0) {
        host[0] = '\0';
    }
    for (const char *c = host; *c != '\0'; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '"' || *c == '\\' || *c == ':') {
            LogPrintf("StartWindowManager: host name \"%s\" refused\n", host);
            return;
        }
    }
    // The display served (the command line's, else the configured one).
    const char *number = display != nullptr ? display : "0";
    char command[128];
    std::snprintf(command, sizeof command, "twm -display %s:%s", host, number);
    static_cast<void>(WinExec(command, SW_HIDE));
}

// The left inset of a maximised overlapped window, measured again after a settings change.
void MeasureMaximizedOrigin() {
    MainWindowState &s = mainWindowState;
    HWND measure = CreateWindowExA(0, "XWClass", "", WS_OVERLAPPEDWINDOW | WS_MAXIMIZE, 0, 0, 100,
                                   100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (measure == nullptr) {
        return;
    }
    RECT rect{};
    GetWindowRect(measure, &rect);
    s.maxLeft = rect.left < 0 ? 0 : rect.left;
    s.maxTop = rect.top < 0 ? 0 : rect.top;
    DestroyWindow(measure);
}

} // namespace

int ConfigureAsWindowManager(WindowRecord *window, std::uint32_t mask,
                             std::span<const std::uint32_t> values, ClientPtr client) {
    WindowRecord *parent = window->parent;
    if (parent == nullptr) {
        return ConfigureWindow(window, mask, values, client);
    }
    // Without the redirect bits the request is carried out instead of going back to the
    // manager as a ConfigureRequest.
    const bool own = (parent->eventMask & SubstructureRedirectMask) != 0;
    const bool others = parent->optional != nullptr &&
                        (parent->optional->otherEventMasks & SubstructureRedirectMask) != 0;
    parent->eventMask &= ~SubstructureRedirectMask;
    if (others) {
        parent->optional->otherEventMasks &= ~SubstructureRedirectMask;
    }
    const int result = ConfigureWindow(window, mask, values, client);
    if (own) {
        parent->eventMask |= SubstructureRedirectMask;
    }
    if (others && parent->optional != nullptr) {
        parent->optional->otherEventMasks |= SubstructureRedirectMask;
    }
    return result;
}

bool PaintIconFromHints(HWND hwnd) {
    WindowRecord *window = FindWindowByHwnd(hwnd);
    if (window == nullptr || !IsTopLevelWindow(window) || hwnd == mainWindowState.mainWindow) {
        return false;
    }
    const std::uint32_t *hints = ReadCardinalProperty(window, "WM_HINTS", 4);
    if (hints == nullptr || (hints[0] & (1u << 2)) == 0) {
        return false;
    }
    auto *pixmap = static_cast<PixmapRecord *>(LookupIDByType(hints[3], RT_PIXMAP));
    HBITMAP bitmap = pixmap != nullptr ? GetPixmapBitmap(pixmap) : nullptr;
    if (bitmap == nullptr) {
        return false;
    }
    const int depth = pixmap->drawable.depth;
    HDC source = GetPixmapDC(depth, bitmap, 2);
    if (source == nullptr) {
        return false;
    }
    if (depth != 1) {
        static_cast<void>(PixmapDCSelectPalette(source, ServerPalette, 0));
    }
    PAINTSTRUCT paint{};
    HDC target = BeginPaint(hwnd, &paint);
    RECT client{};
    GetClientRect(hwnd, &client);
    if (target != nullptr) {
        StretchBlt(target, 0, 0, client.right, client.bottom, source, 0, 0, pixmap->drawable.width,
                   pixmap->drawable.height, SRCCOPY);
    }
    EndPaint(hwnd, &paint);
    ValidateRect(hwnd, nullptr);
    ReleasePixmapDC(source, depth);
    return target != nullptr;
}

bool host::TakeWindowsMoveFlag() {
    bool flag = windowsMoveFlag;
    windowsMoveFlag = false;
    return flag;
}

void ScrollFrameTo(HWND frame, WindowRecord *root, int dx, int dy, const RECT &client) {
    LONG packed = GetWindowLongA(frame, 0);
    int oldX = static_cast<std::int16_t>(packed & 0xFFFF);
    int oldY = static_cast<std::int16_t>((packed >> 16) & 0xFFFF);
    int limitX = std::max(0, root->drawable.width - static_cast<int>(client.right));
    int limitY = std::max(0, root->drawable.height - static_cast<int>(client.bottom));
    int newX = std::min(std::max(oldX - dx, 0), limitX);
    int newY = std::min(std::max(oldY - dy, 0), limitY);
    // A step that moves nothing ends edge scrolling; a zero step lays the frame out again
    // (its size or its scroll bars changed).
    if (newX == oldX && newY == oldY && (dx != 0 || dy != 0)) {
        StopEdgeScrolling();
        return;
    }
    bool bars = hostConfiguration.scrollBars != 0;
    if (bars) {
        SetScrollRange(frame, SB_HORZ, 0, limitX, TRUE);
        SetScrollPos(frame, SB_HORZ, newX, TRUE);
        SetScrollRange(frame, SB_VERT, 0, limitY, TRUE);
        SetScrollPos(frame, SB_VERT, newY, TRUE);
    }
    SetWindowLongA(frame, 0,
                   static_cast<LONG>((static_cast<std::uint32_t>(newY) << 16) |
                                     (static_cast<std::uint32_t>(newX) & 0xFFFF)));
    TraverseTree(root, BumpSerialVisitor, nullptr);
    ScrollWindow(frame, oldX - newX, oldY - newY, nullptr, nullptr);
    if (!bars) {
        SetScrollRange(frame, SB_HORZ, 0, 0, FALSE);
        SetScrollRange(frame, SB_VERT, 0, 0, FALSE);
    }
    UpdateWindow(frame);
}

void MoveTopLevelToClientOrigin(HWND hwnd) {
    WindowRecord *window = FindWindowByHwnd(hwnd);
    if (window != nullptr && IsTopLevelWindow(window)) {
        ConfigureToClientOrigin(window, hwnd, true);
    }
}

LRESULT HandleXWindowMessage(WindowRecord *window, HWND hwnd, UINT message, WPARAM wParam,
                             LPARAM lParam) {
    MainWindowState &s = mainWindowState;
    if (message == WM_ENTERSIZEMOVE && window != nullptr && s.frameWindow == nullptr) {
        KeepSizeBeforePerson(window);
        return Default(hwnd, message, wParam, lParam);
    }
    if (message == WM_EXITSIZEMOVE && window != nullptr && s.frameWindow == nullptr) {
        // The frame's move or size loop kept the mouse from every X window: the X pointer
        // catches up with the cursor, wherever the drag left it.
        MovePointerToCursor();
        return Default(hwnd, message, wParam, lParam);
    }
    if (window != nullptr && s.frameWindow == nullptr && IsIconic(hwnd)) {
        InvalidateVisibleRegionCache();
        switch (message) {
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                WinPriv(window)->commandFlags |= 4;
            }
            return Default(hwnd, message, wParam, lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
            (void)KeyMessage(hwnd, message, wParam, lParam);
            return 0;
        case WM_ACTIVATE:
            // Activated minimised (a click on its small caption), the window takes no X
            // focus, and the focus leaves the window that was active before.
            if (LOWORD(wParam) != WA_INACTIVE) {
                MinimisedActivation(window, hwnd);
            }
            return Default(hwnd, message, wParam, lParam);
        case WM_PAINTICON:
            if (PaintIconFromHints(hwnd)) {
                return 0;
            }
            return Default(hwnd, message, wParam, lParam);
        case WM_PALETTECHANGED:
            if (reinterpret_cast<HWND>(wParam) == hwnd) {
                if (GetActiveWindow() == hwnd) {
                    static_cast<void>(RealizeServerPalette(nullptr));
                }
                SetPaletteCheckPending(1);
                RestoreStaticSystemPalette();
            }
            return 0;
        case WM_CLOSE:
        case WM_QUERYOPEN:
        case WM_SYSCOMMAND:
        // A restore to maximised asks the limits while the window is still minimised: its
        // hints hold as they do for a maximise.
        case WM_GETMINMAXINFO:
            break;
        default:
            return Default(hwnd, message, wParam, lParam);
        }
    }
    if (ConfigurationMessage != 0 && message == ConfigurationMessage) {
        ConfigurationMessageHook();
        UpdateConfiguration(wParam);
        return 0;
    }
    if (message == WM_SIZE) {
        if (hwnd == s.mainWindow) {
            SetWindowTextA(hwnd, ProductCaption);
        }
        if (window != nullptr && s.frameWindow == nullptr && WinPriv(window)->iconic != 0 &&
            wParam != SIZE_MINIMIZED) {
            // Restored from the taskbar: the X window comes back.
            s.mapShowCommand = 0;
            (void)WMapWindow(window, s.windowManagerClient != nullptr ? s.windowManagerClient
                                                                      : serverClient);
            s.mapShowCommand = SW_SHOW;
            WinPriv(window)->iconic = 0;
            // A minimised window takes its activation (a click on its small caption) without
            // the X side hearing of it, and its restore brings no new one: its X window would
            // stay under the X top-levels it lay under, which then cut its exposures, and
            // without the input focus.
            WinPriv(window)->activationOwed = 1;
        }
    }
    switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_PAINT:
    case WM_CLOSE: {
        InvalidateVisibleRegionCache();
        if (!IsPumpingMessages() || s.selfChange) {
            if (InSendMessage()) {
                return Default(hwnd, message, wParam, lParam);
            }
            if (message == WM_PAINT) {
                // A paint is made up again while the update region stays: nothing to post.
                return 0;
            }
            PostMessageA(hwnd, message, wParam, lParam);
            return 0;
        }
        LRESULT result = HandleDeferredWindowMessage(hwnd, message, wParam, lParam);
        if (message == WM_SIZE && window != nullptr) {
            WindowsPrivate *priv = WinPriv(window);
            if ((priv->commandFlags & 5) == 5) {
                SetSelfChange(true);
                InvalidateRgn(hwnd, nullptr, FALSE);
                SetSelfChange(false);
            }
            priv->commandFlags = 0;
            if (priv->activationOwed != 0 && wParam != SIZE_MINIMIZED) {
                priv->activationOwed = 0;
                HandleActivation(hwnd); // only for the active window
            }
        }
        if (message == WM_ACTIVATE) {
            return Default(hwnd, message, wParam, lParam);
        }
        return result;
    }
    case WM_QUERYOPEN:
        return s.frameWindow != nullptr || window != nullptr ? 1 : 0;
    case WM_ACTIVATEAPP:
        InvalidateVisibleRegionCache();
        SetVisibleRegionCaching(wParam != 0);
        NumLockOnActivation(wParam != 0);
        if (GetPaletteForeground() != (wParam != 0)) {
            UpdatePaletteForActivation(hwnd, wParam != 0);
        }
        if (wParam != 0 && DispatchRunning()) {
            ResyncKeys();
        }
        ClipboardActivationHook(wParam != 0);
        EndEdgeStepWait();
        return Default(hwnd, message, wParam, lParam);
    case WM_GETMINMAXINFO:
        return MinMaxInfo(hwnd, window, reinterpret_cast<MINMAXINFO *>(lParam));
    case WM_WINDOWPOSCHANGING:
        if (TopLevelOfDesktop(window) && lParam != 0) {
            KeepFrameWithinX(window, hwnd, *reinterpret_cast<WINDOWPOS *>(lParam));
        }
        return Default(hwnd, message, wParam, lParam);
    case WM_SIZING:
        if (TopLevelOfDesktop(window) && lParam != 0) {
            RefuseSizeBeyondX(window, hwnd, *reinterpret_cast<RECT *>(lParam));
        }
        return Default(hwnd, message, wParam, lParam);
    case WM_NCMOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        InvalidateVisibleRegionCache();
        if (s.frameWindow != nullptr && GetParent(s.frameWindow) != nullptr &&
            (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN)) {
            // A frame embedded in a host program's window takes the keyboard when clicked.
            SetFocus(hwnd);
        }
        (void)MouseMessage(hwnd, message, wParam, lParam, false);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        InvalidateVisibleRegionCache();
        (void)KeyMessage(hwnd, message, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND: {
        if (window != nullptr && s.frameWindow == nullptr) {
            if ((wParam & 0xFFF0) == SC_MAXIMIZE) {
                maximizePending = true;
                // Maximised from its normal size (not restored to maximised): the restore
                // brings that size back.
                if (!IsZoomed(hwnd) && !RestoresMaximised(hwnd)) {
                    KeepSizeBeforePerson(window);
                }
            }
            LRESULT result = 0;
            if (HandleMinimizeCommand(window, hwnd, wParam, &result)) {
                return result;
            }
        }
        ScreenSaverPaletteCommand(wParam);
        return Default(hwnd, message, wParam, lParam);
    }
    case WM_IME_STARTCOMPOSITION:
        ImeStartComposition(hwnd, window);
        return Default(hwnd, message, wParam, lParam);
    case WM_IME_COMPOSITION:
        ImeCompositionResult(hwnd, lParam);
        return Default(hwnd, message, wParam, lParam);
    case WM_IME_ENDCOMPOSITION:
        ImeEndComposition(hwnd);
        return Default(hwnd, message, wParam, lParam);
    case WM_X_PERF_TUNING:
        HandleCalibrationMessage(wParam);
        return 0;
    case WM_TIMER:
        GrabFollowTimer(hwnd, message, wParam, lParam);
        return 0;
    case WM_QUERYNEWPALETTE:
        if (window == nullptr || !RealizePaletteForWindow(hwnd)) {
            return 0;
        }
        EndScreenSaverPalette();
        return 1;
    case WM_PALETTECHANGED: {
        HWND changer = reinterpret_cast<HWND>(wParam);
        if (window == nullptr) {
            if (FindWindowByHwnd(changer) == nullptr) {
                SetPaletteCheckPending(1);
                MarkPaletteDirty();
            }
        } else if (changer == hwnd) {
            if (GetActiveWindow() == hwnd) {
                SetPaletteForeground(true);
            } else {
                SetPaletteCheckPending(1);
                MarkPaletteDirty();
            }
        }
        return 0;
    }
    default:
        return Default(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MainWindowState &s = mainWindowState;
    if (hwnd == s.mainWindow && hwnd != nullptr) {
        switch (message) {
        case WM_DRAWCLIPBOARD:
        case WM_CHANGECBCHAIN:
            return ClipboardViewerProc(hwnd, message, wParam, lParam);
        case WM_DESTROY:
            static_cast<void>(ClipboardViewerProc(hwnd, message, wParam, lParam));
            if (instanceRecord != nullptr &&
                instanceRecord->mainWindow ==
                    static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hwnd))) {
                instanceRecord->mainWindow = 0;
            }
            return 0;
        case WM_CLOSE:
            if (ConfirmExit()) {
                DispatchException = DispatchException | DispatchTerminate;
                PostQuitMessage(0);
            }
            return 0;
        case WM_QUERYENDSESSION:
            if (!WindowsNTPlatform && !Win32sPlatform) {
                return 1;
            }
            return GetClientCount() == 0 || ConfirmExit() ? 1 : 0;
        case WM_SYSCOMMAND:
            return SystemMenuCommand(hwnd, message, wParam, lParam);
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            if (CopyAreaMouseMessage(hwnd, message, lParam)) {
                return 0;
            }
            if (message == WM_LBUTTONDOWN && s.windowManagerClient != nullptr &&
                DispatchRunning()) {
                return DesktopButton(message, wParam, lParam);
            }
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            if (s.windowManagerClient != nullptr && DispatchRunning()) {
                return DesktopButton(message, wParam, lParam);
            }
            break;
        case WM_WININICHANGE:
            MeasureMaximizedOrigin();
            return 0;
        case kStartWindowManagerMessage:
            StartWindowManager();
            return 0;
        case WM_ENDSESSION:
            if (wParam != 0) {
                CloseDeviceLayer();
            }
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (s.frameWindow != nullptr) {
                FrameScroll(hwnd, message, wParam);
            }
            return 0;
        case kPaintRootMessage:
            ExposeUpdateRegion(WM_PAINT);
            return 0;
        case WM_X_LOCAL_BRIDGE:
            LocalBridgeDataReady(lParam);
            return 0;
        default:
            break;
        }
    }
    if (DispatchRunning()) {
        return HandleXWindowMessage(FindWindowByHwnd(hwnd), hwnd, message, wParam, lParam);
    }
    if (message == WM_ACTIVATEAPP || message == WM_QUERYNEWPALETTE) {
        PostMessageA(hwnd, message, wParam, lParam);
    }
    return Default(hwnd, message, wParam, lParam);
}
