// Windows as records: the handle table, creation and destruction with their messages, the
// default window procedure, window values, and visibility as a recorded state.
//
// Geometry, Z order, activation and painting belong to the window model, which builds on
// these records; creation and ShowWindow send only the messages that need none of it.
#include "platform/user/window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/assert.h"
#include "platform/user/cursor.h"
#include "platform/user/move_size.h"
#include "platform/user/non_client.h"
#include "platform/user/timer.h"
#include "platform/user/update_region.h"
#include "platform/user/window_dc.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

constexpr std::uint32_t kSlotCount = 0x10000;
constexpr std::uint32_t kDesktopSlot = 0x10;
constexpr std::uint32_t kFirstSlot = 0x11;
constexpr std::uint16_t kMaxGeneration = 0x7FFF; // keeps handles below 2^31

// The handle living in each slot (0: free). Read without the queue's thread by PostMessageA.
std::atomic<std::uint32_t> liveHandles[kSlotCount];
std::uint16_t generations[kSlotCount];
std::vector<std::unique_ptr<WindowRecord>> records; // by slot
std::deque<std::uint32_t> freeSlots;                // oldest freed first, to delay reuse
std::uint32_t nextUnusedSlot = kFirstSlot;
std::vector<HWND> windowOrder; // live windows except the desktop, oldest first
// The live children of each parent (top-level windows under null), oldest first: the window
// model asks for a window's children at every change, and a scan of all windows for them
// made each change cost as much as there are windows.
std::unordered_map<HWND, std::vector<HWND>> childrenOf;

WindowClassRecord desktopClass{};

std::optional<std::uint32_t> HandleValue(HWND hwnd) {
    auto value = reinterpret_cast<std::uintptr_t>(hwnd);
    if (value == 0 || value > 0xFFFFFFFFu || (value >> 16) == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

HWND MakeHandle(std::uint32_t slot) {
    generations[slot] = static_cast<std::uint16_t>(generations[slot] % kMaxGeneration + 1);
    auto value = (static_cast<std::uint32_t>(generations[slot]) << 16) | slot;
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

std::uint32_t SlotOf(HWND hwnd) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd) & 0xFFFF);
}

void EnsureTable() {
    if (records.empty()) {
        records.resize(kSlotCount);
    }
}

std::optional<std::uint32_t> AllocateSlot() {
    if (!freeSlots.empty()) {
        std::uint32_t slot = freeSlots.front();
        freeSlots.pop_front();
        return slot;
    }
    if (nextUnusedSlot < kSlotCount) {
        return nextUnusedSlot++;
    }
    return std::nullopt;
}

void Publish(std::unique_ptr<WindowRecord> record) {
    std::uint32_t slot = SlotOf(record->hwnd);
    liveHandles[slot].store(
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->hwnd)));
    records[slot] = std::move(record);
}

void ForgetChild(HWND hwnd, HWND parent) {
    childrenOf.erase(hwnd);
    auto siblings = childrenOf.find(parent);
    if (siblings != childrenOf.end()) {
        std::erase(siblings->second, hwnd);
        if (siblings->second.empty()) {
            childrenOf.erase(siblings);
        }
    }
}

// Makes the handle invalid and frees the record: the last step of destruction.
void FreeWindow(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return;
    }
    HWND parent = window->parent;
    KillWindowTimers(hwnd);
    // A window's menus die with it, as in Windows.
    if (window->systemMenu != nullptr) {
        DestroyMenu(window->systemMenu);
    }
    if (window->menu != nullptr) {
        DestroyMenu(window->menu);
    }
    --window->windowClass->windowCount;
    ForgetWindow(hwnd);
    ForgetCapture(hwnd);
    std::uint32_t slot = SlotOf(hwnd);
    liveHandles[slot].store(0);
    records[slot].reset();
    freeSlots.push_back(slot);
    std::erase(windowOrder, hwnd);
    ForgetChild(hwnd, parent);
}

} // namespace

std::vector<HWND> ChildWindows(HWND parent) {
    auto children = childrenOf.find(parent);
    return children != childrenOf.end() ? children->second : std::vector<HWND>{};
}

namespace {

std::vector<HWND> OwnedBy(HWND owner) {
    std::vector<HWND> owned;
    for (HWND hwnd : windowOrder) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (window != nullptr && window->owner == owner) {
            owned.push_back(hwnd);
        }
    }
    return owned;
}

