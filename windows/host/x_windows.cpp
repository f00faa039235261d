// X windows as Windows windows: the Windows window of each X top-level (or the one frame in
// single-window mode), kept in step with the X side by the screen's window procedures.
#include "windows/host/x_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <windows.h>

#include "core/client.h"
#include "core/cursors/cursor.h"
#include "core/events/events.h"
#include "core/regions/region.h"
#include "core/regions/region.h"
#include "core/resources/atom.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"
#include "os/log.h"
#include <qlmcfg.h>
#include "windows/gdi/calibration.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/copy_dc.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/screen.h"
#include "windows/host/instance.h"
#include "windows/host/log_file.h"
#include "windows/host/local_bridge.h"
#include "windows/host/local_resources.h"
#include "windows/host/main_window.h"
#include "windows/host/message_loop.h"
#include "windows/host/startup.h"
#include "windows/host/system_menu.h"
#include "windows/host/visibility.h"
#include "windows/host/win32s_thunk.h"
#include "windows/host/window_manager.h"

MainWindowState mainWindowState = {.mapShowCommand = SW_SHOW};

namespace {

// The top-level shown by each Windows handle that was looked up: every message of a top-level
// asks for its X window, and a search of the root's children cost more than the message with
// a thousand of them. An entry is checked on use (the window may since have been reparented
// or given another handle) and dropped when its window is destroyed.
std::unordered_map<HWND, WindowRecord *> &TopLevelByHwnd() {
    static std::unordered_map<HWND, WindowRecord *> table;
    return table;
}

// Set once a search of the root's children has put every top-level's handle in the table, and
// kept while every new top-level handle is entered as it is made (multi-window mode): then a
// handle not in the table belongs to no top-level (one being created sends its first messages
// before it is known) and no search is needed.
bool tableComplete = false;

} // namespace

namespace {

bool dispatchRunning = false;
constexpr char kWindowClass[] = "XWClass";

HINSTANCE Instance() {
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(GetDesktopWindow(), GWLP_HINSTANCE));
}

FrameMetrics Measure(DWORD style) {
    RECT rect{0, 0, 100, 100};
    AdjustWindowRect(&rect, style, FALSE);
    FrameMetrics metrics{};
    metrics.extraWidth = (rect.right - rect.left) - 100;
    metrics.extraHeight = (rect.bottom - rect.top) - 100;
    metrics.leftInset = metrics.extraWidth / 2;
    metrics.topInset = metrics.extraHeight - metrics.leftInset;
    return metrics;
}

HWND HostWindow() {
    if (instanceRecord == nullptr || instanceRecord->hostWindow == 0) {
        return nullptr;
    }
    HWND host = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(instanceRecord->hostWindow));
    return IsWindow(host) ? host : nullptr;
}

void PublishMainWindow(HWND hwnd) {
    if (instanceRecord != nullptr) {
        instanceRecord->mainWindow =
            static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hwnd));
    }
}

// The style of a top-level's Windows window: framed, owned (window value 1 set) or popup.
enum class HostStyle { Popup, Owned, Framed };

HostStyle StyleOf(WindowRecord *window) {
    HWND hwnd = WinPriv(window)->hwnd;
    if (WinPriv(window)->framed != 0) {
        return HostStyle::Framed;
    }
    if (hwnd != nullptr && GetWindowLongA(hwnd, 4) != 0) {
        return HostStyle::Owned;
    }
    return HostStyle::Popup;
}

// The Windows outer rectangle that shows the X window's geometry in the given style. A framed
// window's client area is the X window's inside (the frame takes the place of the X border);
// a popup's and an owned window's show the X window with its border. Creation, map, position
// and the window procedures' WM_MOVE and WM_SIZE all keep to this one rule, so that X and the
// frame agree whichever of them sized the window last.
RECT OuterRect(WindowRecord *window, HostStyle style) {
    const MainWindowState &s = mainWindowState;
    int x = window->drawable.x;
    int y = window->drawable.y;
    int w = window->drawable.width;
    int h = window->drawable.height;
    int b = window->borderWidth;
    RECT r{};
    switch (style) {
    case HostStyle::Popup:
        r.left = x - b - s.popup.leftInset;
        r.top = y - b - s.popup.topInset;
        r.right = r.left + w + 2 * b + s.popup.extraWidth;
        r.bottom = r.top + h + 2 * b + s.popup.extraHeight;
        break;
    case HostStyle::Owned:
        r.left = x - b - s.owned.leftInset;
        r.top = y - b - s.owned.topInset;
        r.right = r.left + w + 2 * b + s.owned.extraWidth;
        r.bottom = r.top + h + 2 * b + s.owned.extraHeight;
        break;
    case HostStyle::Framed:
        r.left = x - s.framed.leftInset;
        r.top = y - s.framed.topInset;
        r.right = r.left + w + s.framed.extraWidth;
        r.bottom = r.top + h + s.framed.extraHeight;
        break;
    }
    return r;
}

bool SameRect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int CopyHostWindowVisitor(WindowRecord *window, void *data) {
    auto *from = static_cast<WindowRecord *>(data);
    WinPriv(window)->hwnd = WinPriv(from)->hwnd;
    WinPriv(window)->framed = WinPriv(from)->framed;
    return WT_WALKCHILDREN;
}


int ReadWindowTitleSetting(char *buffer, int size) {
    if (GetPondString(CFG_WINDOW_TITLE, buffer, size) <= 0 || buffer[0] == '\0') {
        std::strcpy(buffer, "X");
    }
    return 1;
}

} // namespace

void CopyHostWindowToSubtree(WindowRecord *window) {
    TraverseTree(window, CopyHostWindowVisitor, window);
}

bool SetCaptionFromProperty(WindowRecord *window, const char *name) {
    Atom atom = MakeAtom(name, std::strlen(name), false);
    PropertyRec *property = atom != 0 ? FindWindowProperty(atom, window) : nullptr;
    if (property == nullptr || property->format != 8) {
        return false;
    }
    WindowsPrivate *priv = WinPriv(window);
    auto *title = static_cast<char *>(std::malloc(property->size + 1));
    if (title == nullptr) {
        return true;
    }
    if (property->size != 0) {
        std::memcpy(title, property->data, property->size);
    }
    title[property->size] = '\0';
    std::free(priv->title);
    priv->title = title;
    if (priv->hwnd != nullptr) {
        SetWindowTitle(priv->hwnd, title);
    }
    return true;
}

WindowsPrivate *WinPriv(WindowRecord *window) {
    return static_cast<WindowsPrivate *>(window->devPrivates[gdiScreen.windowPrivateIndex]);
}

bool IsTopLevelWindow(const WindowRecord *window) {
    return window->parent != nullptr && window->parent->parent == nullptr;
}

namespace {

// The top-level a window belongs to (the window itself when it is one); the root's is the root.
WindowRecord *TopLevelOf(WindowRecord *window) {
    while (window->parent != nullptr && window->parent->parent != nullptr) {
        window = window->parent;
    }
    return window;
}

} // namespace

void SetSelfChange(bool value) {
    mainWindowState.selfChange = value;
}

void ClearHwndCache() {
    TopLevelByHwnd().clear();
    tableComplete = false;
}

void ForgetHwndOf(WindowRecord *window) {
    WindowsPrivate *priv = WinPriv(window);
    auto &table = TopLevelByHwnd();
    auto found = table.find(priv->lookupKey);
    if (found != table.end() && found->second == window) {
        table.erase(found);
    }
    priv->lookupKey = nullptr;
}

