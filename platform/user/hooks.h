// Hook handles given by the layer's hook installers.
#pragma once

#include <windows.h>

namespace platform {

// A new installed hook (until UnhookWindowsHookEx).
HHOOK InstallHook();

namespace testing {

// How many hooks are installed now.
int InstalledHookCount();

} // namespace testing

} // namespace platform