HWND TopLevelAncestor(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    while (window != nullptr && window->parent != nullptr) {
        hwnd = window->parent;
        window = LookupWindow(hwnd);
    }
    return hwnd;
}

// WM_DESTROY goes to a window before its children.
void SendDestroy(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || window->destroying) {
        return;
    }
    window->destroying = true;
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : ChildWindows(hwnd)) {
        SendDestroy(child);
    }
}

// WM_NCDESTROY goes to the children first; each window is freed right after its own.
void SendNcDestroy(HWND hwnd) {
    for (HWND child : ChildWindows(hwnd)) {
        SendNcDestroy(child);
    }
    if (IsWindow(hwnd)) {
        SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
        FreeWindow(hwnd);
    }
}

HWND DesktopWindow() {
    EnsureTable();
    if (liveHandles[kDesktopSlot].load() == 0) {
        desktopClass.atom = 0x8001;
        desktopClass.name = "#32769";
        desktopClass.wndProc = DefWindowProcA;
        auto record = std::make_unique<WindowRecord>();
        record->hwnd = MakeHandle(kDesktopSlot);
        record->windowClass = &desktopClass;
        record->wndProc = DefWindowProcA;
        record->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        record->lastShowCommand = SW_SHOW;
        ++desktopClass.windowCount;
        Publish(std::move(record));
        // The system paints the desktop as it starts.
        PaintDesktop(RectSet(
            RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
    }
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(liveHandles[kDesktopSlot].load()));
}

bool IsDesktop(HWND hwnd) {
    return liveHandles[kDesktopSlot].load() != 0 && hwnd == DesktopWindow();
}

// The bytes of a window value at a non-negative index, or null (ERROR_INVALID_INDEX).
BYTE *ExtraBytes(WindowRecord *window, int index, std::size_t size) {
    if (index < 0 || static_cast<std::size_t>(index) + size > window->extraBytes.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return nullptr;
    }
    return window->extraBytes.data() + index;
}

// The window value of type T at a non-negative index, 0 when out of range.
template <typename T> T ReadExtra(WindowRecord *window, int index) {
    T value = 0;
    if (const BYTE *bytes = ExtraBytes(window, index, sizeof(value))) {
        std::memcpy(&value, bytes, sizeof(value));
    }
    return value;
}

// Stores a window value of type T at a non-negative index; returns the previous value, 0 when
// out of range.
template <typename T> T SwapExtra(WindowRecord *window, int index, T newValue) {
    T previous = 0;
    if (BYTE *bytes = ExtraBytes(window, index, sizeof(newValue))) {
        std::memcpy(&previous, bytes, sizeof(previous));
        std::memcpy(bytes, &newValue, sizeof(newValue));
    }
    return previous;
}

WindowRecord *ValidWindow(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return window;
}

} // namespace

bool IsLiveWindowHandle(HWND hwnd) {
    std::optional<std::uint32_t> value = HandleValue(hwnd);
    return value && liveHandles[*value & 0xFFFF].load() == *value;
}

WindowRecord *LookupWindow(HWND hwnd) {
    if (!IsLiveWindowHandle(hwnd)) {
        return nullptr;
    }
    return records[SlotOf(hwnd)].get();
}

namespace {
// The windows whose update region grew since each was last found empty: every window that
// waits for paint is among them, so a look for paint costs the windows that wait, not all.
std::vector<HWND> paintCandidates;
} // namespace

void NoteUpdateGrown(HWND hwnd) {
    if (std::find(paintCandidates.begin(), paintCandidates.end(), hwnd) == paintCandidates.end()) {
        paintCandidates.push_back(hwnd);
    }
}

bool AnyWindowNeedsPaint() {
    std::erase_if(paintCandidates, [](HWND hwnd) {
        const WindowRecord *window = LookupWindow(hwnd);
        return window == nullptr || window->update.Empty();
    });
    return !paintCandidates.empty();
}

const std::vector<HWND> &WindowsWaitingForPaint() {
    (void)AnyWindowNeedsPaint();
    return paintCandidates;
}

std::vector<HWND> TopLevelWindows() {
    return ChildWindows(nullptr);
}

bool IsDescendantWindow(HWND ancestor, HWND child) {
    const WindowRecord *window = LookupWindow(child);
    while (window != nullptr && window->parent != nullptr) {
        if (window->parent == ancestor) {
            return true;
        }
        window = LookupWindow(window->parent);
    }
    return false;
}

