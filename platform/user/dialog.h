// The layer's own dialog helpers shared by message boxes and dialogs.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace platform {

// How many of this program's top-level windows other than except are disabled now.
int DisabledTopLevelWindows(HWND except);

// The list box's items and selection (list_box.cpp), for the test driver. False when the
// window is not a list box.
bool ListBoxContents(HWND list, std::vector<std::string> *items, int *selection);

// The window procedure of the "LISTBOX" class.
WNDPROC ListBoxWindowProc();

// Forgets every dialog and the driver's queue and record (test driver only).
void ResetDialogsForTest();

} // namespace platform
