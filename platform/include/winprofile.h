// Entries of initialisation files ("system.ini" and the like).
#pragma once

#include "windef.h"

// One entry of an initialisation file (the Windows directory's when named without a folder):
// the value of key in section, else the default, cut to size - 1 characters; the length
// copied. Listing a section's keys (a null section or key) gives the default.
DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                      DWORD size, LPCSTR fileName);