void ResetWindowsForTest() {
    NoteWindowLayoutChange();
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        liveHandles[slot].store(0);
    }
    records.clear();
    freeSlots.clear();
    nextUnusedSlot = kFirstSlot;
    windowOrder.clear();
    childrenOf.clear();
    paintCandidates.clear();
    desktopClass.windowCount = 0;
    ResetWindowClassesForTest();
}

} // namespace platform

using platform::LookupWindow;
using platform::WindowRecord;

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
    platform::WindowClassRecord *windowClass = platform::FindWindowClass(lpClassName);
    if (windowClass == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (hWndParent != nullptr && !IsWindow(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND parent = nullptr;
    HWND owner = nullptr;
    if ((dwStyle & WS_CHILD) != 0) {
        if (hWndParent == nullptr) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        parent = hWndParent;
    } else if (hWndParent != nullptr && !platform::IsDesktop(hWndParent)) {
        // A top-level window is owned by the top-level window of the one named.
        owner = platform::TopLevelAncestor(hWndParent);
    }
    platform::EnsureTable();
    std::optional<std::uint32_t> slot = platform::AllocateSlot();
    if (!slot) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (parent == nullptr) {
        platform::ChooseDefaultPlacement(&X, &Y, &nWidth, &nHeight);
    } else {
        // A child has no default place: CW_USEDEFAULT counts as 0.
        if (X == CW_USEDEFAULT) {
            X = 0;
            Y = 0;
        }
        if (nWidth == CW_USEDEFAULT) {
            nWidth = 0;
            nHeight = 0;
        }
    }
    auto record = std::make_unique<WindowRecord>();
    HWND hwnd = platform::MakeHandle(*slot);
    record->hwnd = hwnd;
    record->windowClass = windowClass;
    record->wndProc = windowClass->wndProc;
    // Visibility is given at the end of creation, as ShowWindow would.
    record->style = dwStyle & ~WS_VISIBLE;
    record->exStyle = dwExStyle;
    record->parent = parent;
    record->owner = owner;
    record->id = parent != nullptr ? reinterpret_cast<UINT_PTR>(hMenu) : 0;
    record->menu = parent != nullptr ? nullptr : hMenu;
    record->instance = hInstance;
    record->rect = RECT{X, Y, X + nWidth, Y + nHeight};
    record->userData = 0;
    record->extraBytes.assign(static_cast<std::size_t>(windowClass->wndExtra), 0);
    record->lastShowCommand = -1;
    record->destroying = false;
    ++windowClass->windowCount;
    platform::Publish(std::move(record));
    platform::windowOrder.push_back(hwnd);
    platform::childrenOf[parent].push_back(hwnd);
    platform::PlaceNewWindow(hwnd);
    if (parent == nullptr) {
        (void)platform::SendCreationMinMax(hwnd);
        if (!IsWindow(hwnd)) {
            return nullptr;
        }
    }

    CREATESTRUCTA create{};
    create.lpCreateParams = lpParam;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hWndParent;
    create.cy = nHeight;
    create.cx = nWidth;
    create.y = Y;
    create.x = X;
    create.style = static_cast<LONG>(dwStyle);
    create.lpszName = lpWindowName;
    create.lpszClass = lpClassName;
    create.dwExStyle = dwExStyle;
    if (SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
        if (IsWindow(hwnd)) {
            SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
            platform::FreeWindow(hwnd);
        }
        return nullptr;
    }
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    platform::FinishCreation(hwnd, dwStyle);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
    WindowRecord *window = platform::ValidWindow(hWnd);
    if (window == nullptr) {
        return FALSE;
    }
    if (platform::IsDesktop(hWnd)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (window->destroying) {
        return FALSE;
    }
    if (window->parent == nullptr && platform::AnyOwnedWindow()) {
        for (HWND owned : platform::OwnedBy(hWnd)) {
            DestroyWindow(owned);
        }
    }
    // What the window covered shows again.
    if ((window = LookupWindow(hWnd)) != nullptr && (window->style & WS_VISIBLE) != 0) {
        platform::ApplyWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                                     SWP_NOACTIVATE);
    }
    if (!IsWindow(hWnd)) {
        return TRUE;
    }
    platform::SendDestroy(hWnd);
    platform::SendNcDestroy(hWnd);
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        return 0;
    }
    switch (Msg) {
    case WM_NCCREATE: {
        const auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
        if (create != nullptr && create->lpszName != nullptr) {
            window->title = create->lpszName;
        }
        return TRUE;
    }
    case WM_SETTEXT:
        window->title = lParam != 0 ? reinterpret_cast<const char *>(lParam) : "";
        // The caption shows the new text at once.
        if ((window->style & WS_CAPTION) == WS_CAPTION) {
            platform::PaintFrame(hWnd);
        }
        return TRUE;
    case WM_GETTEXT: {
        auto *buffer = reinterpret_cast<char *>(lParam);
        if (buffer == nullptr || wParam == 0) {
            return 0;
        }
        std::size_t count = std::min<std::size_t>(wParam - 1, window->title.size());
        std::memcpy(buffer, window->title.data(), count);
        buffer[count] = '\0';
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(window->title.size());
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the top-level window the key came to, as its Close item would.
        if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN) != 0) {
            HWND top = platform::TopLevelOf(hWnd);
            if (platform::LookupWindow(top) != nullptr &&
                !platform::SystemCommandDisabled(top, SC_CLOSE)) {
                SendMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        }
        return 0;
    case WM_SYSCHAR:
        // Alt+Space opens the window menu of the top-level window the key came to.
        if (wParam == ' ') {
            HWND top = platform::TopLevelOf(hWnd);
            const platform::WindowRecord *topRecord = platform::LookupWindow(top);
            if (topRecord != nullptr && (topRecord->style & WS_SYSMENU) != 0) {
                SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, ' ');
            }
        }
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(hWnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hWnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hWnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            // A minimised window may refuse to open.
            if (!IsIconic(hWnd) || SendMessageA(hWnd, WM_QUERYOPEN, 0, 0) != 0) {
                ShowWindow(hWnd, SW_RESTORE);
            }
            break;
        case SC_MOVE:
        case SC_SIZE:
            platform::MoveSizeLoop(hWnd, wParam, lParam);
            break;
        case SC_MOUSEMENU:
        case SC_KEYMENU:
            platform::OpenSystemMenu(hWnd, wParam);
            break;
        default:
            break;
        }
        return 0;
    case WM_ACTIVATE:
        // An activated window takes the keyboard focus unless it is minimised.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
            SetFocus(hWnd);
        }
        return 0;
    case WM_NCACTIVATE:
        window->captionActive = wParam != FALSE;
        platform::PaintFrame(hWnd);
        return TRUE;
    case WM_NCPAINT:
        window->frameUpdate = false;
        platform::PaintFrame(hWnd);
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        platform::NonClientLeftButton(hWnd, Msg, wParam, lParam);
        return 0;
    case WM_SETCURSOR:
        return platform::DefaultSetCursor(hWnd, lParam) ? TRUE : FALSE;
    case WM_NCHITTEST:
        return platform::FrameHitTest(
            hWnd, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
    case WM_NCCALCSIZE: {
        // The window rectangle (parent coordinates) becomes the client rectangle.
        auto *rect = reinterpret_cast<RECT *>(lParam);
        if (rect != nullptr) {
            RECT outer = platform::WindowScreenRect(hWnd);
            RECT inner = platform::ClientScreenRect(hWnd);
            RECT insets{inner.left - outer.left, inner.top - outer.top, outer.right - inner.right,
                        outer.bottom - inner.bottom};
            if (IsIconic(hWnd)) {
                insets = platform::FrameInsets(window->style, window->exStyle);
            }
            rect->left += insets.left;
            rect->top += insets.top;
            rect->right = std::max(rect->left, rect->right - insets.right);
            rect->bottom = std::max(rect->top, rect->bottom - insets.bottom);
        }
        return 0;
    }
    case WM_ERASEBKGND: {
        if (window->parent == nullptr && IsIconic(hWnd)) {
            // Behind a minimised window's icon lies its caption.
            if (wParam != 0) {
                platform::EraseIconBackground(hWnd, reinterpret_cast<HDC>(wParam));
            }
            return 1;
        }
        // The class's brush (or system colour index + 1) fills the client area.
        HBRUSH brush = window->windowClass->background;
        auto value = reinterpret_cast<std::uintptr_t>(brush);
        if (brush == nullptr || wParam == 0) {
            return 0;
        }
        RECT client{};
        GetClientRect(hWnd, &client);
        if (value <= COLOR_INFOBK + 1) {
            HBRUSH solid = CreateSolidBrush(GetSysColor(static_cast<int>(value) - 1));
            FillRect(reinterpret_cast<HDC>(wParam), &client, solid);
            DeleteObject(solid);
        } else {
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        }
        return 1;
    }
    case WM_PAINT: {
        if (window->parent == nullptr && IsIconic(hWnd)) {
            // A minimised window's client area is its icon: the window is asked to paint
            // that, and what it leaves is validated below.
            SendMessageA(hWnd, WM_PAINTICON, 0, 0);
            if (platform::ValidWindow(hWnd) == nullptr) {
                return 0;
            }
        }
        // Whatever is pending goes: the frame, the background, the update region.
        PAINTSTRUCT paint{};
        BeginPaint(hWnd, &paint);
        EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_PAINTICON: {
        // The standard small icon.
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hWnd, &paint);
        if (dc != nullptr && IsIconic(hWnd)) {
            platform::PaintDefaultIcon(dc);
        }
        EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
        return TRUE;
    default:
        return 0;
    }
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
    WindowRecord *window = platform::ValidWindow(hWnd);
    if (window == nullptr) {
        return 0;
    }
    switch (nIndex) {
    case GWL_STYLE:
        return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    case GWL_ID:
        return static_cast<LONG>(window->id);
    case GWLP_USERDATA:
        return static_cast<LONG>(window->userData);
    default:
        break;
    }
    return platform::ReadExtra<LONG>(window, nIndex);
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
    WindowRecord *window = platform::ValidWindow(hWnd);
    if (window == nullptr) {
        return 0;
    }
    LONG previous = 0;
    switch (nIndex) {
    case GWL_STYLE:
        previous = static_cast<LONG>(window->style);
        window->style = static_cast<DWORD>(dwNewLong);
        platform::NoteWindowLayoutChange();
        platform::NoteWindowStyleChange(hWnd);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG>(window->exStyle);
        window->exStyle = static_cast<DWORD>(dwNewLong);
        platform::NoteWindowLayoutChange();
        platform::NoteWindowStyleChange(hWnd);
        return previous;
    case GWL_ID:
        previous = static_cast<LONG>(window->id);
        window->id = static_cast<UINT_PTR>(static_cast<DWORD>(dwNewLong));
        return previous;
    case GWLP_USERDATA:
        previous = static_cast<LONG>(window->userData);
        window->userData = dwNewLong;
        return previous;
    default:
        break;
    }
    return platform::SwapExtra(window, nIndex, dwNewLong);
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
    WindowRecord *window = platform::ValidWindow(hWnd);
    if (window == nullptr) {
        return 0;
    }
    switch (nIndex) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->wndProc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(window->parent != nullptr ? window->parent
                                                                    : window->owner);
    case GWLP_ID:
        return static_cast<LONG_PTR>(window->id);
    case GWLP_USERDATA:
        return window->userData;
    case GWL_STYLE:
    case GWL_EXSTYLE:
        return GetWindowLongA(hWnd, nIndex);
    default:
        break;
    }
    return platform::ReadExtra<LONG_PTR>(window, nIndex);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    WindowRecord *window = platform::ValidWindow(hWnd);
    if (window == nullptr) {
        return 0;
    }
    LONG_PTR previous = 0;
    switch (nIndex) {
    case GWLP_WNDPROC:
        if (dwNewLong == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(window->wndProc);
        window->wndProc = reinterpret_cast<WNDPROC>(dwNewLong);
        return previous;
    case GWLP_ID:
        previous = static_cast<LONG_PTR>(window->id);
        window->id = static_cast<UINT_PTR>(dwNewLong);
        return previous;
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = dwNewLong;
        return previous;
    case GWL_STYLE:
    case GWL_EXSTYLE:
        return SetWindowLongA(hWnd, nIndex, static_cast<LONG>(dwNewLong));
    case GWLP_HINSTANCE:
    case GWLP_HWNDPARENT:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    default:
        break;
    }
    return platform::SwapExtra(window, nIndex, dwNewLong);
}

BOOL WINAPI IsWindow(HWND hWnd) {
    return platform::IsLiveWindowHandle(hWnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    while (window != nullptr) {
        if ((window->style & WS_VISIBLE) == 0) {
            return FALSE;
        }
        if (window->parent == nullptr) {
            return TRUE;
        }
        window = LookupWindow(window->parent);
    }
    return FALSE;
}

HWND WINAPI GetDesktopWindow() {
    return platform::DesktopWindow();
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    if (platform::ValidWindow(hWnd) == nullptr) {
        return FALSE;
    }
    if (platform::NextWindowToPaint(hWnd) == hWnd) {
        SendMessageA(hWnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}
