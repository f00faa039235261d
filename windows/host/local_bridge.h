// The optional libraries installed beside the server: the text-conversion library "jqt32.dll"
// (Windows text to the X encoding and back) and the data bridge "zerezo32.dll", which carries
// bytes between a local X client (root properties "_orb_qlm_trans_in" and
// "_orb_qlm_trans_out") and a Windows-side program.
#pragma once

#include <windows.h>

#include "core/resources/atom.h"
#include "core/windows/clipboard_hooks.h"

struct PropertyRec;
struct WindowRecord;

// The window message the data bridge posts to the main window; lParam: bytes waiting.
constexpr UINT WM_X_LOCAL_BRIDGE = 1078;

// Loads the text-conversion library at start (missing-file boxes suppressed); a library
// without both entries is freed again.
void LoadTextConversion();
// At exit: frees the library and forgets its entries.
void FreeTextConversion();
// The library's conversion of length bytes of text: a global block holding the NUL-terminated
// result (the caller frees it), or null without the library or a result.
[[nodiscard]] HGLOBAL XToWindowsText(const char *text, int length);
[[nodiscard]] HGLOBAL WindowsToXText(const char *text, int length);
// Sets a Windows window's caption from X text (converted when the library gives a result).
void SetWindowTitle(HWND hwnd, const char *text);

// The data bridge, loaded at each screen initialisation and unloaded at screen close.
void LoadLocalBridge();
void UnloadLocalBridge();
// Every stored property change: the bridge takes "_orb_qlm_trans_in" (only from a local
// client) and deletes it. The property may be gone when this returns.
void LocalBridgePropertyChanged(WindowRecord *window, PropertyRec *property);
// The main window's WM_X_LOCAL_BRIDGE: up to bytes bytes from the library are appended to
// "_orb_qlm_trans_out" on the root window of screen 0.
void LocalBridgeDataReady(LPARAM bytes);

// Behind the hooks of core/windows/clipboard_hooks.h (RegisterHostHooks sets them).
namespace host {
// The loaded text-conversion library, null when absent.
HMODULE KanjiDllLoaded();
// A local client's successful change of a property: when it is "_orb_qlm_trans_in" the client
// becomes the bridge's client.
void NoteLocalBridgeClient(int clientIndex, Atom property);
// Called for a closing client: when it is the bridge's client the library is stopped and
// unloaded until the next screen initialisation.
void LocalBridgeClientGone(int clientIndex);
} // namespace host
