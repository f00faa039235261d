// An open menu: drawn as popup windows on the screen and tracked by a modal loop that takes the
// mouse and the keyboard, as Windows' menu loop does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/user/menu.h"

namespace platform {

// Where a menu's items lie in its popup window (window coordinates) and the window's size.
struct MenuLayout {
    SIZE size;
    std::vector<RECT> items;
};

// Lays the items out one under another inside the popup's raised border: text items as high as
// a menu line, separators thinner, all as wide as the widest text (textWidth gives the width of
// an item's text as drawn, without its '&' marks) and the room for a check mark and a submenu
// arrow.
[[nodiscard]] MenuLayout LayOutMenu(const MenuRecord &menu,
                                    const std::function<int(const std::string &)> &textWidth);

// The item under a point in the popup window (window coordinates); -1 for none (the border, or
// outside).
[[nodiscard]] int MenuItemAt(const MenuLayout &layout, POINT point);

// How an open menu ended.
struct MenuOutcome {
    UINT chosen = 0;      // the command chosen; 0 for none
    POINT where{0, 0};    // where the mouse chose it (screen)
    bool byMouse = false; // chosen by a click rather than a key
    // A press on the owner's frame that is the second half of a double click with the press that
    // opened the menu: HTSYSMENU (the icon) or HTCAPTION of a minimised window. 0 for none.
    LRESULT doubleClickHit = 0;
};

// Opens the menu at a screen point on behalf of owner (WM_INITMENU, WM_INITMENUPOPUP first) and
// tracks it until it is closed: a choice, Escape, a click outside (which then goes where it
// lands), the owner's end, or CloseOpenMenu. Above: the menu's bottom edge at the point rather
// than its top. Keyboard: the first item is highlighted at once. One menu is open at a time;
// false when another is.
bool TrackMenu(HWND owner, HMENU menu, POINT at, bool above, bool system, bool keyboard,
               MenuOutcome &outcome);

// The window whose menu is open (null: none), and whether it is its system menu.
[[nodiscard]] HWND OpenMenuOwner(bool *system = nullptr);
// Ends the open menu without a command (the test driver's pick of an item does so).
void CloseOpenMenu();

void ResetMenuTrackingForTest();

} // namespace platform