WindowRecord *FindWindowByHwnd(HWND hwnd) {
    if (hwnd == nullptr || RootWindowTable == nullptr || RootWindowTable[0] == nullptr) {
        return nullptr;
    }
    WindowRecord *root = RootWindowTable[0];
    if (WinPriv(root)->hwnd == hwnd) {
        return root;
    }
    auto &table = TopLevelByHwnd();
    const MainWindowState &s = mainWindowState;
    const bool multiWindow = s.frameWindow == nullptr && s.singleWindowMode == 0;
    auto found = table.find(hwnd);
    if (found != table.end()) {
        WindowRecord *window = found->second;
        if (window->parent == root && WinPriv(window)->hwnd == hwnd) {
            return window;
        }
        WinPriv(window)->lookupKey = nullptr;
        table.erase(found);
        tableComplete = false;
    } else if (tableComplete && multiWindow) {
        return nullptr;
    }
    WindowRecord *match = nullptr;
    bool complete = multiWindow;
    for (WindowRecord *child = root->firstChild; child != nullptr; child = child->nextSib) {
        WindowsPrivate *priv = WinPriv(child);
        if (priv->hwnd == nullptr) {
            continue;
        }
        if (priv->hwnd == hwnd && match == nullptr) {
            match = child;
        } else if (!multiWindow) {
            continue;
        }
        // Every top-level is entered on the way; two sharing a handle leave the table
        // incomplete (the first in stacking order is the answer, and the order may change).
        auto entry = table.find(priv->hwnd);
        if (entry != table.end() && entry->second != child) {
            complete = complete && WinPriv(entry->second)->hwnd != priv->hwnd;
            if (complete) {
                entry->second = child;
            } else {
                continue;
            }
        } else if (entry == table.end()) {
            table.emplace(priv->hwnd, child);
        }
        if (priv->lookupKey != nullptr && priv->lookupKey != priv->hwnd) {
            auto stale = table.find(priv->lookupKey);
            if (stale != table.end() && stale->second == child) {
                table.erase(stale);
            }
        }
        priv->lookupKey = priv->hwnd;
    }
    tableComplete = complete;
    if (match != nullptr) {
        WindowsPrivate *priv = WinPriv(match);
        if (priv->lookupKey != nullptr && priv->lookupKey != hwnd) {
            table.erase(priv->lookupKey);
        }
        priv->lookupKey = hwnd;
        table[hwnd] = match;
    }
    return match;
}

namespace {

// Enters a new top-level's handle in the table as soon as it is made.
void NoteTopLevelHwnd(WindowRecord *window) {
    WindowsPrivate *priv = WinPriv(window);
    if (priv->hwnd == nullptr) {
        return;
    }
    auto &table = TopLevelByHwnd();
    if (priv->lookupKey != nullptr && priv->lookupKey != priv->hwnd) {
        auto stale = table.find(priv->lookupKey);
        if (stale != table.end() && stale->second == window) {
            table.erase(stale);
        }
    }
    auto entry = table.find(priv->hwnd);
    if (entry != table.end() && entry->second != window &&
        WinPriv(entry->second)->hwnd == priv->hwnd && entry->second->parent == window->parent) {
        tableComplete = false; // two top-levels share the handle: searches decide
        return;
    }
    table[priv->hwnd] = window;
    priv->lookupKey = priv->hwnd;
}

} // namespace

namespace {

std::vector<HWND> &OwnedHostWindows() {
    static std::vector<HWND> windows;
    return windows;
}

} // namespace

void NoteOwnedHostWindow(HWND hwnd) {
    auto &windows = OwnedHostWindows();
    if (hwnd != nullptr && std::find(windows.begin(), windows.end(), hwnd) == windows.end()) {
        windows.push_back(hwnd);
    }
}

bool OwnsHostWindows(HWND owner) {
    if (owner == nullptr) {
        return false;
    }
    auto &windows = OwnedHostWindows();
    // A window that is gone is forgotten; one that lives stays noted even while it has no owner
    // (its handle could be the one a top-level still names), which only makes the answer true
    // more often than needed, never false when it should be true.
    std::erase_if(windows, [](HWND hwnd) { return IsWindow(hwnd) == FALSE; });
    return std::any_of(windows.begin(), windows.end(),
                       [owner](HWND hwnd) { return GetWindow(hwnd, GW_OWNER) == owner; });
}

const std::uint32_t *ReadCardinalProperty(WindowRecord *window, const char *name,
                                          std::uint32_t count) {
    Atom atom = MakeAtom(name, std::strlen(name), false);
    PropertyRec *property = atom != 0 ? FindWindowProperty(atom, window) : nullptr;
    if (property == nullptr || property->format != 32 || property->size < count ||
        property->data == nullptr) {
        return nullptr;
    }
    return static_cast<const std::uint32_t *>(property->data);
}

bool ReadSizeHints(WindowRecord *window, SizeHints &hints) {
    Atom atom = MakeAtom("WM_NORMAL_HINTS", 15, false);
    PropertyRec *property = atom != 0 ? FindWindowProperty(atom, window) : nullptr;
    if (property == nullptr || property->format != 32 || property->size < 1 ||
        property->data == nullptr) {
        return false;
    }
    const auto *raw = static_cast<const std::uint32_t *>(property->data);
    const std::uint32_t size = property->size;
    auto value = [&](std::uint32_t index, int low, int high) {
        return static_cast<int>(
            std::clamp<std::int64_t>(static_cast<std::int32_t>(raw[index]), low, high));
    };
    // The fields each flag reads, by the last item's index.
    struct Field {
        std::uint32_t flag;
        std::uint32_t last;
    };
    constexpr Field kFields[] = {
        {kHintUSPosition | kHintPPosition, 2 },
        {kHintPMinSize,                    6 },
        {kHintPMaxSize,                    8 },
        {kHintPResizeInc,                  10},
        {kHintPBaseSize,                   16}
    };
    hints = SizeHints{};
    hints.flags = raw[0];
    for (const Field &field : kFields) {
        if (size <= field.last) {
            hints.flags &= ~field.flag;
        }
    }
    if (size > 2) {
        hints.x = value(1, -32768, 32767);
        hints.y = value(2, -32768, 32767);
    }
    if ((hints.flags & kHintPMinSize) != 0) {
        hints.minWidth = value(5, 0, 32767);
        hints.minHeight = value(6, 0, 32767);
    }
    if ((hints.flags & kHintPMaxSize) != 0) {
        hints.maxWidth = value(7, 1, 32767);
        hints.maxHeight = value(8, 1, 32767);
    }
    if ((hints.flags & kHintPResizeInc) != 0) {
        hints.incWidth = value(9, 1, 32767);
        hints.incHeight = value(10, 1, 32767);
    }
    if ((hints.flags & kHintPBaseSize) != 0) {
        hints.baseWidth = value(15, 0, 32767);
        hints.baseHeight = value(16, 0, 32767);
    }
    return true;
}

namespace {

// The window group WM_HINTS names (WindowGroupHint), if it names one.
std::optional<XID> WindowGroupOf(WindowRecord *window) {
    const std::uint32_t *hints = ReadCardinalProperty(window, "WM_HINTS", 9);
    if (hints == nullptr || (hints[0] & (1u << 6)) == 0) {
        return std::nullopt;
    }
    return hints[8];
}

} // namespace

