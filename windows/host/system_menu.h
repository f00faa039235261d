// The system menu's helpers: the optional support library "ODSUPHN.DLL".
#pragma once

#include <windows.h>

// The support library's entries; each may be absent.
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

// At start: loads "ODSUPHN.DLL" when present and looks up its three entries.
void LoadSupportLibrary();
// At exit: detaches (when the entry and a handle exist) and unloads the library.
void FreeSupportLibrary();
