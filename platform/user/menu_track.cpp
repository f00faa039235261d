// The open menu. Each level (the menu and each submenu opened from it) is a popup window of its
// own on top of everything, painted in the classic look: a raised border, black text with the
// mnemonic underlined, greyed items embossed, the highlighted item on the selection colour. The
// loop holds the mouse (capture on the first level's window) and reads the queue itself, so no
// key or button reaches another window while the menu is open; every other message (painting,
// timers, sockets, the test driver's channel) is dispatched as usual. Whoever opened the menu
// learns what was chosen once it is closed.
#include "platform/user/menu_track.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "platform/gdi/solid_fill.h"
#include "platform/user/message_queue.h"
#include "platform/user/mouse_input.h"
#include "platform/user/non_client.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

constexpr const char *kMenuClass = "#32768";
constexpr int kBorder = 3;      // the raised edge (two rings) and a line of the menu colour
constexpr int kItemHeight = 18; // a line of text
constexpr int kSeparatorHeight = 9;
constexpr int kCheckRoom = 17; // left of the text: where a check mark goes
constexpr int kArrowRoom = 17; // right of the text: where a submenu's arrow goes
constexpr int kTabGap = 24;    // between an item's text and its accelerator text after a tab
constexpr int kMinimumWidth = 80;

struct Level {
    HMENU menu;
    HWND window = nullptr;
    int highlighted = -1;
    POINT origin{0, 0}; // the window's top-left corner on the screen
    MenuLayout layout;
};

struct Tracking {
    HWND owner = nullptr;
    bool system = false;
    std::vector<Level> levels;
    bool ended = false;
    MenuOutcome outcome;
    bool openedByMouse = false;
    DWORD openedTime = 0;
    POINT openedAt{0, 0};
    POINT lastMouse{0, 0};
};

Tracking *tracking = nullptr;

bool IsMouseMessage(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

bool IsKeyMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

// The message as its client-area form (WM_NCLBUTTONDOWN -> WM_LBUTTONDOWN...).
UINT ClientForm(UINT message) {
    return message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK
               ? message - WM_NCMOUSEMOVE + WM_MOUSEMOVE
               : message;
}

bool IsPress(UINT message) {
    switch (ClientForm(message)) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

bool IsRelease(UINT message) {
    const UINT m = ClientForm(message);
    return m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP;
}

// The text as drawn: without the '&' marks ("&&" is one '&'), and the place of the underlined
// letter in it (npos for none).
std::string Shown(const std::string &text, std::size_t *underlined = nullptr) {
    std::string shown;
    std::size_t mark = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && mark == std::string::npos) {
                mark = shown.size();
            }
        }
        shown += text[i];
    }
    if (underlined != nullptr) {
        *underlined = mark;
    }
    return shown;
}

// An item's text before and after its tab (the accelerator text, drawn at the right).
std::pair<std::string, std::string> SplitAtTab(const std::string &text) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos) {
        return {text, ""};
    }
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// The menu font: regular, sans serif, 11 pixels high.
HFONT MenuFont() {
    return FrameFont(FW_NORMAL);
}

// The width of shown text in the DC's font.
int TextWidth(HDC dc, const std::string &shown) {
    int width = 0;
    for (unsigned char c : shown) {
        INT w = 0;
        if (GetCharWidthA(dc, c, c, &w)) {
            width += w;
        }
    }
    return width;
}

MenuLayout MeasureMenu(const MenuRecord &menu) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = dc != nullptr ? SelectObject(dc, MenuFont()) : nullptr;
    MenuLayout layout = LayOutMenu(menu, [dc](const std::string &text) {
        return dc != nullptr ? TextWidth(dc, text) : static_cast<int>(text.size()) * 6;
    });
    if (dc != nullptr) {
        SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
    }
    return layout;
}

const Level *LevelOfWindow(HWND hwnd) {
    if (tracking == nullptr) {
        return nullptr;
    }
    for (const Level &level : tracking->levels) {
        if (level.window == hwnd) {
            return &level;
        }
    }
    return nullptr;
}

