// Menus as records: the items of a window's system menu and of popup menus, with the state the
// program gave them, and the rules that keys and window states follow in an open menu. Drawing
// and tracking are in menu_track.cpp.
#include "platform/user/menu.h"

#include <cctype>
#include <memory>

#include "platform/user/window.h"

namespace platform {

namespace {

// Index + 1 is the handle; a destroyed menu leaves a null entry that the next menu takes, so
// a program that makes and destroys menus (a system menu per server generation) reuses them.
std::vector<std::unique_ptr<MenuRecord>> menus;

HMENU NewMenu() {
    std::size_t index = 0;
    while (index < menus.size() && menus[index] != nullptr) {
        ++index;
    }
    if (index == menus.size()) {
        menus.push_back(nullptr);
    }
    menus[index] = std::make_unique<MenuRecord>();
    return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(index + 1));
}

// The standard items of a system menu.
void FillSystemMenu(MenuRecord *menu) {
    menu->items = {
        {SC_RESTORE,  0,            "&Restore",  nullptr},
        {0xF010,      0,            "&Move",     nullptr},
        {0xF000,      0,            "&Size",     nullptr},
        {SC_MINIMIZE, 0,            "Mi&nimize", nullptr},
        {SC_MAXIMIZE, 0,            "Ma&ximize", nullptr},
        {0,           MF_SEPARATOR, "",          nullptr},
        {SC_CLOSE,    0,            "&Close",    nullptr},
    };
}

MenuItem *FindItem(HMENU menu, UINT id, UINT flags) {
    MenuRecord *record = LookupMenu(menu);
    if (record == nullptr) {
        return nullptr;
    }
    if ((flags & MF_BYPOSITION) != 0) {
        return id < record->items.size() ? &record->items[id] : nullptr;
    }
    for (MenuItem &item : record->items) {
        if (item.id == id && (item.flags & (MF_SEPARATOR | MF_POPUP)) == 0) {
            return &item;
        }
    }
    for (MenuItem &item : record->items) {
        if ((item.flags & MF_POPUP) != 0) {
            if (MenuItem *found = FindItem(item.popup, id, flags)) {
                return found;
            }
        }
    }
    return nullptr;
}

bool IsSelectable(const MenuItem &item) {
    return (item.flags & MF_SEPARATOR) == 0;
}

} // namespace

MenuRecord *LookupMenu(HMENU menu) {
    auto index = reinterpret_cast<std::uintptr_t>(menu);
    if (index == 0 || index > menus.size()) {
        return nullptr;
    }
    return menus[index - 1].get();
}

bool StyleAllowsCommand(DWORD style, UINT command) {
    const bool minimised = (style & WS_MINIMIZE) != 0;
    const bool maximised = (style & WS_MAXIMIZE) != 0;
    switch (command & 0xFFF0) {
    case SC_RESTORE:
        return minimised || maximised;
    case SC_MOVE:
        return !maximised;
    case SC_SIZE:
        return !minimised && !maximised && (style & WS_THICKFRAME) != 0;
    case SC_MINIMIZE:
        return !minimised && (style & WS_MINIMIZEBOX) != 0;
    case SC_MAXIMIZE:
        return !maximised && (style & WS_MAXIMIZEBOX) != 0;
    default:
        return true;
    }
}

UINT ItemState(const MenuRecord &menu, const MenuItem &item) {
    UINT state = item.flags;
    if (menu.systemOf != nullptr && (item.flags & (MF_SEPARATOR | MF_POPUP)) == 0) {
        const WindowRecord *window = LookupWindow(menu.systemOf);
        if (window != nullptr && !StyleAllowsCommand(window->style, item.id)) {
            state |= MF_GRAYED;
        }
    }
    return state;
}

bool ProgramDisabled(HMENU menu, UINT command) {
    const MenuItem *item = FindItem(menu, command, MF_BYCOMMAND);
    return item != nullptr && (item->flags & (MF_GRAYED | MF_DISABLED)) != 0;
}

bool ItemChoosable(const MenuRecord &menu, const MenuItem &item) {
    return (ItemState(menu, item) & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) == 0;
}

char MnemonicOf(const std::string &text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') {
            continue;
        }
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

int NextMenuItem(const MenuRecord &menu, int from, int step) {
    const int count = static_cast<int>(menu.items.size());
    if (count == 0) {
        return -1;
    }
    int at = from;
    if (at < 0 || at >= count) {
        at = step > 0 ? -1 : count;
    }
    for (int tried = 0; tried < count; ++tried) {
        at = ((at + step) % count + count) % count;
        if (IsSelectable(menu.items[static_cast<std::size_t>(at)])) {
            return at;
        }
    }
    return -1;
}

