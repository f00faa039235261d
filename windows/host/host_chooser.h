// The "Select XDMCP Host" dialog: the managers that answered a broadcast, one of which the
// user picks.
#pragma once

// Creates the dialog or empties its list, and brings it to the top.
void OpenHostChooser();
// Appends a manager's shown name with its table index as item data.
void AddChooserHost(int index, const char *name);
