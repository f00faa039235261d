// Win32s universal thunks: a 32-bit program calls into its 16-bit companion library.
#pragma once

#include "windef.h"

// The library's entry: its argument buffer (null: the one given at registration), the command
// and the list of the buffer's pointer fields to translate (ending with a null entry).
using UT32PROC = DWORD(WINAPI *)(LPVOID buffer, DWORD procNumber, LPVOID *translationList);
using UTRegisterProc = BOOL(WINAPI *)(HANDLE module, LPCSTR library16, LPCSTR initName,
                                      LPCSTR procName, UT32PROC *thunk, FARPROC callback,
                                      LPVOID buffer);
using UTUnRegisterProc = void(WINAPI *)(HANDLE module);
