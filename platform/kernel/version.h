// The platform's identity as the layer's own calls need it.
#pragma once

namespace platform {

// The layer answers as Win32s 3.x on Windows 3.1 (TESSELLAN_WINDOWS_VERSION platform 0), whose
// GDI keeps some 16-bit rules.
[[nodiscard]] bool IdentityIsWin32s();

} // namespace platform