MenuKeyAction MenuKey(const MenuRecord &menu, int highlighted, UINT virtualKey) {
    const int count = static_cast<int>(menu.items.size());
    const MenuItem *current = highlighted >= 0 && highlighted < count
                                  ? &menu.items[static_cast<std::size_t>(highlighted)]
                                  : nullptr;
    // The action of Enter (or of a letter that names one item) on an item.
    auto enter = [&](int index) -> MenuKeyAction {
        const MenuItem &item = menu.items[static_cast<std::size_t>(index)];
        if (!ItemChoosable(menu, item)) {
            return {MenuKeyAction::Highlight, index};
        }
        if ((item.flags & MF_POPUP) != 0) {
            return {MenuKeyAction::Open, index};
        }
        return {MenuKeyAction::Choose, index};
    };
    switch (virtualKey) {
    case VK_DOWN:
    case VK_UP: {
        const int next = NextMenuItem(menu, highlighted, virtualKey == VK_DOWN ? 1 : -1);
        return next < 0 ? MenuKeyAction{MenuKeyAction::None, -1}
                        : MenuKeyAction{MenuKeyAction::Highlight, next};
    }
    case VK_HOME:
    case VK_END: {
        const int next = NextMenuItem(menu, -1, virtualKey == VK_HOME ? 1 : -1);
        return next < 0 ? MenuKeyAction{MenuKeyAction::None, -1}
                        : MenuKeyAction{MenuKeyAction::Highlight, next};
    }
    case VK_RETURN:
        if (current == nullptr || !IsSelectable(*current)) {
            return {MenuKeyAction::None, -1};
        }
        if (MenuKeyAction action = enter(highlighted); action.kind != MenuKeyAction::Highlight) {
            return action;
        }
        return {MenuKeyAction::None, highlighted};
    case VK_ESCAPE:
        return {MenuKeyAction::Back, -1};
    case VK_LEFT:
        return {MenuKeyAction::Left, -1};
    case VK_RIGHT:
        if (current != nullptr && (current->flags & MF_POPUP) != 0 &&
            ItemChoosable(menu, *current)) {
            return {MenuKeyAction::Open, highlighted};
        }
        return {MenuKeyAction::None, -1};
    default:
        break;
    }
    // A letter or digit: the items it underlines. One item: as Enter on it; several: the
    // highlight goes to the next of them.
    const bool letter =
        (virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9');
    if (!letter || count == 0) {
        return {MenuKeyAction::None, -1};
    }
    std::vector<int> named;
    for (int i = 0; i < count; ++i) {
        const MenuItem &item = menu.items[static_cast<std::size_t>(i)];
        if (IsSelectable(item) && MnemonicOf(item.text) == static_cast<char>(virtualKey)) {
            named.push_back(i);
        }
    }
    if (named.empty()) {
        return {MenuKeyAction::None, -1};
    }
    if (named.size() == 1) {
        return enter(named.front());
    }
    for (int index : named) {
        if (index > highlighted) {
            return {MenuKeyAction::Highlight, index};
        }
    }
    return {MenuKeyAction::Highlight, named.front()};
}

void ResetMenusForTest() {
    menus.clear();
}

} // namespace platform

HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert) {
    platform::WindowRecord *window = platform::LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (window->systemMenu == nullptr || platform::LookupMenu(window->systemMenu) == nullptr) {
        window->systemMenu = platform::NewMenu();
        platform::LookupMenu(window->systemMenu)->systemOf = hWnd;
        platform::FillSystemMenu(platform::LookupMenu(window->systemMenu));
    } else if (bRevert) {
        platform::FillSystemMenu(platform::LookupMenu(window->systemMenu));
        return nullptr;
    }
    return bRevert ? nullptr : window->systemMenu;
}

HMENU WINAPI CreatePopupMenu() {
    return platform::NewMenu();
}

BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
    platform::MenuRecord *menu = platform::LookupMenu(hMenu);
    if (menu == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::MenuItem item{};
    item.flags = uFlags & ~MF_BYPOSITION;
    item.text = (uFlags & MF_SEPARATOR) == 0 && lpNewItem != nullptr ? lpNewItem : "";
    if ((uFlags & MF_POPUP) != 0) {
        item.popup = reinterpret_cast<HMENU>(uIDNewItem);
    } else {
        item.id = static_cast<UINT>(uIDNewItem);
    }
    menu->items.push_back(std::move(item));
    return TRUE;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    platform::MenuItem *item = platform::FindItem(hMenu, uIDEnableItem, uEnable);
    if (item == nullptr) {
        return -1;
    }
    UINT previous = item->flags & (MF_GRAYED | MF_DISABLED);
    item->flags =
        (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
    platform::MenuItem *item = platform::FindItem(hMenu, uId, uFlags);
    if (item == nullptr) {
        return static_cast<UINT>(-1);
    }
    // As a person sees it: a system menu's standard items follow its window's state.
    const platform::MenuRecord *record = platform::LookupMenu(hMenu);
    return record != nullptr ? platform::ItemState(*record, *item) : item->flags;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
    platform::MenuRecord *menu = platform::LookupMenu(hMenu);
    return menu != nullptr ? static_cast<int>(menu->items.size()) : -1;
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
    platform::MenuRecord *menu = platform::LookupMenu(hMenu);
    if (menu == nullptr) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // As in Windows, the submenus of a menu go with it.
    std::vector<platform::MenuItem> items = std::move(menu->items);
    platform::menus[reinterpret_cast<std::uintptr_t>(hMenu) - 1].reset();
    for (const platform::MenuItem &item : items) {
        if ((item.flags & MF_POPUP) != 0) {
            DestroyMenu(item.popup);
        }
    }
    return TRUE;
}
