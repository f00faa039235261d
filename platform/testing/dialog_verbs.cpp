// The control socket's menu and dialog verbs: what a user does with a window's system menu,
// the answers of modal dialogs, and a user's actions on an open modeless dialog.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/testing/control_socket.h"
#include "platform/testing/dialogs.h"
#include "platform/testing/verb_words.h"
#include "platform/user/menu.h"
#include "platform/user/move_size.h"
#include "platform/user/window.h"

namespace platform::testing {

namespace {

using namespace verbs;

// A button by name (ok, cancel, yes, no, help) or by number.
std::optional<int> Button(const std::string &text) {
    static const std::pair<const char *, int> names[] = {
        {"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}, {"help", 302}};
    for (const auto &[name, value] : names) {
        if (text == name) {
            return value;
        }
    }
    std::optional<long long> number = Number(text, 0, 0xFFFF);
    return number ? std::optional<int>(static_cast<int>(*number)) : std::nullopt;
}

void ListMenu(HMENU menu, const std::string &indent, int depth, ControlReply &reply) {
    const MenuRecord *record = LookupMenu(menu);
    if (record == nullptr || depth > 8) {
        return;
    }
    for (const MenuItem &item : record->items) {
        const bool greyed = !ItemChoosable(*record, item);
        const std::string state = greyed ? "greyed" : "enabled";
        if ((item.flags & MF_SEPARATOR) != 0) {
            reply.lines.push_back(indent + "separator");
        } else if ((item.flags & MF_POPUP) != 0) {
            reply.lines.push_back(indent + "popup " + state + " " + Quoted(item.text));
            ListMenu(item.popup, indent + "  ", depth + 1, reply);
        } else {
            reply.lines.push_back(indent + std::to_string(item.id) + " " + state + " " +
                                  Quoted(item.text));
        }
    }
}

// The item with the command and the menu it is in.
std::pair<const MenuRecord *, const MenuItem *> FindCommand(HMENU menu, UINT id, int depth) {
    const MenuRecord *record = LookupMenu(menu);
    if (record == nullptr || depth > 8) {
        return {nullptr, nullptr};
    }
    for (const MenuItem &item : record->items) {
        if ((item.flags & MF_POPUP) != 0) {
            if (auto found = FindCommand(item.popup, id, depth + 1); found.second != nullptr) {
                return found;
            }
        } else if ((item.flags & MF_SEPARATOR) == 0 && item.id == id) {
            return {record, &item};
        }
    }
    return {nullptr, nullptr};
}

// The window's system menu; one whose menu was never opened gets it now, as opening it would
// make it (its items' states follow the window's style whenever they are read).
HMENU SystemMenuOf(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return nullptr;
    }
    if (window->systemMenu == nullptr && (window->style & WS_SYSMENU) != 0) {
        return GetSystemMenu(hwnd, FALSE);
    }
    return window->systemMenu;
}

// menu window: the items of the window's system menu, a popup's items indented under it.
void Menu(const Args &args, ControlReply &reply) {
    if (!Need(args, 1, 1, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    if (!hwnd || SystemMenuOf(*hwnd) == nullptr) {
        reply.error = "bad window or no system menu";
        return;
    }
    ListMenu(SystemMenuOf(*hwnd), "", 0, reply);
}

// menu-choose window id: the user picks an enabled item of the system menu.
void MenuChoose(const Args &args, ControlReply &reply) {
    if (!Need(args, 2, 2, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    auto id = Number(args[1], 1, 0xFFFF);
    if (!hwnd || !id) {
        reply.error = "bad window or command";
        return;
    }
    const auto [record, item] = FindCommand(SystemMenuOf(*hwnd), static_cast<UINT>(*id), 0);
    if (item == nullptr) {
        reply.error = "no such item in the system menu";
    } else if (!ItemChoosable(*record, *item)) {
        reply.error = "the item is greyed";
    } else if (!PostMessageA(*hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(*id), 0)) {
        reply.error = "the queue is full";
    } else {
        // Picking an item closes the menu.
        CloseSystemMenu();
    }
}

// command window id: a WM_COMMAND as a menu or an accelerator sends it.
void Command(const Args &args, ControlReply &reply) {
    if (!Need(args, 2, 2, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    auto id = Number(args[1], 0, 0xFFFF);
    if (!hwnd || !id) {
        reply.error = "bad window or command";
    } else if (!PostMessageA(*hwnd, WM_COMMAND, static_cast<WPARAM>(*id), 0)) {
        reply.error = "the queue is full";
    }
}

void DialogAnswer(const Args &args, ControlReply &reply) {
    if (!Need(args, 1, 1, reply)) {
        return;
    }
    std::optional<int> button = Button(args[0]);
    if (!button) {
        reply.error = "answer: ok, cancel, yes, no, help or a control number";
        return;
    }
    QueueDialogAnswer(*button);
}

void DescribeDialog(const DialogRecord &dialog, ControlReply &reply) {
    std::string line = Hex(dialog.hwnd) + " template=" + std::to_string(dialog.templateId) +
                       " caption=" + Quoted(dialog.caption) + " owner=" + Hex(dialog.owner) +
                       " disabled=" + std::to_string(dialog.disabledWindows);
    if (dialog.modal) {
        line += " answer=" + std::to_string(dialog.answer) +
                " result=" + std::to_string(static_cast<long long>(dialog.result));
    }
    reply.lines.push_back(line);
    for (const DialogControlRecord &control : dialog.controls) {
        std::string text = "  id=" + std::to_string(control.id) + " class=" + control.className +
                           " text=" + Quoted(control.text) +
                           " visible=" + (control.visible ? "1" : "0") +
                           " enabled=" + (control.enabled ? "1" : "0");
        if (control.icon) {
            text += " icon=1";
        }
        if (control.className == "LISTBOX") {
            text += " selection=" + std::to_string(control.selection) + " items=";
            for (std::size_t i = 0; i < control.items.size(); ++i) {
                if (i != 0) {
                    text += ',';
                }
                text += Quoted(control.items[i]);
            }
        }
        reply.lines.push_back(text);
    }
}

void Dialogs(const Args &args, ControlReply &reply) {
    if (!Need(args, 0, 0, reply)) {
        return;
    }
    for (const DialogRecord &dialog : DialogsShown()) {
        DescribeDialog(dialog, reply);
    }
}

void DialogList(const Args &args, ControlReply &reply) {
    if (!Need(args, 0, 0, reply)) {
        return;
    }
    for (const DialogRecord &dialog : OpenDialogs()) {
        DescribeDialog(dialog, reply);
    }
}

// dialog-select|dialog-dblclick window list index.
template <bool DoubleClick> void DialogListItem(const Args &args, ControlReply &reply) {
    if (!Need(args, 3, 3, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    auto id = Number(args[1], 0, 0xFFFF);
    auto index = Number(args[2], 0, 0x7FFFFFFF);
    if (!hwnd || !id || !index) {
        reply.error = "bad window, control or item";
        return;
    }
    const bool done =
        DoubleClick
            ? DoubleClickListItem(*hwnd, static_cast<int>(*id), static_cast<int>(*index))
            : SelectListItem(*hwnd, static_cast<int>(*id), static_cast<int>(*index));
    if (!done) {
        reply.error = "no such dialog, list or item";
    }
}

void DialogPress(const Args &args, ControlReply &reply) {
    if (!Need(args, 2, 2, reply)) {
        return;
    }
    auto hwnd = Window(args[0]);
    std::optional<int> button = Button(args[1]);
    if (!hwnd || !button) {
        reply.error = "bad window or button";
    } else if (!PressDialogButton(*hwnd, *button)) {
        reply.error = "no such dialog or button, or the button is disabled";
    }
}

} // namespace

void RegisterDialogVerbs() {
    static const ControlVerb verbs[] = {
        {"menu", "menu window: the system menu's items (id, enabled or greyed, text)", Menu},
        {"menu-choose", "menu-choose window id: pick an enabled system-menu item", MenuChoose},
        {"command", "command window id: a WM_COMMAND with the id", Command},
        {"dialog-answer", "dialog-answer ok|cancel|yes|no|help|id: the next modal dialog",
         DialogAnswer},
        {"dialogs", "dialogs: the modal dialogs shown and their controls", Dialogs},
        {"dialog-list", "dialog-list: the open modeless dialogs and their controls",
         DialogList},
        {"dialog-select", "dialog-select window list index: select a list item",
         DialogListItem<false>},
        {"dialog-dblclick", "dialog-dblclick window list index: double-click a list item",
         DialogListItem<true>},
        {"dialog-press", "dialog-press window ok|cancel|help|id: press a button", DialogPress},
    };
    for (const ControlVerb &verb : verbs) {
        RegisterControlVerb(verb);
    }
}

} // namespace platform::testing
