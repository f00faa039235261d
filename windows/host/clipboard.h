// The clipboard bridge: one X selection mirrored with the Windows clipboard.
#pragma once

#include <windows.h>

#include "core/resources/atom.h"
#include "core/windows/clipboard_hooks.h"

struct WindowRecord;

// Set by the print commands of the system menu: the next exported value goes to the printer.
extern bool printRequest;

// Windows clipboard to the root property of the bridged selection, which the server then
// owns. True when a value was stored.
bool ImportWindowsClipboard();
// A property change: the bridged selection's value, written on the root in answer to the
// server's own request, goes to the Windows clipboard. 1 when the clipboard was set.
int FromXToWindows(Atom property, WindowRecord *window);
// The main window's WM_DRAWCLIPBOARD, WM_CHANGECBCHAIN and WM_DESTROY.
LRESULT ClipboardViewerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The server became active (imports a changed clipboard) or inactive (asks a new X owner of
// the selection for its value).
void ClipboardActivationHook(bool active);

// Behind the hooks of core/windows/clipboard_hooks.h (RegisterHostHooks sets them).
namespace host {
// At the start of each dispatch phase, after the selection table was emptied: joins the
// Windows clipboard-viewer chain and imports the current clipboard. True when a value was
// stored.
bool InitClipboardBridge();
// The X type of the extra transfer (items 35 to 37), 0 when there is none.
Atom ExtraClipboardTarget();
} // namespace host
