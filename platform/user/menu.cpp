// Menus as records: the items of a window's system menu and of popup menus, with their
// enabled state. Nothing is drawn; the test driver reads the items and sends WM_SYSCOMMAND.
#include "platform/user/menu.h"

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

} // namespace

MenuRecord *LookupMenu(HMENU menu) {
    auto index = reinterpret_cast<std::uintptr_t>(menu);
    if (index == 0 || index > menus.size()) {
        return nullptr;
    }
    return menus[index - 1].get();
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
    return item != nullptr ? item->flags : static_cast<UINT>(-1);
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
