// Menu records behind HMENU values (system menus and popups).
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace platform {

struct MenuItem {
    UINT id;          // command number; 0 for separators and popups
    UINT flags;       // MF_* (MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP)
    std::string text;
    HMENU popup;      // MF_POPUP: the submenu
};

struct MenuRecord {
    std::vector<MenuItem> items;
};

// The record of a menu handle, or null.
MenuRecord *LookupMenu(HMENU menu);

void ResetMenusForTest();

} // namespace platform