bool NamesTransientOwner(WindowRecord *window) {
    const std::uint32_t *named = ReadCardinalProperty(window, "WM_TRANSIENT_FOR", 1);
    if (named == nullptr) {
        return false;
    }
    XID id = named[0];
    const WindowRecord *root = RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
    if (id == 0 || (root != nullptr && id == root->drawable.id)) {
        // None or the root: a transient of the window's group, if WM_HINTS names one.
        const std::optional<XID> group = WindowGroupOf(window);
        if (!group) {
            return false;
        }
        id = *group;
    }
    auto *target = static_cast<WindowRecord *>(LookupIDByType(id, RT_WINDOW));
    return target != nullptr && target->parent != nullptr && TopLevelOf(target) != window;
}

WindowRecord *GetWindowsGroupLeader(WindowRecord *window) {
    WindowRecord *root = RootWindowTable[0];
    HWND hwnd = WinPriv(window)->hwnd;
    if (hwnd != nullptr && GetWindowLongA(hwnd, 4) != 0) {
        WindowRecord *current = window;
        for (int steps = 0; steps < 1000; ++steps) {
            HWND own = WinPriv(current)->hwnd;
            LONG ownerId = own != nullptr ? GetWindowLongA(own, 4) : 0;
            if (ownerId == 0) {
                return current;
            }
            WindowRecord *next = nullptr;
            for (WindowRecord *c = root->firstChild; c != nullptr; c = c->nextSib) {
                if (c->drawable.id == static_cast<XID>(ownerId)) {
                    next = c;
                }
            }
            if (next == nullptr) {
                return current;
            }
            if (next == current) {
                LogPrintf("GetWindowsGroupLeader: owner of itself?\n");
                return current;
            }
            current = next;
        }
        return current;
    }
    if (const std::optional<XID> group = WindowGroupOf(window)) {
        for (WindowRecord *c = root->firstChild; c != nullptr; c = c->nextSib) {
            if (c->drawable.id == *group) {
                return c;
            }
        }
        return nullptr;
    }
    // A leader is also one whose group members are not owned (a transient no longer one): the
    // members its minimise took along come back with its restore.
    for (WindowRecord *c = root->firstChild; c != nullptr; c = c->nextSib) {
        HWND h = WinPriv(c)->hwnd;
        if (h == nullptr || c == window) {
            continue;
        }
        if (GetWindowLongA(h, 4) == static_cast<LONG>(window->drawable.id)) {
            return window;
        }
        if (WindowGroupOf(c) == window->drawable.id) {
            return window;
        }
    }
    return nullptr;
}

bool RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbWndExtra = 8;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassA(&windowClass) != 0;
}

void ComputeFrameMetrics() {
    MainWindowState &s = mainWindowState;
    s.popup = Measure(WS_POPUP);
    s.owned = Measure(WS_POPUP | WS_CAPTION);
    s.framed = Measure(WS_OVERLAPPEDWINDOW);
    s.singleWindowMode = SingleWindowOption  ? 1
                         : MultiWindowOption ? 0
                                             : (hostConfiguration.singleWindow == 1 ? 1 : 0);
    s.noTitle = NoTitleOption ? 1 : TitleOption ? 0 : (hostConfiguration.noTitle != 0 ? 1 : 0);
    if (SingleWindowOption && MultiWindowOption) {
        LogPrintf("Warning: '-SingleWindow' overrides '-MultiWindow' on the command line.\n");
    }
    if (NoTitleOption && TitleOption) {
        LogPrintf("Warning: '-notitle' overrides '-title' on the command line.\n");
    }
    if ((NoTitleOption || TitleOption) && s.singleWindowMode == 0) {
        LogPrintf("Warning: '-notitle' and '-title' ignored in MultiWindow mode.\n");
    }
    DWORD style = s.singleWindowMode != 0 && s.noTitle != 0 ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    HWND measure = CreateWindowExA(0, kWindowClass, "", style | WS_MAXIMIZE, 0, 0, 100, 100,
                                   nullptr, nullptr, Instance(), nullptr);
    if (measure != nullptr) {
        RECT rect{};
        GetWindowRect(measure, &rect);
        s.maxLeft = rect.left < 0 ? 0 : rect.left;
        s.maxTop = rect.top < 0 ? 0 : rect.top;
        GetClientRect(measure, &rect);
        s.maxClientWidth = rect.right;
        s.maxClientHeight = rect.bottom;
        DestroyWindow(measure);
    }
    if (HWND host = HostWindow()) {
        RECT rect{};
        GetClientRect(host, &rect);
        s.maxClientWidth = rect.right;
        s.maxClientHeight = rect.bottom;
    }
    s.edgeZoneX = 3 * s.framed.leftInset;
    s.edgeZoneY = s.edgeZoneX;
}

void host::WRunDispatch() {
    dispatchRunning = true;
    if (!NoPerfOption) {
        PostCalibrationStart();
    }
    RunDispatch();
    // The palette goes back to the background and no window DC outlives the generation.
    UpdatePaletteForActivation(nullptr, false);
    dispatchRunning = false;
    ReleaseCachedDCs(1);
}

bool DispatchRunning() {
    return dispatchRunning;
}

void GetScreenPixelSize(int *width, int *height) {
    ComputeFrameMetrics();
    // Without a measured frame (its class not registered yet) the display's size stands.
    if ((GetPondInt(CFG_SINGLE_WINDOW) == 1 || HostWindow() != nullptr) &&
        mainWindowState.maxClientWidth > 0 && mainWindowState.maxClientHeight > 0) {
        *width = mainWindowState.maxClientWidth;
        *height = mainWindowState.maxClientHeight;
        return;
    }
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
}

void DestroyFrameWindow() {
    if (mainWindowState.frameWindow != nullptr) {
        SetSelfChange(true);
        DestroyWindow(mainWindowState.frameWindow);
        SetSelfChange(false);
    }
    mainWindowState.frameWindow = nullptr;
}

void WShutdownHook() {
}

int InitDeviceHook() {
    return 1;
}

void ConfigurationMessageHook() {
}

