// Save sets: the windows a client (a window manager) wants kept when it goes away.
#pragma once

#include "core/client.h"

// ChangeSaveSet modes.
constexpr int SetModeInsert = 0;
constexpr int SetModeDelete = 1;

// Insert adds the window at the end of the client's save set unless it is there already;
// delete removes it (later entries move down; the array is freed when it empties); other
// modes do nothing. Success, or BadAlloc when the set cannot grow (the set is unchanged).
[[nodiscard]] int AlterSaveSetForClient(ClientPtr client, WindowRecord *window, int mode);

// Removes the window from every client's save set (the window is being destroyed).
void DeleteWindowFromAnySaveSet(WindowRecord *window);