// Draws shown text at (x, y) in the colour, with the mnemonic's underline.
void DrawItemText(HDC dc, int x, int y, int ascent, const std::string &text, COLORREF colour) {
    std::size_t underlined = std::string::npos;
    const std::string shown = Shown(text, &underlined);
    SetTextColor(dc, colour);
    ExtTextOutA(dc, x, y, 0, nullptr, shown.data(), static_cast<UINT>(shown.size()), nullptr);
    if (underlined != std::string::npos) {
        const int from = x + TextWidth(dc, shown.substr(0, underlined));
        const int width = TextWidth(dc, shown.substr(underlined, 1));
        const SolidRect line{
            RECT{from, y + ascent + 1, from + width, y + ascent + 2},
            colour
        };
        (void)FillSolidRects(dc, std::span<const SolidRect>(&line, 1));
    }
}

void PaintMenu(HDC dc, const Level &level) {
    const MenuRecord *menu = LookupMenu(level.menu);
    if (menu == nullptr) {
        return;
    }
    const int width = level.layout.size.cx;
    const int height = level.layout.size.cy;
    std::vector<SolidRect> parts;
    auto fill = [&parts](int l, int t, int r, int b, int colourIndex) {
        parts.push_back(SolidRect{
            RECT{l, t, r, b},
            GetSysColor(colourIndex)
        });
    };
    auto ring = [&fill](int l, int t, int r, int b, int light, int dark) {
        fill(l, t, r - 1, t + 1, light);
        fill(l, t + 1, l + 1, b - 1, light);
        fill(r - 1, t, r, b, dark);
        fill(l, b - 1, r - 1, b, dark);
    };
    fill(0, 0, width, height, COLOR_MENU);
    ring(0, 0, width, height, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    ring(1, 1, width - 1, height - 1, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    for (std::size_t i = 0; i < menu->items.size() && i < level.layout.items.size(); ++i) {
        const MenuItem &item = menu->items[i];
        const RECT &r = level.layout.items[i];
        if ((item.flags & MF_SEPARATOR) != 0) {
            const int middle = (r.top + r.bottom) / 2 - 1;
            fill(r.left + 1, middle, r.right - 1, middle + 1, COLOR_BTNSHADOW);
            fill(r.left + 1, middle + 1, r.right - 1, middle + 2, COLOR_BTNHIGHLIGHT);
        } else if (static_cast<int>(i) == level.highlighted) {
            fill(r.left, r.top, r.right, r.bottom, COLOR_HIGHLIGHT);
        }
    }
    (void)FillSolidRects(dc, parts);
    parts.clear();

    HGDIOBJ previous = SelectObject(dc, MenuFont());
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < menu->items.size() && i < level.layout.items.size(); ++i) {
        const MenuItem &item = menu->items[i];
        if ((item.flags & MF_SEPARATOR) != 0) {
            continue;
        }
        const RECT &r = level.layout.items[i];
        const bool highlighted = static_cast<int>(i) == level.highlighted;
        const bool greyed = (ItemState(*menu, item) & MF_GRAYED) != 0;
        const int x = r.left + kCheckRoom;
        const int y = r.top + (r.bottom - r.top - metrics.tmHeight) / 2;
        // Named members, not a structured binding: the lambda below captures them.
        const auto label = SplitAtTab(item.text);
        const auto &text = label.first;
        const auto &accelerator = label.second;
        const int acceleratorX = r.right - kArrowRoom - TextWidth(dc, Shown(accelerator));
        auto draw = [&](int dx, int dy, COLORREF colour) {
            DrawItemText(dc, x + dx, y + dy, metrics.tmAscent, text, colour);
            if (!accelerator.empty()) {
                DrawItemText(dc, acceleratorX + dx, y + dy, metrics.tmAscent, accelerator, colour);
            }
        };
        COLORREF ink = GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        if (greyed) {
            // Greyed text is embossed: a light copy a pixel down and right under the grey one;
            // on the highlight only the grey.
            if (!highlighted) {
                draw(1, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
            }
            ink = GetSysColor(COLOR_GRAYTEXT);
        }
        draw(0, 0, ink);
        if ((item.flags & MF_POPUP) != 0) {
            // The submenu's arrow: a small triangle pointing right.
            const int ax = r.right - kArrowRoom + 6;
            const int ay = (r.top + r.bottom) / 2;
            for (int column = 0; column < 4; ++column) {
                parts.push_back(SolidRect{
                    RECT{ax + column, ay - 3 + column, ax + column + 1, ay + 4 - column},
                    ink
                });
            }
        }
    }
    SelectObject(dc, previous);
    (void)FillSolidRects(dc, parts);
}

LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        if (dc != nullptr) {
            if (const Level *level = LevelOfWindow(hwnd)) {
                PaintMenu(dc, *level);
            }
        }
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // WM_PAINT covers all of it
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool RegisterMenuClass() {
    if (FindWindowClass(kMenuClass) != nullptr) {
        return true;
    }
    WNDCLASSA windowClass{};
    // Menus keep the screen under them: what they covered comes back at once when they close,
    // also where the program there cannot paint (a modal loop follows the menu).
    windowClass.style = CS_SAVEBITS;
    windowClass.lpfnWndProc = MenuWindowProc;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kMenuClass;
    return RegisterClassA(&windowClass) != 0;
}

void Repaint(const Level &level) {
    if (level.window != nullptr && IsWindow(level.window)) {
        InvalidateRect(level.window, nullptr, FALSE);
        UpdateWindow(level.window);
    }
}

// Moves the highlight of a level and tells the owner (WM_MENUSELECT).
void Highlight(Tracking &t, std::size_t index, int item, bool byMouse) {
    Level &level = t.levels[index];
    if (level.highlighted == item) {
        return;
    }
    level.highlighted = item;
    Repaint(level);
    const MenuRecord *menu = LookupMenu(level.menu);
    if (item < 0 || menu == nullptr || item >= static_cast<int>(menu->items.size())) {
        return;
    }
    const MenuItem &chosen = menu->items[static_cast<std::size_t>(item)];
    const bool popup = (chosen.flags & MF_POPUP) != 0;
    UINT flags = (ItemState(*menu, chosen) & (MF_GRAYED | MF_DISABLED | MF_POPUP)) | MF_HILITE;
    flags |= t.system ? MF_SYSMENU : 0;
    flags |= byMouse ? MF_MOUSESELECT : 0;
    const HMENU target = level.menu;
    SendMessageA(t.owner, WM_MENUSELECT,
                 MAKEWPARAM(static_cast<WORD>(popup ? static_cast<UINT>(item) : chosen.id),
                            static_cast<WORD>(flags)),
                 reinterpret_cast<LPARAM>(target));
}

// Closes the levels after the first `keep` ones.
void CloseLevels(Tracking &t, std::size_t keep) {
    while (t.levels.size() > keep) {
        HWND window = t.levels.back().window;
        t.levels.pop_back();
        if (window != nullptr && IsWindow(window)) {
            DestroyWindow(window);
        }
    }
}

int ScreenWidth() {
    return GetSystemMetrics(SM_CXSCREEN);
}

int ScreenHeight() {
    return GetSystemMetrics(SM_CYSCREEN);
}

// Opens a level: WM_INITMENUPOPUP, then its window at the point (kept on the screen: moved left
// when it would leave the right edge, above `flipY` when it would leave the bottom). False
// when the menu or the owner went away meanwhile.
bool OpenLevel(Tracking &t, HMENU menu, POINT at, bool above, int flipY, int position) {
    SendMessageA(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                 MAKELPARAM(static_cast<WORD>(position), t.system && t.levels.empty()));
    const MenuRecord *record = LookupMenu(menu);
    if (record == nullptr || !IsWindow(t.owner) || !RegisterMenuClass()) {
        return false;
    }
    Level level{menu};
    level.layout = MeasureMenu(*record);
    const int w = level.layout.size.cx;
    const int h = level.layout.size.cy;
    int x = std::min(at.x, ScreenWidth() - w);
    int y = above ? at.y - h : at.y;
    if (!above && y + h > ScreenHeight()) {
        y = flipY - h;
    } else if (above && y < 0) {
        y = flipY;
    }
    x = std::max(x, 0);
    y = std::max(0, std::min(y, ScreenHeight() - h));
    level.origin = POINT{x, y};
    level.window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClass, "", WS_POPUP, x, y,
                                   w, h, t.owner, nullptr, nullptr, nullptr);
    if (level.window == nullptr) {
        return false;
    }
    if (WindowRecord *window = LookupWindow(level.window)) {
        if (const WindowRecord *owner = LookupWindow(t.owner)) {
            window->program = owner->program;
        }
    }
    HWND window = level.window;
    t.levels.push_back(std::move(level));
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(window);
    return true;
}

// Opens the submenu of the highlighted popup item of level `index` beside it.
void OpenSubmenu(Tracking &t, std::size_t index, int item, bool highlightFirst) {
    CloseLevels(t, index + 1);
    const Level &parent = t.levels[index];
    const MenuRecord *menu = LookupMenu(parent.menu);
    if (menu == nullptr || item < 0 || item >= static_cast<int>(menu->items.size()) ||
        static_cast<std::size_t>(item) >= parent.layout.items.size()) {
        return;
    }
    const MenuItem &entry = menu->items[static_cast<std::size_t>(item)];
    if ((entry.flags & MF_POPUP) == 0 || !ItemChoosable(*menu, entry) ||
        LookupMenu(entry.popup) == nullptr) {
        return;
    }
    const RECT &r = parent.layout.items[static_cast<std::size_t>(item)];
    const HMENU submenu = entry.popup;
    POINT at{parent.origin.x + parent.layout.size.cx - kBorder, parent.origin.y + r.top - kBorder};
    const int parentLeft = parent.origin.x;
    const int flipY = parent.origin.y + r.bottom + kBorder;
    // Measured first, to go to the left of the parent when the right has no room.
    const MenuRecord *subRecord = LookupMenu(submenu);
    if (subRecord != nullptr) {
        const int width = MeasureMenu(*subRecord).size.cx;
        if (at.x + width > ScreenWidth()) {
            at.x = std::max(0, parentLeft - width + kBorder);
        }
    }
    if (!OpenLevel(t, submenu, at, false, flipY, item)) {
        return;
    }
    if (highlightFirst) {
        if (const MenuRecord *opened = LookupMenu(submenu)) {
            Highlight(t, t.levels.size() - 1, NextMenuItem(*opened, -1, 1), false);
        }
    }
}

// The level and item under a screen point, deepest level first; level -1 outside every menu.
std::pair<int, int> Under(const Tracking &t, POINT screen) {
    for (std::size_t i = t.levels.size(); i-- > 0;) {
        const Level &level = t.levels[i];
        const POINT inside{screen.x - level.origin.x, screen.y - level.origin.y};
        if (inside.x >= 0 && inside.y >= 0 && inside.x < level.layout.size.cx &&
            inside.y < level.layout.size.cy) {
            return {static_cast<int>(i), MenuItemAt(level.layout, inside)};
        }
    }
    return {-1, -1};
}

void Choose(Tracking &t, UINT id, POINT where, bool byMouse) {
    t.outcome.chosen = id;
    t.outcome.where = where;
    t.outcome.byMouse = byMouse;
    t.ended = true;
}

// The mouse over an item: it is highlighted, and a submenu it names opens.
void Hover(Tracking &t, std::size_t index, int item) {
    Level &level = t.levels[index];
    const MenuRecord *menu = LookupMenu(level.menu);
    if (menu == nullptr) {
        return;
    }
    const bool sameOpen = level.highlighted == item && t.levels.size() > index + 1;
    if (!sameOpen) {
        CloseLevels(t, index + 1);
    }
    // The program may have changed the menu since it was laid out.
    if (item < 0 || item >= static_cast<int>(menu->items.size()) ||
        (menu->items[static_cast<std::size_t>(item)].flags & MF_SEPARATOR) != 0) {
        Highlight(t, index, -1, true);
        return;
    }
    Highlight(t, index, item, true);
    if (!sameOpen && (menu->items[static_cast<std::size_t>(item)].flags & MF_POPUP) != 0) {
        OpenSubmenu(t, index, item, false);
    }
}

// A press outside every menu level: the menu closes. On the owner's icon (or the caption of the
// owner when it is minimised) the press is the menu's own: the second half of a double click
// with the press that opened it, or a click that closes it. Anywhere else the press goes on to
// where it landed.
void PressOutside(Tracking &t, const MSG &msg, POINT screen) {
    t.ended = true;
    if (t.system && IsWindow(t.owner)) {
        HWND under = WindowFromPoint(screen);
        if (under != nullptr && TopLevelOf(under) == t.owner) {
            const LRESULT hit =
                SendMessageA(t.owner, WM_NCHITTEST, 0,
                             MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
            if (hit == HTSYSMENU || (IsIconic(t.owner) && hit == HTCAPTION)) {
                const bool left = ClientForm(msg.message) == WM_LBUTTONDOWN ||
                                  ClientForm(msg.message) == WM_LBUTTONDBLCLK;
                const bool soon =
                    static_cast<DWORD>(msg.time - t.openedTime) <= GetDoubleClickTime();
                const bool near =
                    std::abs(screen.x - t.openedAt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                    std::abs(screen.y - t.openedAt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
                if (t.openedByMouse && left && soon && near) {
                    t.outcome.doubleClickHit = hit;
                }
                return;
            }
        }
    }
    PutBackMouseInput(msg, screen);
}

void OnMouse(Tracking &t, const MSG &msg) {
    POINT screen = msg.pt;
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MBUTTONDBLCLK && msg.hwnd != nullptr) {
        screen =
            POINT{static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
        ClientToScreen(msg.hwnd, &screen);
    } else if (msg.hwnd != nullptr) {
        screen =
            POINT{static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
    }
    const auto [index, item] = Under(t, screen);
    if (IsPress(msg.message)) {
        if (index < 0) {
            PressOutside(t, msg, screen);
        } else if (item >= 0) {
            Hover(t, static_cast<std::size_t>(index), item);
        }
        return;
    }
    if (IsRelease(msg.message)) {
        if (index < 0 || item < 0) {
            return;
        }
        const MenuRecord *menu = LookupMenu(t.levels[static_cast<std::size_t>(index)].menu);
        if (menu == nullptr || item >= static_cast<int>(menu->items.size())) {
            return;
        }
        const MenuItem &entry = menu->items[static_cast<std::size_t>(item)];
        if ((entry.flags & MF_POPUP) == 0 && ItemChoosable(*menu, entry)) {
            Choose(t, entry.id, screen, true);
        }
        return;
    }
    // A move: only a real one (not the move made when windows change under a still cursor).
    if (screen.x == t.lastMouse.x && screen.y == t.lastMouse.y) {
        return;
    }
    t.lastMouse = screen;
    if (index >= 0) {
        Hover(t, static_cast<std::size_t>(index), item);
    } else {
        // Off the menus: the deepest level loses its highlight (a parent keeps the item whose
        // submenu is open).
        Highlight(t, t.levels.size() - 1, -1, true);
    }
}

void OnKey(Tracking &t, const MSG &msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) {
        return;
    }
    const std::size_t deepest = t.levels.size() - 1;
    const MenuRecord *menu = LookupMenu(t.levels[deepest].menu);
    if (menu == nullptr) {
        t.ended = true;
        return;
    }
    const MenuKeyAction action =
        MenuKey(*menu, t.levels[deepest].highlighted, static_cast<UINT>(msg.wParam));
    switch (action.kind) {
    case MenuKeyAction::Highlight:
        Highlight(t, deepest, action.item, false);
        break;
    case MenuKeyAction::Choose: {
        const UINT id = menu->items[static_cast<std::size_t>(action.item)].id;
        Highlight(t, deepest, action.item, false);
        Choose(t, id, POINT{0, 0}, false);
        break;
    }
    case MenuKeyAction::Open:
        Highlight(t, deepest, action.item, false);
        OpenSubmenu(t, deepest, action.item, true);
        break;
    case MenuKeyAction::Back:
        if (deepest == 0) {
            t.ended = true;
        } else {
            CloseLevels(t, deepest);
        }
        break;
    case MenuKeyAction::Left:
        if (deepest > 0) {
            CloseLevels(t, deepest);
        }
        break;
    case MenuKeyAction::None:
        break;
    }
}

// Whether every level's menu and the owner still exist and the menu holds the mouse.
bool StillOpen(const Tracking &t) {
    if (t.ended || t.levels.empty() || !IsWindow(t.owner) ||
        GetCapture() != t.levels.front().window) {
        return false;
    }
    return std::all_of(t.levels.begin(), t.levels.end(),
                       [](const Level &level) { return LookupMenu(level.menu) != nullptr; });
}

void RunLoop(Tracking &t) {
    bool idleTold = false;
    while (StillOpen(t)) {
        MSG msg{};
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!idleTold) {
                // As Windows does when the menu loop finds its queue empty.
                idleTold = true;
                SendMessageA(t.owner, WM_ENTERIDLE, MSGF_MENU,
                             reinterpret_cast<LPARAM>(t.levels.front().window));
                continue;
            }
            const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            if (got < 0) {
                return;
            }
        } else if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        idleTold = false;
        if (IsMouseMessage(msg.message)) {
            OnMouse(t, msg);
        } else if (IsKeyMessage(msg.message)) {
            OnKey(t, msg);
        } else {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

} // namespace

MenuLayout LayOutMenu(const MenuRecord &menu,
                      const std::function<int(const std::string &)> &textWidth) {
    int widest = 0;
    for (const MenuItem &item : menu.items) {
        if ((item.flags & MF_SEPARATOR) != 0) {
            continue;
        }
        const auto [text, accelerator] = SplitAtTab(item.text);
        int width = textWidth(Shown(text));
        if (!accelerator.empty()) {
            width += kTabGap + textWidth(Shown(accelerator));
        }
        widest = std::max(widest, width);
    }
    const int width = std::max(kMinimumWidth, 2 * kBorder + kCheckRoom + widest + kArrowRoom);
    MenuLayout layout{};
    int y = kBorder;
    for (const MenuItem &item : menu.items) {
        const int height = (item.flags & MF_SEPARATOR) != 0 ? kSeparatorHeight : kItemHeight;
        layout.items.push_back(RECT{kBorder, y, width - kBorder, y + height});
        y += height;
    }
    layout.size = SIZE{width, y + kBorder};
    return layout;
}

int MenuItemAt(const MenuLayout &layout, POINT point) {
    for (std::size_t i = 0; i < layout.items.size(); ++i) {
        const RECT &r = layout.items[i];
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool TrackMenu(HWND owner, HMENU menu, POINT at, bool above, bool system, bool keyboard,
               MenuOutcome &outcome) {
    outcome = MenuOutcome{};
    if (tracking != nullptr || !IsWindow(owner) || LookupMenu(menu) == nullptr) {
        return false;
    }
    Tracking t;
    t.owner = owner;
    t.system = system;
    t.openedByMouse = !keyboard;
    t.openedTime = static_cast<DWORD>(GetMessageTime());
    (void)GetCursorPos(&t.openedAt);
    t.lastMouse = t.openedAt;
    tracking = &t;
    SendMessageA(owner, WM_ENTERMENULOOP, system ? FALSE : TRUE, 0);
    if (IsWindow(owner)) {
        SendMessageA(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    }
    if (IsWindow(owner) && OpenLevel(t, menu, at, above, at.y, 0)) {
        SetCapture(t.levels.front().window);
        // The capture keeps WM_SETCURSOR from being sent while the menu is open: a menu
        // shows the arrow wherever the pointer is, as over a frame.
        (void)SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        if (keyboard) {
            if (const MenuRecord *record = LookupMenu(menu)) {
                Highlight(t, 0, NextMenuItem(*record, -1, 1), false);
            }
        }
        RunLoop(t);
    }
    HWND first = t.levels.empty() ? nullptr : t.levels.front().window;
    if (first != nullptr && GetCapture() == first) {
        ReleaseCapture();
    }
    CloseLevels(t, 0);
    tracking = nullptr;
    if (IsWindow(owner)) {
        SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    }
    if (IsWindow(owner)) {
        SendMessageA(owner, WM_EXITMENULOOP, system ? FALSE : TRUE, 0);
    }
    QueueMouseMoveAtCursor();
    outcome = t.outcome;
    return true;
}

HWND OpenMenuOwner(bool *system) {
    if (tracking == nullptr) {
        return nullptr;
    }
    if (system != nullptr) {
        *system = tracking->system;
    }
    return tracking->owner;
}

void CloseOpenMenu() {
    if (tracking != nullptr) {
        tracking->ended = true;
    }
}

void ResetMenuTrackingForTest() {
    tracking = nullptr;
}

} // namespace platform

BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                           const RECT *prcRect) {
    (void)nReserved;
    (void)prcRect;
    const platform::MenuRecord *record = platform::LookupMenu(hMenu);
    if (record == nullptr || !IsWindow(hWnd)) {
        SetLastError(record == nullptr ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The alignment flags place the menu's corner, edge middle or far edge at the point.
    const SIZE size = platform::MeasureMenu(*record).size;
    POINT at{x, y};
    if ((uFlags & TPM_RIGHTALIGN) != 0) {
        at.x -= size.cx;
    } else if ((uFlags & TPM_CENTERALIGN) != 0) {
        at.x -= size.cx / 2;
    }
    bool above = false;
    if ((uFlags & TPM_BOTTOMALIGN) != 0) {
        above = true;
    } else if ((uFlags & TPM_VCENTERALIGN) != 0) {
        at.y -= size.cy / 2;
    }
    platform::MenuOutcome outcome;
    if (!platform::TrackMenu(hWnd, hMenu, at, above, false, false, outcome)) {
        return FALSE;
    }
    if ((uFlags & TPM_RETURNCMD) != 0) {
        return static_cast<BOOL>(outcome.chosen);
    }
    if (outcome.chosen != 0 && IsWindow(hWnd)) {
        PostMessageA(hWnd, WM_COMMAND, outcome.chosen, 0);
    }
    return TRUE;
}