bool host::WCreateRootWindow(WindowRecord *root) {
    MainWindowState &s = mainWindowState;
    WindowsPrivate *priv = WinPriv(root);
    *priv = WindowsPrivate{};
    s.desktopWindow = GetDesktopWindow();
    SetSelfChange(true);
    HWND host = HostWindow();
    if (s.singleWindowMode == 0 && host == nullptr) {
        s.mainWindow = CreateWindowExA(0, kWindowClass, ProductCaption,
                                       WS_MINIMIZE | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, nullptr,
                                       nullptr, Instance(), nullptr);
        PublishMainWindow(s.mainWindow);
        priv->hwnd = s.desktopWindow;
        if (hostConfiguration.paintDesktopRoot != 0) {
            ThunkNotify(s.desktopWindow, s.mainWindow, 1, 10);
        }
        if (s.mainWindow != nullptr) {
            EnableMenuItem(GetSystemMenu(s.mainWindow, FALSE), SC_RESTORE, MF_DISABLED);
            ShowWindow(s.mainWindow, SW_SHOWMINNOACTIVE);
        }
    } else {
        s.frameShowCommand = SW_SHOWMAXIMIZED;
        DWORD style = s.noTitle != 0 ? WS_POPUP | WS_VSCROLL | WS_HSCROLL | WS_SYSMENU
                                     : WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL;
        if (s.noTitle == 0) {
            char placement[64];
            int l = 0, t = 0, w = 0, h = 0, show = 0;
            if (GetPondString(CFG_FRAME_PLACEMENT, placement, sizeof placement) > 0 &&
                std::sscanf(placement, "%d %d %d %d %d", &l, &t, &w, &h, &show) == 5) {
                s.frameLeft = l + s.framed.leftInset;
                s.frameTop = t + s.framed.topInset;
                s.frameWidth = w - s.framed.extraWidth;
                s.frameHeight = h - s.framed.extraHeight;
                s.frameShowCommand = show;
            } else {
                s.frameLeft = 0;
                s.frameTop = s.framed.topInset - s.framed.leftInset;
                s.frameWidth = s.maxClientWidth;
                s.frameHeight = s.maxClientHeight;
            }
            int virtualWidth = GetPondInt(CFG_VIRTUAL_WIDTH);
            int virtualHeight = GetPondInt(CFG_VIRTUAL_HEIGHT);
            if (virtualWidth > 0 && s.frameWidth > virtualWidth) {
                s.frameWidth = virtualWidth;
            }
            if (virtualHeight > 0 && s.frameHeight > virtualHeight) {
                s.frameHeight = virtualHeight;
            }
            if (s.frameShowCommand == SW_SHOWMAXIMIZED &&
                ((virtualWidth > 0 && s.maxClientWidth > virtualWidth) ||
                 (virtualHeight > 0 && s.maxClientHeight > virtualHeight))) {
                s.frameShowCommand = SW_SHOWNORMAL;
                if (s.frameLeft + s.frameWidth > s.maxClientWidth) {
                    s.frameLeft = std::max(0, s.maxClientWidth - s.frameWidth);
                }
                if (s.frameTop + s.frameHeight > s.maxClientHeight) {
                    s.frameTop = std::max(0, s.maxClientHeight - s.frameHeight);
                }
            }
            s.frameLeft -= s.framed.leftInset;
            s.frameTop -= s.framed.topInset;
            s.frameWidth += s.framed.extraWidth;
            s.frameHeight += s.framed.extraHeight;
        }
        if (host != nullptr) {
            RECT client{};
            GetClientRect(host, &client);
            s.frameWindow = CreateWindowExA(0, kWindowClass, ProductCaption, WS_CHILD, 0, 0,
                                            client.right, client.bottom, host,
                                            reinterpret_cast<HMENU>(1), Instance(), nullptr);
            s.frameShowCommand = SW_SHOWNORMAL;
        } else {
            s.frameWindow =
                CreateWindowExA(0, kWindowClass, ProductCaption, style, s.frameLeft, s.frameTop,
                                s.frameWidth, s.frameHeight, nullptr, nullptr, Instance(), nullptr);
        }
        PublishMainWindow(s.frameWindow);
        s.mainWindow = s.frameWindow;
        priv->hwnd = s.frameWindow;
        if (s.frameWindow != nullptr) {
            SetWindowLongA(s.frameWindow, 0, 0);
            SetWindowLongA(s.frameWindow, 4, 0);
            if (hostConfiguration.scrollBars == 0) {
                SetScrollRange(s.frameWindow, SB_HORZ, 0, 0, TRUE);
                SetScrollRange(s.frameWindow, SB_VERT, 0, 0, TRUE);
            }
            PostMessageA(s.frameWindow, WM_SIZE, SIZE_RESTORED, 0);
        }
    }
    s.mainClientOrigin = POINT{0, 0};
    if (s.mainWindow != nullptr) {
        ClientToScreen(s.mainWindow, &s.mainClientOrigin);
        BuildSystemMenu(GetSystemMenu(s.mainWindow, FALSE));
    }
    // The new main window starts with the server's palette in the foreground, realized again
    // at the first chance; what the last generation still meant to check is forgotten.
    SetPaletteForeground(true);
    SetPaletteCheckPending(0);
    MarkPaletteDirty();
    SetSelfChange(false);
    ClearHwndCache();
    if (s.mainWindow != nullptr) {
        static_cast<void>(LoadLocalResources(root, true));
    }
    return s.mainWindow != nullptr;
}

void CreateHostWindow(WindowRecord *window, WindowRecord *owner) {
    MainWindowState &s = mainWindowState;
    WindowsPrivate *priv = WinPriv(window);
    if (s.singleWindowMode != 0 || s.frameWindow != nullptr) {
        priv->hwnd = s.frameWindow;
        return;
    }
    if (!IsTopLevelWindow(window)) {
        WindowRecord *top = TopLevelOf(window);
        priv->hwnd = WinPriv(top)->hwnd;
        priv->framed = WinPriv(top)->framed;
        return;
    }
    SetSelfChange(true);
    char caption[101];
    ReadWindowTitleSetting(caption, 100);
    caption[100] = '\0';
    DWORD style = 0;
    int left = 0, top = 0, width = 0, height = 0;
    auto place = [&](HostStyle hostStyle) {
        RECT r = OuterRect(window, hostStyle);
        left = r.left;
        top = r.top;
        width = r.right - r.left;
        height = r.bottom - r.top;
    };
    HWND ownerHwnd = nullptr;
    LONG ownerValue = 0;
    bool motifInfo = hostConfiguration.motifWmInfo != 0;
    if (window->overrideRedirect || s.windowManagerClient != nullptr) {
        style = WS_POPUP;
        place(HostStyle::Popup);
        priv->framed = 0;
    } else if (owner != nullptr) {
        style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        if (const std::uint32_t *motif = ReadCardinalProperty(window, "_MOTIF_WM_HINTS", 2)) {
            if ((motif[1] & 4) != 0) {
                style |= WS_THICKFRAME;
            }
        }
        place(HostStyle::Owned);
        ownerHwnd = WinPriv(owner)->hwnd;
        ownerValue = static_cast<LONG>(owner->drawable.id);
        priv->framed = 0;
        style |= motifInfo ? 0x2 : 0;
    } else {
        style = WS_OVERLAPPEDWINDOW | (motifInfo ? 0x2 : 0);
        place(HostStyle::Framed);
        if (hostConfiguration.windowsPlacement != 0) {
            left = CW_USEDEFAULT;
            top = CW_USEDEFAULT;
        }
        priv->framed = 1;
    }
    if (hostConfiguration.keepOnScreen != 0) {
        if (left < 0 && left != CW_USEDEFAULT) {
            left = 0;
        }
        if (top < 0 && top != CW_USEDEFAULT) {
            top = 0;
        }
    }
    priv->hwnd = CreateWindowExA(0, kWindowClass, caption, style, left, top, width, height,
                                 ownerHwnd, nullptr, Instance(), nullptr);
    if (priv->hwnd != nullptr) {
        NoteTopLevelHwnd(window);
        if (ownerHwnd != nullptr) {
            NoteOwnedHostWindow(priv->hwnd);
        }
        SetWindowLongA(priv->hwnd, 0, 0);
        SetWindowLongA(priv->hwnd, 4, ownerValue);
    }
    if (window->cursorIsNone != 0) {
        CursorRecord *cursor = GetTopLevelNoneCursor(window);
        if (cursor != nullptr && MakeWindowOptional(window)) {
            window->optional->cursor = cursor;
            HoldCursor(cursor);
            window->cursorIsNone = 0;
        }
    }
    SetSelfChange(false);
}

bool WCreateWindow(WindowRecord *window) {
    *WinPriv(window) = WindowsPrivate{};
    CreateHostWindow(window, nullptr);
    // A top-level whose Windows window could not be made would never show: refuse it.
    return WinPriv(window)->hwnd != nullptr || mainWindowState.frameWindow != nullptr ||
           !IsTopLevelWindow(window);
}

