// The platform as the Win32s layer on Windows 3.1 shows it to the server, with the thunk
// library named by the environment; and everything of it put back.
#pragma once

#include <cstdlib>

#include <windows.h>

#include "platform/testing/kernel.h"
#include "platform/testing/libraries.h"
#include "windows/host/win32s_thunk.h"
#include "windows/host/winmain.h"

inline void PretendWin32s() {
    setenv("TESSELLAN_LIBRARIES", "radizu32", 1);
    platform::testing::SetWindowsVersion(VER_PLATFORM_WIN32s, 3, 10, 0);
    Win32sPlatform = true;
}

inline void EndWin32s() {
    ResetWin32sThunk();
    Win32sPlatform = false;
    unsetenv("TESSELLAN_LIBRARIES");
    platform::testing::ResetWindowsVersion();
    platform::testing::ResetLibraryDoubles();
}
