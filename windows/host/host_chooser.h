// The "Select XDMCP Host" dialog: the managers that answered a broadcast, one of which the
// user picks. Modeless and without owner; the message loop hands it its messages first.
#pragma once

#include <windows.h>

#include "os/xdmcp_chooser.h"

// The chooser while it is open; null otherwise.
extern HWND hostChooserDialog;

// Behind the hooks of os/xdmcp_chooser.h (RegisterHostHooks sets them).
namespace host {
// Creates the dialog, or empties its list, and brings it to the top.
void OpenHostChooser();
// Appends a manager's shown name with its table index as item data, and brings the dialog to
// the top (making it again, with the table's earlier entries, when the user closed it).
void AddChooserHost(int index, const char *name);
} // namespace host
