// Test driver: the display's mode.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/display.h"

namespace platform::testing {

// The display takes this mode (any size, 1, 4, 8, 16, 24 or 32 bits per pixel) until
// ResetDisplayMode, which returns to the setting TESSELLAN_SCREEN or the default.
void SetDisplayMode(const DisplayMode &mode);
void ResetDisplayMode();

// The 16-colour display's colour registers return to a VGA card's start colours.
void ResetColourRegisters();

// The number of DCs from GetDC and GetWindowDC not yet released.
int OpenDisplayDCCount();

// The DIB transfers made (SetDIBits, GetDIBits with a bits pointer, SetDIBitsToDevice), oldest
// first, the last 4096 of them: "<call> <first scan line> <lines> <bytes of rows>". Under a
// Win32s identity a transfer of more than 65535 bytes is noted and moves nothing.
std::vector<std::string> DibTransfers();
void ForgetDibTransfers();

} // namespace platform::testing
