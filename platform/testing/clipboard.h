// Test driver: the clipboard as another program sees it.
#pragma once

#include <windows.h>

namespace platform::testing {

// Empties the clipboard, closes it and forgets its viewers.
void ResetClipboard();

// The clipboard verbs of the control socket: clipboard-set, clipboard-empty, clipboard-list,
// clipboard-read, clipboard-count.
void RegisterClipboardVerbs();

} // namespace platform::testing
