// Test driver: the display's mode.
#pragma once

#include "platform/gdi/display.h"

namespace platform::testing {

// The display takes this mode (any size, 1, 4, 8, 16, 24 or 32 bits per pixel) until
// ResetDisplayMode, which returns to the setting TESSELLAN_SCREEN or the default.
void SetDisplayMode(const DisplayMode &mode);
void ResetDisplayMode();

// The number of DCs from GetDC and GetWindowDC not yet released.
int OpenDisplayDCCount();

} // namespace platform::testing