namespace {

// The window's Windows window made again as an ordinary framed, unowned one where the X window
// is, shown when X shows it (and its client is not being closed, which destroys it next).
void MakeUnowned(WindowRecord *window) {
    MainWindowState &s = mainWindowState;
    WindowsPrivate *priv = WinPriv(window);
    const bool active = priv->hwnd != nullptr && GetActiveWindow() == priv->hwnd;
    WDestroyWindow(window);
    priv->iconic = 0;
    // It stays where it is, not where Windows would place a new frame.
    const std::uint16_t placement = hostConfiguration.windowsPlacement;
    hostConfiguration.windowsPlacement = 0;
    CreateHostWindow(window, nullptr);
    hostConfiguration.windowsPlacement = placement;
    CopyHostWindowToSubtree(window);
    HWND hwnd = priv->hwnd;
    if (hwnd == nullptr) {
        LogPrintf("A released window 0x%x got no Windows window.\n",
                  static_cast<unsigned>(window->drawable.id));
        return;
    }
    (void)SetCaptionFromProperty(window, "WM_NAME");
    UpdateBoxesFromHints(window);
    const ClientPtr client = clients[CLIENT_ID(window->drawable.id)];
    if (!window->viewable || (client != nullptr && client->clientState == ClientStateGone)) {
        return;
    }
    const bool selfChange = s.selfChange;
    SetSelfChange(true);
    ShowWindow(hwnd, active ? SW_SHOW : SW_SHOWNOACTIVATE);
    SetSelfChange(selfChange);
    // The X window stays mapped and gets no exposure of its own: the new Windows window is
    // painted from it now (the queued moves of its creation would find nothing to do and drop
    // a later paint).
    InvalidateRect(hwnd, nullptr, FALSE);
    ExposeFromPaint(hwnd);
}

// Windows destroys owned windows with their owner, which would leave their X windows mapped
// with no Windows window. Every top-level the owner owns, directly or through others, is made
// unowned first, the last in the chain first (it owns nothing by then).
void ReleaseWindowsOwnedBy(HWND owner) {
    if (owner == nullptr || RootWindowTable == nullptr || RootWindowTable[0] == nullptr ||
        !OwnsHostWindows(owner)) {
        return;
    }
    WindowRecord *root = RootWindowTable[0];
    std::vector<HWND> owners{owner};
    std::vector<WindowRecord *> owned;
    for (std::size_t next = 0; next < owners.size(); ++next) {
        if (next != 0 && !OwnsHostWindows(owners[next])) {
            continue;
        }
        for (WindowRecord *c = root->firstChild; c != nullptr; c = c->nextSib) {
            HWND hwnd = WinPriv(c)->hwnd;
            if (hwnd != nullptr && std::find(owners.begin(), owners.end(), hwnd) == owners.end() &&
                GetWindow(hwnd, GW_OWNER) == owners[next]) {
                owned.push_back(c);
                owners.push_back(hwnd);
            }
        }
    }
    for (auto c = owned.rbegin(); c != owned.rend(); ++c) {
        MakeUnowned(*c);
    }
}

} // namespace

bool WDestroyWindow(WindowRecord *window) {
    MainWindowState &s = mainWindowState;
    WindowsPrivate *priv = WinPriv(window);
    // Whether the window's Windows window goes with it: a top-level's own, or one a window
    // that is a top-level no more still has (no top-level shows it).
    const bool ownHwnd = window->parent != nullptr && s.singleWindowMode == 0 &&
                         s.frameWindow == nullptr && priv->hwnd != nullptr &&
                         (IsTopLevelWindow(window) || FindWindowByHwnd(priv->hwnd) == nullptr);
    if (ownHwnd) {
        ReleaseWindowsOwnedBy(priv->hwnd);
    }
    SetSelfChange(true);
    if (window->parent == nullptr) {
        if (s.frameWindow != nullptr) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof placement;
            if (GetWindowPlacement(s.frameWindow, &placement)) {
                s.frameShowCommand = static_cast<int>(placement.showCmd);
                s.frameLeft = placement.rcNormalPosition.left;
                s.frameTop = placement.rcNormalPosition.top;
                s.frameWidth = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
                s.frameHeight = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
                char text[80];
                std::snprintf(text, sizeof text, "%d %d %d %d %d", s.frameLeft, s.frameTop,
                              s.frameWidth, s.frameHeight, s.frameShowCommand);
                SetPondString(CFG_FRAME_PLACEMENT, text);
            }
        }
        if (s.mainWindow != nullptr && s.mainWindow != s.desktopWindow) {
            DestroyWindow(s.mainWindow);
        }
        s.frameWindow = nullptr;
        s.mainWindow = s.desktopWindow;
    } else if (s.singleWindowMode == 0 && s.frameWindow == nullptr) {
        ForgetHwndOf(window);
        if (ownHwnd) {
            if (!IsTopLevelWindow(window) && !s.reparentDestroying) {
                LogPrintf("WDestroyWindow: lost hwnd?\n");
            }
            DestroyWindow(priv->hwnd);
        }
        priv->hwnd = nullptr;
    }
    std::free(priv->title);
    priv->title = nullptr;
    SetSelfChange(false);
    // Messages its Windows window sent while it was destroyed may have found it again.
    if (window->parent == nullptr) {
        ClearHwndCache();
    } else {
        ForgetHwndOf(window);
    }
    return true;
}

bool WPositionWindow(WindowRecord *window, int, int) {
    MainWindowState &s = mainWindowState;
    WindowsPrivate *priv = WinPriv(window);
    if (s.frameWindow != nullptr || !IsTopLevelWindow(window) || priv->hwnd == nullptr ||
        IsPumpingMessages()) {
        return true;
    }
    RECT wanted = OuterRect(window, StyleOf(window));
    RECT current{};
    GetWindowRect(priv->hwnd, &current);
    if (SameRect(wanted, current) || IsIconic(priv->hwnd)) {
        return true;
    }
    SetSelfChange(true);
    if (window->viewable) {
        bool resized = (wanted.right - wanted.left) != (current.right - current.left) ||
                       (wanted.bottom - wanted.top) != (current.bottom - current.top);
        if (resized) {
            InvalidateRgn(priv->hwnd, nullptr, FALSE);
        }
        MoveWindow(priv->hwnd, wanted.left, wanted.top, wanted.right - wanted.left,
                   wanted.bottom - wanted.top, TRUE);
    } else if (s.windowManagerClient != nullptr) {
        MoveWindow(priv->hwnd, wanted.left, wanted.top, wanted.right - wanted.left,
                   wanted.bottom - wanted.top, FALSE);
    } else {
        // Not shown: the hidden Windows window follows what the client asked, so that the
        // window opens there and the Windows window's own moves (its creation's WM_MOVE, still
        // queued) do not take the X window back. Where Windows places new frames (item 42),
        // only the size follows.
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
        if (WinPriv(window)->framed != 0 && hostConfiguration.windowsPlacement != 0) {
            flags |= SWP_NOMOVE;
        }
        SetWindowPos(priv->hwnd, nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
                     wanted.bottom - wanted.top, flags);
    }
    SetSelfChange(false);
    return true;
}

