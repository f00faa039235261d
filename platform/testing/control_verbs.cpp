// The control socket's desktop verbs: what a user and other programs do on the desktop.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/testing/control_socket.h"
#include "platform/testing/desktop_driver.h"
#include "platform/testing/kernel.h"
#include "platform/testing/verb_words.h"
#include "platform/testing/message_boxes.h"
#include "platform/user/message_clock.h"
#include "platform/user/cursor.h"

namespace platform::testing {

namespace {

using namespace verbs;

std::string RectText(const RECT &r) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", static_cast<int>(r.left),
                  static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                  static_cast<int>(r.bottom - r.top));
    return text;
}

void List(const Args &args, ControlReply &reply) {
    if (!Need(args, 0, 0, reply)) {
        return;
    }
    for (const WindowInfo &w : ListWindows()) {
        std::string state = w.minimized ? "minimized" : w.maximized ? "maximized" : "normal";
        std::string line = Hex(w.hwnd) + " class=" + Quoted(w.className) +
                           " title=" + Quoted(w.title) + " rect=" + RectText(w.rect) +
                           " client=" + RectText(w.client) + " owner=" + Hex(w.owner) +
                           " parent=" + Hex(w.parent) + " state=" + state +
                           " visible=" + (w.visible ? "1" : "0") +
                           " active=" + (w.active ? "1" : "0") +
                           " focus=" + (w.focused ? "1" : "0") +
                           " program=" + std::to_string(w.program);
        reply.lines.push_back(line);
    }
}

