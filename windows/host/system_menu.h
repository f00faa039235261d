// The system menu of the server's main window, its commands, the information dialog and the
// Yes/No confirmations asked before the server or an X client is closed. Also the optional
// support library "ODSUPHN.DLL", which serves commands 2000 to 2006.
#pragma once

#include <windows.h>

// The entries of the support library; each may be absent.
using ODSuppAttachProc = HANDLE(WINAPI *)(HWND mainWindow, UINT firstCommand, LPCSTR name,
                                          int commandCount, HINSTANCE module);
using ODSuppDetachProc = void(WINAPI *)(HANDLE support);
using ODSuppOnCommandRangeProc = LRESULT(WINAPI *)(HANDLE support, UINT command, LPCSTR text);

struct SupportLibrary {
    HMODULE module; // null when the library is absent
    ODSuppAttachProc attach;
    ODSuppDetachProc detach;
    ODSuppOnCommandRangeProc onCommandRange;
    HANDLE handle; // what attach returned, for the commands and for detach
};
extern SupportLibrary supportLibrary;

// The root-window mouse hook while "Enable Root Window" is in force; null otherwise.
extern HHOOK mouseHook;

// At start: loads "ODSUPHN.DLL" when present and looks up its three entries.
void LoadSupportLibrary();
// At exit: detaches (when the entry and a handle exist) and unloads the library.
void FreeSupportLibrary();

// Once, when the main window is made: appends the server's entries to its system menu (an
// entry whose text cannot be loaded is left out), greys "&Load" or "&Remove" after item 116,
// and attaches the support library to the main window.
void BuildSystemMenu(HMENU menu);
// Every WM_SYSCOMMAND of the main window. Handled commands return 1; the others get
// DefWindowProcA (the support library's range gets its own result).
LRESULT SystemMenuCommand(HWND window, UINT message, WPARAM command, LPARAM lParam);
// WM_CLOSE and WM_QUERYENDSESSION of the main window: true when the server may close (item 31
// asks first; Yes logs "Closing Server").
[[nodiscard]] bool ConfirmExit();
// Before an X client's window is closed: true when it may be (item 19 asks first). notify: the
// client will be asked through WM_DELETE_WINDOW rather than disconnected.
[[nodiscard]] bool ConfirmClientClose(bool notify);
// Opens the configuration panel "cfgdesk.exe" of the installation folder; a warning when it
// cannot be started.
void StartControlPanel();
// An X window manager started (running) or went: "Enable Root Window" and "Disable Root
// Window" follow (both greyed when it went, and the mouse hook removed). Nothing on Win32s.
void RootWindowEntriesForWindowManager(bool running);
// Disables (or enables again) the Windows window of every X top-level of screen 0, around a
// modal box or dialog.
void EnableTopLevels(bool enable);