bool WChangeWindowAttributes(WindowRecord *window, std::uint32_t mask) {
    auto depthMask = [](int depth) -> std::uint32_t {
        if (depth == 0) {
            return 1;
        }
        if (depth <= 8) {
            return (1u << depth) - 1;
        }
        return depth <= 15 ? 0xFF : depth <= 23 ? 0xFFFF : 0xFFFFFF;
    };
    // A tile of a size that repeats within 8 x 8 is kept as its 8 x 8 copy, which GDI's
    // pattern brushes take directly.
    auto expandTile = [](PixmapRecord *&pixmap) {
        if (PixmapRecord *expanded = ExpandTileTo8x8(pixmap)) {
            (void)WDestroyPixmap(pixmap);
            pixmap = expanded;
        }
    };
    if ((mask & CWBackPixmap) != 0 && window->backgroundState == BackgroundPixmap) {
        expandTile(window->background.pixmap);
    }
    if ((mask & CWBorderPixel) != 0 && window->borderIsPixel) {
        window->border.pixel &= depthMask(window->drawable.depth);
    }
    if ((mask & CWBackPixel) != 0 && window->backgroundState == BackgroundPixel) {
        window->background.pixel &= depthMask(window->drawable.depth);
    }
    if ((mask & CWBorderPixmap) != 0 && !window->borderIsPixel) {
        expandTile(window->border.pixmap);
    }
    if ((mask & CWOverrideRedirect) != 0 && IsTopLevelWindow(window) &&
        mainWindowState.frameWindow == nullptr) {
        WDestroyWindow(window);
        CreateHostWindow(window, nullptr);
        CopyHostWindowToSubtree(window);
    }
    if ((mask & CWColormap) != 0) {
        (void)InstallColormapForWindow(window);
    }
    return true;
}

namespace {

// A transient hides the windows it owns when it is unmapped (see WUnrealizeWindow); shown again,
// it shows those X still shows.
void ShowOwnedWindows(WindowRecord *owner, int depth) {
    if (depth > 64 || !OwnsHostWindows(WinPriv(owner)->hwnd)) {
        return;
    }
    for (WindowRecord *c = owner->parent->lastChild; c != nullptr; c = c->prevSib) {
        HWND h = WinPriv(c)->hwnd;
        if (c != owner && c->viewable && h != nullptr &&
            GetWindowLongA(h, 4) == static_cast<LONG>(owner->drawable.id)) {
            if (IsWindowVisible(h) == 0 && !IsIconic(h)) {
                ShowWindow(h, SW_SHOWNOACTIVATE);
            }
            ShowOwnedWindows(c, depth + 1);
        }
    }
}

} // namespace

bool WRealizeWindow(WindowRecord *window) {
    MainWindowState &s = mainWindowState;
    SetSelfChange(true);
    if (s.frameWindow != nullptr) {
        if (window->parent == nullptr) {
            ShowWindow(s.frameWindow, s.frameShowCommand);
        }
    } else if (window->parent == nullptr) {
        static const char *const names[] = {
            "WM_CONFIGURE_DENIED", "WM_MOVED",        "WM_DELETE_WINDOW",    "WM_PROTOCOLS",
            "_MOTIF_WM_INFO",      "WM_STATE",        "WM_CHANGE_STATE",     "WM_SAVE_YOURSELF",
            "WM_COLORMAP_WINDOWS", "WM_TAKE_FOCUS",   "_MOTIF_WM_HINTS",     "_MOTIF_WM_MENU"};
        for (const char *name : names) {
            if (MakeAtom(name, std::strlen(name), true) == 0) {
                LogPrintf("MakeAtom(%s) FAILED\n", name);
            }
        }
        Atom iconSize = MakeAtom("WM_ICON_SIZE", 12, true);
        std::uint32_t sizes[6] = {32, 32, 32, 32, 1, 1};
        if (iconSize != 0) {
            (void)ChangeWindowProperty(window, iconSize, iconSize, 32, PropModeReplace, 6, sizes,
                                       true);
        }
        if (hostConfiguration.motifWmInfo != 0) {
            Atom info = MakeAtom("_MOTIF_WM_INFO", 14, true);
            std::uint32_t values[2] = {0, window->drawable.id};
            if (info != 0) {
                (void)ChangeWindowProperty(window, info, info, 32, PropModeReplace, 2, values,
                                           true);
            }
        }
    } else if (IsTopLevelWindow(window) && WinPriv(window)->hwnd != nullptr) {
        HWND hwnd = WinPriv(window)->hwnd;
        if (s.windowManagerClient == nullptr) {
            SetCaptionFromProperty(window, "WM_NAME");
            UpdateBoxesFromHints(window);
        }
        if (s.mapShowCommand != 0) {
            if (window->parent->firstChild == window || s.windowManagerClient == nullptr ||
                window->firstChild != nullptr) {
                ShowWindow(hwnd, s.mapShowCommand);
                SetForegroundWindow(hwnd);
            } else {
                ShowWindow(hwnd, SW_SHOWNOACTIVATE);
            }
            ValidateRect(hwnd, nullptr);
            if (GetWindowLongA(hwnd, 4) != 0) {
                ShowOwnedWindows(window, 0);
            }
        }
    }
    SetSelfChange(false);
    return true;
}

