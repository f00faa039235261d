// Hooks: only their handles are kept; no hook procedure ever runs on this desktop.
#pragma once

#include <windows.h>

namespace platform {

// A new installed hook's handle.
HHOOK InstallHook();

} // namespace platform
