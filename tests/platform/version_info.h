// The version the platform layer reports, read as a program reads it.
#pragma once

#include <windows.h>

inline bool ReadVersion(OSVERSIONINFOA &info) {
    info = OSVERSIONINFOA{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) != FALSE;
}
