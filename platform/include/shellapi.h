// SHELL32: starting a program by its file.
#pragma once

#include "windef.h"

// Opens the file (a program is started with the parameters); a result above 32 is success,
// else an error such as ERROR_FILE_NOT_FOUND.
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);
