// SHELL32: starting a program by its file.
// SHELL32: starting a program by its file. Declarations only; defined in platform/kernel/.
#pragma once

#include "windef.h"

// Opens the file (a program is started with the parameters); a result above 32 is success,
// else an error such as ERROR_FILE_NOT_FOUND.
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);
// Starts the program lpFile (a Windows path; never through a command interpreter) with the
// words of lpParameters, and records the call for the test driver. Returns a value above 32
// when the program started; ERROR_FILE_NOT_FOUND (2) when it is missing or not executable.
// Only the default verb (null or "open") is known.
constexpr UINT SE_ERR_NOASSOC = 31;
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                               LPCSTR lpParameters, LPCSTR lpDirectory, INT nShowCmd);
