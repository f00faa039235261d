// Menu records behind HMENU values (system menus and popups), the state a person sees of each
// item, and the rules of tracking a menu by the keyboard and the mouse.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace platform {

struct MenuItem {
    UINT id;          // command number; 0 for separators and popups
    UINT flags;       // MF_* as the program set them: MF_GRAYED, MF_SEPARATOR...
    std::string text;
    HMENU popup;      // MF_POPUP: the submenu
};

struct MenuRecord {
    std::vector<MenuItem> items;
    HWND systemOf = nullptr; // the window whose system menu this is
};

// The record of a menu handle, or null.
MenuRecord *LookupMenu(HMENU menu);

// Whether a window of this style may be given the standard window command now (SC_RESTORE,
// SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE); any other command is always allowed.
[[nodiscard]] bool StyleAllowsCommand(DWORD style, UINT command);

// The item's flags as a person sees them: the program's, with MF_GRAYED added to a standard
// item of a system menu that its window's present state does not allow. Worked out at each
// look, so the states follow the window however it changed.
[[nodiscard]] UINT ItemState(const MenuRecord &menu, const MenuItem &item);

// Whether the program greyed or disabled the command in the menu or its submenus (the window's
// state left aside): the frame's buttons and double clicks do not give it then either.
[[nodiscard]] bool ProgramDisabled(HMENU menu, UINT command);

// Whether the item can be chosen (neither greyed nor disabled, not a separator).
[[nodiscard]] bool ItemChoosable(const MenuRecord &menu, const MenuItem &item);

// The letter after the single '&' of an item's text, upper case; 0 when there is none ("&&"
// stands for a plain '&').
[[nodiscard]] char MnemonicOf(const std::string &text);

// What a key does in an open menu whose highlighted item is `highlighted` (-1: none).
struct MenuKeyAction {
    enum Kind {
        None,      // nothing happens
        Highlight, // the highlight moves to `item`
        Choose,    // `item` is chosen and the menu closes
        Open,      // `item`'s submenu opens
        Back,      // this menu closes (the top one: the whole menu)
        Left,      // a submenu closes; in the top menu nothing
    } kind;
    int item;
};
[[nodiscard]] MenuKeyAction MenuKey(const MenuRecord &menu, int highlighted, UINT virtualKey);

// Up and Down: the next item that is not a separator in that direction (step 1 or -1), wrapping
// round; from -1 Down gives the first and Up the last. -1 when the menu has none.
[[nodiscard]] int NextMenuItem(const MenuRecord &menu, int from, int step);

void ResetMenusForTest();

} // namespace platform