void Move(const Args &args, ControlReply &reply) {
    if (!Need(args, 3, 3, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    auto x = Number(args[1], -32768, 32767);
    auto y = Number(args[2], -32768, 32767);
    if (!hwnd || !x || !y) {
        reply.error = "bad window or position";
    } else if (!UserMoveWindow(*hwnd, static_cast<int>(*x), static_cast<int>(*y))) {
        reply.error = "the window cannot be moved";
    }
}

void Size(const Args &args, ControlReply &reply) {
    if (!Need(args, 3, 3, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    auto w = Number(args[1], 1, 32767);
    auto h = Number(args[2], 1, 32767);
    if (!hwnd || !w || !h) {
        reply.error = "bad window or size";
    } else if (!UserSizeWindow(*hwnd, static_cast<int>(*w), static_cast<int>(*h))) {
        reply.error = "the window cannot be sized";
    }
}

template <WPARAM Command> void SystemCommand(const Args &args, ControlReply &reply) {
    WindowVerb(args, reply, "bad window", [](HWND hwnd) { return UserCommand(hwnd, Command); });
}

void Activate(const Args &args, ControlReply &reply) {
    WindowVerb(args, reply, "bad window", [](HWND hwnd) { return UserActivate(hwnd); });
}

void ForeignCreate(const Args &args, ControlReply &reply) {
    if (!Need(args, 4, 5, reply)) {
        return;
    }
    auto x = Number(args[0], -32768, 32767);
    auto y = Number(args[1], -32768, 32767);
    auto w = Number(args[2], 0, 32767);
    auto h = Number(args[3], 0, 32767);
    if (!x || !y || !w || !h) {
        reply.error = "bad geometry";
        return;
    }
    HWND hwnd = CreateForeignWindow(static_cast<int>(*x), static_cast<int>(*y),
                                    static_cast<int>(*w), static_cast<int>(*h),
                                    args.size() > 4 ? args[4] : "");
    if (hwnd == nullptr) {
        reply.error = "cannot create the window";
        return;
    }
    reply.lines.push_back(Hex(hwnd));
}

void ForeignMove(const Args &args, ControlReply &reply) {
    if (!Need(args, 5, 5, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    auto x = Number(args[1], -32768, 32767);
    auto y = Number(args[2], -32768, 32767);
    auto w = Number(args[3], 0, 32767);
    auto h = Number(args[4], 0, 32767);
    if (!hwnd || !x || !y || !w || !h ||
        !MoveForeignWindow(*hwnd, static_cast<int>(*x), static_cast<int>(*y),
                           static_cast<int>(*w), static_cast<int>(*h))) {
        reply.error = "bad foreign window or geometry";
    }
}

void ForeignRemove(const Args &args, ControlReply &reply) {
    WindowVerb(args, reply, "bad foreign window",
               [](HWND hwnd) { return DestroyForeignWindow(hwnd); });
}

void Mouse(const Args &args, ControlReply &reply) {
    if (!Need(args, 2, 4, reply) || args.size() == 3) {
        reply.error = "usage: mouse x y [left|middle|right down|up]";
        return;
    }
    auto x = Number(args[0], -32768, 32767);
    auto y = Number(args[1], -32768, 32767);
    if (!x || !y) {
        reply.error = "bad position";
        return;
    }
    int button = 0;
    bool down = false;
    if (args.size() == 4) {
        button = args[2] == "left" ? 1 : args[2] == "middle" ? 2 : args[2] == "right" ? 3 : -1;
        if (button < 0 || (args[3] != "down" && args[3] != "up")) {
            reply.error = "bad button or action";
            return;
        }
        down = args[3] == "down";
    }
    InjectMouse(POINT{static_cast<LONG>(*x), static_cast<LONG>(*y)}, button, down);
}

void Key(const Args &args, ControlReply &reply) {
    if (!Need(args, 2, 4, reply)) {
        return;
    }
    bool down = args[0] == "down";
    auto vk = Number(args[1], 1, 254);
    auto scan = args.size() > 2 ? Number(args[2], 0, 0x1FF) : std::optional<long long>(0);
    bool system = args.size() > 3 && args[3] == "sys";
    if ((!down && args[0] != "up") || !vk || !scan || (args.size() > 3 && !system)) {
        reply.error = "usage: key down|up vk [scan] [sys]";
        return;
    }
    if (!InjectKey(static_cast<UINT>(*vk), static_cast<UINT>(*scan), down, system)) {
        reply.error = "no window has the focus";
    }
}

void BoxAnswer(const Args &args, ControlReply &reply) {
    if (!Need(args, 1, 1, reply)) {
        return;
    }
    static const std::pair<const char *, int> names[] = {
        {"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
        {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};
    for (const auto &[name, value] : names) {
        if (args[0] == name) {
            QueueMessageBoxAnswer(value);
            return;
        }
    }
    reply.error = "answer: ok, cancel, abort, retry, ignore, yes or no";
}

void Boxes(const Args &args, ControlReply &reply) {
    if (!Need(args, 0, 0, reply)) {
        return;
    }
    for (const MessageBoxRecord &box : MessageBoxesShown()) {
        reply.lines.push_back("caption=" + Quoted(box.caption) + " text=" + Quoted(box.text) +
                              " type=" + std::to_string(box.type) +
                              " answer=" + std::to_string(box.answer) +
                              " disabled=" + std::to_string(box.disabledWindows));
    }
}

// Messages whose parameters hold no addresses: only these may come from outside.
bool PostableMessage(UINT message) {
    switch (message) {
    case WM_MOVE:
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
    case WM_ACTIVATEAPP:
    case WM_SYSCOMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_QUERYNEWPALETTE:
        return true;
    default:
        break;
    }
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK) ||
           (message >= WM_USER && message < 0x8000) || (message >= 0xC000 && message <= 0xFFFF);
}

void Post(const Args &args, ControlReply &reply) {
    if (!Need(args, 2, 4, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    auto message = Number(args[1], 0, 0xFFFF);
    auto wParam = args.size() > 2 ? Number(args[2], 0, 0xFFFFFFFFll) : std::optional<long long>(0);
    auto lParam = args.size() > 3 ? Number(args[3], -0x80000000ll, 0xFFFFFFFFll)
                                  : std::optional<long long>(0);
    if (!hwnd || !message || !wParam || !lParam) {
        reply.error = "usage: post window message [wparam [lparam]]";
        return;
    }
    if (!PostableMessage(static_cast<UINT>(*message))) {
        reply.error = "this message carries addresses and cannot be posted from outside";
        return;
    }
    if (!PostMessageA(*hwnd, static_cast<UINT>(*message), static_cast<WPARAM>(*wParam),
                      static_cast<LPARAM>(static_cast<std::int32_t>(*lParam)))) {
        reply.error = "the queue is full";
    }
}

// Moves the tick counter and the message clock (USER timers) forward together, so that a
// server waiting on a long time-out sees it reached at once. "freeze" stops the tick counter
// (each reading then moves it on by step milliseconds), "thaw" lets it run again.
void Clock(const Args &args, ControlReply &reply) {
    if (!Need(args, 1, 2, reply)) {
        return;
    }
    std::optional<long long> ms =
        args.size() == 2 ? Number(args[1], 0, 0x7FFFFFFF) : std::optional<long long>(0);
    if (!ms || (args[0] == "advance" && args.size() != 2)) {
        reply.error = "use: clock advance ms | clock freeze [step] | clock thaw";
        return;
    }
    static DWORD offset = 0;
    if (args[0] == "advance") {
        offset += static_cast<DWORD>(*ms);
        SetTickOffset(offset);
        AdvanceTickCount(static_cast<DWORD>(*ms));
        AdvanceMessageClock(static_cast<std::uint64_t>(*ms));
    } else if (args[0] == "freeze") {
        FreezeTickCount(GetTickCount());
        SetFrozenTickStep(static_cast<DWORD>(*ms));
    } else if (args[0] == "thaw" && args.size() == 1) {
        ThawTickCount();
    } else {
        reply.error = "use: clock advance ms | clock freeze [step] | clock thaw";
    }
}

// What another program's window received: one line "message wparam lparam" each (hex).
void ForeignMessages(const Args &args, ControlReply &reply) {
    if (!Need(args, 1, 1, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    if (!hwnd) {
        reply.error = "bad window";
        return;
    }
    for (const ForeignMessage &m : ForeignWindowMessages(*hwnd)) {
        char line[80];
        std::snprintf(line, sizeof line, "0x%04x 0x%llx 0x%llx", m.message,
                      static_cast<unsigned long long>(m.wParam),
                      static_cast<unsigned long long>(static_cast<std::uint32_t>(m.lParam)));
        reply.lines.push_back(line);
    }
}

// The cursors SetCursor showed since the last ask, a line each, oldest first: the system
// cursor's name, "shape" for one the program made, "none" for none.
void CursorChanges(const Args &args, ControlReply &reply) {
    if (!Need(args, 0, 0, reply)) {
        return;
    }
    for (HCURSOR cursor : TakeShownCursors()) {
        const char *name = SystemCursorName(cursor);
        reply.lines.push_back(cursor == nullptr ? "none" : name != nullptr ? name : "shape");
    }
}

// A colour cursor's rows: per pixel its colour as six hex digits (RRGGBB), "......" where the
// screen shows through and "^^^^^^" where the colour is XORed onto the screen.
void ColourCursorRows(const CursorShape &shape, ControlReply &reply) {
    const std::size_t stride = static_cast<std::size_t>((shape.width + 15) / 16) * 2;
    for (int y = 0; y < shape.height; ++y) {
        std::string row;
        for (int x = 0; x < shape.width; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8);
            const bool andBit = (shape.andPlane[at] & (0x80 >> (x % 8))) != 0;
            const COLORREF colour =
                shape.colours[static_cast<std::size_t>(y) * static_cast<std::size_t>(shape.width) +
                              static_cast<std::size_t>(x)];
            if (andBit) {
                row += colour == RGB(0, 0, 0) ? "......" : "^^^^^^";
                continue;
            }
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", GetRValue(colour), GetGValue(colour),
                          GetBValue(colour));
            row += hex;
        }
        reply.lines.push_back(row);
    }
}

// The cursor shown: a line "hot=x,y size=w,h" (" colour" added for a colour cursor), then one line
// per row with a letter per pixel: B black, W white, '.' the screen, I the screen inverted. "none"
// when no cursor is shown.
void Cursor(const Args &args, ControlReply &reply) {
    if (!Need(args, 0, 0, reply)) {
        return;
    }
    const CursorShape *shape = ShownCursorShape();
    if (shape == nullptr) {
        reply.lines.push_back("none");
        return;
    }
    reply.lines.push_back("hot=" + std::to_string(shape->hotX) + "," + std::to_string(shape->hotY) +
                          " size=" + std::to_string(shape->width) + "," +
                          std::to_string(shape->height) +
                          (shape->colours.empty() ? "" : " colour"));
    if (!shape->colours.empty()) {
        ColourCursorRows(*shape, reply);
        return;
    }
    const std::size_t stride = static_cast<std::size_t>((shape->width + 15) / 16) * 2;
    for (int y = 0; y < shape->height; ++y) {
        std::string row;
        for (int x = 0; x < shape->width; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8);
            const int bit = 0x80 >> (x % 8);
            const bool andBit = (shape->andPlane[at] & bit) != 0;
            const bool xorBit = (shape->xorPlane[at] & bit) != 0;
            row += andBit ? (xorBit ? 'I' : '.') : (xorBit ? 'W' : 'B');
        }
        reply.lines.push_back(row);
    }
}

// What the cursor shown is, in one word: the system cursor's name ("arrow", "size-we",
// "size-ns", "size-nwse", "size-nesw"...), "blank" for a program's shape that shows nothing of
// itself (a hidden pointer), "shape" for any other of a program's shapes, "none" for none.
void CursorName(const Args &args, ControlReply &reply) {
    if (!Need(args, 0, 0, reply)) {
        return;
    }
    const CursorShape *shape = ShownCursorShape();
    if (shape == nullptr) {
        reply.lines.push_back("none");
        return;
    }
    if (const char *name = SystemCursorName(GetCursor()); name != nullptr) {
        reply.lines.push_back(name);
        return;
    }
    // Every pixel keeps the screen as it is: AND set, nothing XORed onto it.
    const bool blank = std::all_of(shape->andPlane.begin(), shape->andPlane.end(),
                                   [](std::uint8_t b) { return b == 0xFF; }) &&
                       std::all_of(shape->xorPlane.begin(), shape->xorPlane.end(),
                                   [](std::uint8_t b) { return b == 0; });
    reply.lines.push_back(blank ? "blank" : "shape");
}

} // namespace

// The number of a registered window message, as another program that posts it obtains it.
void RegisterMessage(const Args &args, ControlReply &reply) {
    if (!Need(args, 1, 1, reply)) {
        return;
    }
    UINT message = RegisterWindowMessageA(args[0].c_str());
    if (message == 0) {
        reply.error = "bad message name";
    } else {
        reply.lines.push_back(std::to_string(message));
    }
}

void RegisterDesktopVerbs() {
    static const ControlVerb verbs[] = {
        {"list", "list: every window (Z order, top first)", List},
        {"move", "move window x y: drag the window's outer corner to (x, y)", Move},
        {"size", "size window width height: drag the frame to an outer size", Size},
        {"close", "close window: the close command", SystemCommand<SC_CLOSE>},
        {"minimize", "minimize window", SystemCommand<SC_MINIMIZE>},
        {"maximize", "maximize window", SystemCommand<SC_MAXIMIZE>},
        {"restore", "restore window", SystemCommand<SC_RESTORE>},
        {"activate", "activate window: click it to the top", Activate},
        {"foreign-create", "foreign-create x y width height [title]: another program's window",
         ForeignCreate},
        {"foreign-move", "foreign-move window x y width height", ForeignMove},
        {"foreign-remove", "foreign-remove window", ForeignRemove},
        {"mouse", "mouse x y [left|middle|right down|up]: move or press at a screen point", Mouse},
        {"key", "key down|up vk [scan] [sys]: a key message to the focus window", Key},
        {"box-answer", "box-answer ok|cancel|abort|retry|ignore|yes|no: next message box",
         BoxAnswer},
        {"boxes", "boxes: the message boxes shown", Boxes},
        {"post", "post window message [wparam [lparam]]: post a message without addresses",
         Post},
        {"clock",
         "clock advance ms | freeze [step] | thaw: move, stop or restart the tick counter", Clock,
         true},
        {"foreign-messages", "foreign-messages window: what another program's window got",
         ForeignMessages},
        {"register-message", "register-message name: the number of a registered message",
         RegisterMessage},
        {"cursor", "cursor: the cursor shown, its hot spot and its pixels", Cursor},
        {"cursor-changes", "cursor-changes: the cursors shown since the last ask", CursorChanges},
        {"cursor-name", "cursor-name: the cursor shown in a word (arrow, size-we, blank...)",
         CursorName},
    };
    for (const ControlVerb &verb : verbs) {
        RegisterControlVerb(verb);
    }
}

} // namespace platform::testing