void UpdateBoxesFromHints(WindowRecord *window) {
    const MainWindowState &s = mainWindowState;
    WindowsPrivate *priv = WinPriv(window);
    if (s.frameWindow != nullptr || s.singleWindowMode != 0 || s.windowManagerClient != nullptr ||
        !IsTopLevelWindow(window) || window->overrideRedirect || priv->hwnd == nullptr ||
        priv->framed == 0) {
        return;
    }
    // A transient has neither box; a window capped below the screen's size no maximise box.
    LONG boxes = WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    if (NamesTransientOwner(window)) {
        boxes = 0;
    } else if (SizeHints hints; ReadSizeHints(window, hints)) {
        if ((hints.flags & kHintPMaxSize) != 0 && hints.maxWidth < window->parent->drawable.width &&
            hints.maxHeight < window->parent->drawable.height) {
            boxes = WS_MINIMIZEBOX;
        }
    }
    HWND hwnd = priv->hwnd;
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    const LONG wanted = (style & ~static_cast<LONG>(WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) | boxes;
    if (wanted == style) {
        return;
    }
    const bool selfChange = s.selfChange;
    SetSelfChange(true);
    SetWindowLongA(hwnd, GWL_STYLE, wanted);
    if (IsWindowVisible(hwnd)) {
        // A shown frame draws its boxes again (the menu's items follow the style by themselves).
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    SetSelfChange(selfChange);
}

void ReleaseFormerTransient(WindowRecord *window) {
    MainWindowState &s = mainWindowState;
    WindowsPrivate *priv = WinPriv(window);
    if (s.frameWindow != nullptr || s.singleWindowMode != 0 || s.windowManagerClient != nullptr ||
        !IsTopLevelWindow(window) || window->overrideRedirect || priv->hwnd == nullptr ||
        priv->framed != 0 || priv->iconic != 0 || GetWindowLongA(priv->hwnd, 4) == 0 ||
        NamesTransientOwner(window)) {
        return;
    }
    MakeUnowned(window);
}

namespace {

void HideOwnedWindows(WindowRecord *owner) {
    for (WindowRecord *c = owner->parent->firstChild; c != nullptr; c = c->nextSib) {
        HWND h = WinPriv(c)->hwnd;
        if (c != owner && h != nullptr &&
            GetWindowLongA(h, 4) == static_cast<LONG>(owner->drawable.id)) {
            HideOwnedWindows(c);
            if (!IsIconic(h)) {
                ShowWindow(h, SW_HIDE);
            }
        }
    }
}

} // namespace

bool WUnrealizeWindow(WindowRecord *window) {
    MainWindowState &s = mainWindowState;
    if (s.frameWindow != nullptr) {
        if (window->parent == nullptr) {
            SetSelfChange(true);
            ShowWindow(s.frameWindow, SW_HIDE);
            SetSelfChange(false);
        }
        return true;
    }
    HWND hwnd = WinPriv(window)->hwnd;
    if (IsTopLevelWindow(window) && s.mapShowCommand != 0 && hwnd != nullptr) {
        SetSelfChange(true);
        if (GetWindowLongA(hwnd, 4) != 0) {
            HideOwnedWindows(window);
        }
        if (!IsIconic(hwnd)) {
            ShowWindow(hwnd, SW_HIDE);
        }
        SetSelfChange(false);
    }
    return true;
}

void WReparentWindow(WindowRecord *window, WindowRecord *oldParent) {
    MainWindowState &s = mainWindowState;
    if (s.frameWindow != nullptr || s.singleWindowMode != 0) {
        return;
    }
    if (oldParent != nullptr && oldParent->parent == nullptr) {
        s.reparentDestroying = true;
        WDestroyWindow(window);
        s.reparentDestroying = false;
    }
    if (window->parent == nullptr) {
        LogPrintf("ddx reparent window.\n");
        return;
    }
    if (window->parent->parent != nullptr) {
        TraverseTree(window, CopyHostWindowVisitor, window->parent);
        SetCaptionFromProperty(window, "WM_NAME");
    } else {
        CreateHostWindow(window, nullptr);
        CopyHostWindowToSubtree(window);
        DropTopLevelShape(window);
    }
}

void WChangeBorderWidth(WindowRecord *window, unsigned width) {
    miChangeBorderWidth(window, width);
    (void)WPositionWindow(window, window->drawable.x, window->drawable.y);
}

namespace {

// Moves the pixels of each box of the destination region (root coordinates) by (dx, dy) from
// where they were, on the cached DC of the window's Windows window. Bands go bottom-up when the
// contents move down and boxes right to left when they move right, so that no box's source is
// overwritten before it is copied.
void ScrollWindowContents(WindowRecord *window, const Region *region, int dx, int dy) {
    if ((dx == 0 && dy == 0) || RegionNumRects(region) == 0) {
        return;
    }
    HWND hwnd = WinPriv(window)->hwnd;
    if (hwnd == nullptr) {
        return;
    }
    int offsetX = 0;
    int offsetY = 0;
    HDC dc = GetCopyDC(&window->drawable, &offsetX, &offsetY, false, true);
    if (dc == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    std::span<const Box> boxes = RegionBoxes(region);
    auto scrollBox = [&](const Box &box) {
        RECT source = {box.x1 - dx + offsetX, box.y1 - dy + offsetY, box.x2 - dx + offsetX,
                       box.y2 - dy + offsetY};
        (void)ScrollDC(dc, dx, dy, &source, &client, nullptr, nullptr);
    };
    // The bands in the order the copy needs, each band's boxes likewise.
    std::size_t count = boxes.size();
    std::size_t bandStart = dy > 0 ? count : 0;
    while (dy > 0 ? bandStart > 0 : bandStart < count) {
        std::size_t first = 0;
        std::size_t end = 0;
        if (dy > 0) {
            end = bandStart;
            first = end - 1;
            while (first > 0 && boxes[first - 1].y1 == boxes[end - 1].y1) {
                --first;
            }
            bandStart = first;
        } else {
            first = bandStart;
            end = first + 1;
            while (end < count && boxes[end].y1 == boxes[first].y1) {
                ++end;
            }
            bandStart = end;
        }
        if (dx > 0) {
            for (std::size_t i = end; i > first; --i) {
                scrollBox(boxes[i - 1]);
            }
        } else {
            for (std::size_t i = first; i < end; ++i) {
                scrollBox(boxes[i]);
            }
        }
    }
    ReleaseCopyDC(&window->drawable, dc);
}

} // namespace

void WCopyWindow(WindowRecord *window, xPoint oldOrigin, Region *region) {
    int dx = window->drawable.x - oldOrigin.x;
    int dy = window->drawable.y - oldOrigin.y;
    if (mainWindowState.frameWindow == nullptr && mainWindowState.singleWindowMode == 0) {
        if (window->parent == nullptr) {
            return;
        }
        if (IsTopLevelWindow(window)) {
            // Windows moved the pixels of the top-level's own window.
            RegionMakeEmpty(region);
            return;
        }
    }
    Region *visible = GetHwndVisibleRegion(window, false);
    Region *hidden = nullptr;
    if (visible != nullptr) {
        // What was hidden at the source cannot be copied: it is exposed at the destination.
        hidden = RegionNew(nullptr, 1);
        (void)RegionSubtraction(hidden, region, visible);
        RegionTranslateClamped(hidden, dx, dy);
        (void)RegionIntersection(hidden, hidden, visible);
        (void)RegionIntersection(region, region, visible);
    }
    RegionTranslateClamped(region, dx, dy);
    (void)RegionIntersection(region, region, &window->borderClip);
    if (visible != nullptr) {
        (void)RegionIntersection(region, region, visible);
    }
    if (hidden != nullptr) {
        TraverseTree(window, MarkExposedVisitor, hidden);
        RegionFree(hidden);
    }
    RegionFree(visible);
    ScrollWindowContents(window, region, dx, dy);
}

void WHandleExposures(WindowRecord *window) {
    ExposePendingPaints(window);
    miHandleValidatedExposures(window);
}

void WSetShape(WindowRecord *window) {
    DropTopLevelShape(window);
    FreeWindowOptionalIfDefault(window);
    miSetShape(window);
}

namespace {

// Where a top-level with a user or program position in WM_NORMAL_HINTS asks to be: its own
// position (CreateWindow, ConfigureWindow), the corner outside its X border, which the frame
// takes the place of. The hints' x and y are obsolete (toolkits leave them 0) and count only
// for a client that put its position there alone, its own being 0,0.
// The corner is kept where X can report it, as the window's position will be.
POINT AskedPosition(const WindowRecord *window, const SizeHints &hints) {
    const int b = window->borderWidth;
    POINT asked{window->drawable.x - b, window->drawable.y - b};
    if (asked.x == 0 && asked.y == 0 && (hints.x != 0 || hints.y != 0)) {
        asked = POINT{hints.x, hints.y};
    }
    asked.x = std::clamp<LONG>(asked.x, -32768, 32767);
    asked.y = std::clamp<LONG>(asked.y, -32768, 32767);
    return asked;
}

// The owner of a transient whose window group names no leader: the top-level of the window
// its WM_TRANSIENT_FOR names, while that is mapped and its Windows window shows. Without one
// the dialog would fall behind its program on the program's first click, and a modal one would
// then hold the input out of sight.
WindowRecord *TransientForTopLevel(WindowRecord *window) {
    const std::uint32_t *named = ReadCardinalProperty(window, "WM_TRANSIENT_FOR", 1);
    auto *target =
        named != nullptr ? static_cast<WindowRecord *>(LookupIDByType(named[0], RT_WINDOW))
                         : nullptr;
    if (target == nullptr || target->parent == nullptr) {
        return nullptr;
    }
    target = TopLevelOf(target);
    HWND hwnd = WinPriv(target)->hwnd;
    if (target == window || !target->mapped || hwnd == nullptr || IsWindowVisible(hwnd) == 0) {
        return nullptr;
    }
    return target;
}

} // namespace

int host::WMapWindow(WindowRecord *window, ClientPtr client) {
    MainWindowState &s = mainWindowState;
    if (!WindowsSideActive()) {
        return MapWindow(window, client);
    }
    WindowsPrivate *priv = WinPriv(window);
    auto finish = [&](int result) {
        NoteTopLevelMapped(window);
        return result;
    };
    if (s.frameWindow != nullptr || s.singleWindowMode != 0 || !IsTopLevelWindow(window) ||
        s.windowManagerClient != nullptr || s.mapShowCommand == 0 || priv->hwnd == nullptr) {
        return finish(MapWindow(window, client));
    }
    if (IsWindow(priv->hwnd) == FALSE) {
        // Gone without its X window (as an owned window goes with its owner): X takes no
        // geometry from it, and the window gets a new, unowned one.
        LogPrintf("The Windows window of 0x%x was gone at its map; it is made again.\n",
                  static_cast<unsigned>(window->drawable.id));
        MakeUnowned(window);
        if (priv->hwnd == nullptr) {
            return finish(MapWindow(window, client));
        }
    }
    HWND hwnd = priv->hwnd;
    if (priv->iconic != 0) {
        ShowWindow(hwnd, SW_RESTORE);
        priv->iconic = 0;
        NoteTopLevelMapped(window);
        return 0;
    }
    SetSelfChange(true);
    RECT current{};
    GetWindowRect(hwnd, &current);
    if (window->overrideRedirect) {
        RECT wanted = OuterRect(window, HostStyle::Popup);
        if (!SameRect(wanted, current)) {
            MoveWindow(hwnd, wanted.left, wanted.top, wanted.right - wanted.left,
                       wanted.bottom - wanted.top, TRUE);
        }
    } else {
        if (priv->framed != 0 && hostConfiguration.windowsPlacement == 0) {
            int l = current.left;
            int t = current.top;
            if (SizeHints hints; ReadSizeHints(window, hints)) {
                if ((hints.flags & (kHintUSPosition | kHintPPosition)) != 0) {
                    POINT asked = AskedPosition(window, hints);
                    l = asked.x - s.framed.leftInset;
                    t = asked.y - s.framed.topInset;
                }
            }
            if (hostConfiguration.keepOnScreen != 0) {
                int sw = GetSystemMetrics(SM_CXSCREEN);
                int sh = GetSystemMetrics(SM_CYSCREEN);
                int w = window->drawable.width + s.framed.extraWidth;
                int h = window->drawable.height + s.framed.extraHeight;
                l = l + w > sw ? std::max(0, sw - w) : std::max(0, l);
                t = t + h > sh ? std::max(0, sh - h) : std::max(0, t);
            }
            if (l != current.left || t != current.top) {
                SetWindowPos(hwnd, nullptr, l, t, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
                GetWindowRect(hwnd, &current);
            }
        }
        if (NamesTransientOwner(window)) {
            WindowRecord *leader = GetWindowsGroupLeader(window);
            if (leader == nullptr) {
                leader = TransientForTopLevel(window);
            }
            if (leader != nullptr && leader != window && leader->mapped &&
                WinPriv(leader)->hwnd != nullptr && GetWindowLongA(hwnd, 4) == 0) {
                WDestroyWindow(window);
                CreateHostWindow(window, leader);
                CopyHostWindowToSubtree(window);
                hwnd = priv->hwnd;
                SetSelfChange(true);
            } else {
                SetWindowLongA(hwnd, GWL_STYLE,
                               GetWindowLongA(hwnd, GWL_STYLE) &
                                   ~static_cast<LONG>(WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
            }
        }
        if (hwnd != nullptr) {
            const bool framed = priv->framed != 0;
            RECT wanted = OuterRect(window, framed ? HostStyle::Framed : HostStyle::Owned);
            GetWindowRect(hwnd, &current);
            if (!SameRect(wanted, current)) {
                MoveWindow(hwnd, current.left, current.top, wanted.right - wanted.left,
                           wanted.bottom - wanted.top, TRUE);
                RECT read{};
                if (GetWindowRect(hwnd, &read) == FALSE) {
                    // A Windows window that is gone has no geometry to give X.
                    SetSelfChange(false);
                    return finish(MapWindow(window, client));
                }
                // The client area's corner is the X window's outer corner either way; an
                // owned window's client area holds the X border too.
                const FrameMetrics &m = framed ? s.framed : s.owned;
                const int border = framed ? 0 : 2 * window->borderWidth;
                std::uint32_t values[5] = {
                    static_cast<std::uint32_t>(static_cast<std::int16_t>(read.left + m.leftInset)),
                    static_cast<std::uint32_t>(static_cast<std::int16_t>(read.top + m.topInset)),
                    static_cast<std::uint16_t>(read.right - read.left - m.extraWidth - border),
                    static_cast<std::uint16_t>(read.bottom - read.top - m.extraHeight - border), 0};
                std::uint32_t mask = CWX | CWY | CWWidth | CWHeight;
                if (framed) {
                    mask |= CWBorderWidth;
                }
                (void)ConfigureWindow(window, mask,
                                      std::span<const std::uint32_t>(values, framed ? 5 : 4),
                                      serverClient);
            }
        }
    }
    if (hwnd != nullptr) {
        ValidateRect(hwnd, nullptr);
    }
    SetSelfChange(false);
    if (hwnd != nullptr && priv->framed != 0) {
        if (const std::uint32_t *hints = ReadCardinalProperty(window, "WM_HINTS", 9)) {
            if ((hints[0] & 2) != 0 && hints[2] == 3) {
                priv->iconic = 1;
                SetCaptionFromProperty(window, "WM_NAME");
                SetCaptionFromProperty(window, "WM_ICON_NAME");
                SetSelfChange(true);
                ShowWindow(hwnd, SW_SHOWMINIMIZED);
                SetSelfChange(false);
                host::UpdateWmState(window, nullptr, 3);
                return 0;
            }
        }
    }
    return finish(MapWindow(window, client));
}

void host::RestackTopLevelHwnd(WindowRecord *window, WindowRecord *next, WindowRecord *parent) {
    MainWindowState &s = mainWindowState;
    if (!WindowsSideActive() || s.frameWindow != nullptr || s.singleWindowMode != 0 ||
        parent == nullptr || parent->parent != nullptr) {
        return;
    }
    HWND hwnd = WinPriv(window)->hwnd;
    if (hwnd == nullptr) {
        return;
    }
    SetSelfChange(true);
    if (next == nullptr) {
        SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else if (next == parent->firstChild) {
        UINT flags = SWP_NOMOVE | SWP_NOSIZE;
        if (!window->mapped || window->overrideRedirect || s.activationRestack) {
            flags |= SWP_NOACTIVATE;
        }
        // The raise that follows an activation finds the Windows window already on top and
        // active: asking again would only work out the whole desktop's order once more.
        const bool onTop = GetWindow(hwnd, GW_HWNDFIRST) == hwnd;
        if (!onTop || ((flags & SWP_NOACTIVATE) == 0 && GetActiveWindow() != hwnd)) {
            SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
        }
    } else {
        WindowRecord *above = next->prevSib == window ? window->prevSib : next->prevSib;
        HWND after = above != nullptr ? WinPriv(above)->hwnd : nullptr;
        if (after != nullptr) {
            SetWindowPos(hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    SetSelfChange(false);
}

void DropTopLevelShape(WindowRecord *window) {
    if (mainWindowState.frameWindow != nullptr || !IsTopLevelWindow(window) ||
        window->optional == nullptr) {
        return;
    }
    RegionFree(window->optional->boundingShape);
    window->optional->boundingShape = nullptr;
    RegionFree(window->optional->clipShape);
    window->optional->clipShape = nullptr;
}
