// Test driver: pictures of the virtual screen as PNG files.
//
// The control socket's verb "picture [window]" answers the PNG as base64 lines;
// tools/tessellan-control's "save-picture FILE [window]" writes them to a file.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

namespace platform::testing {

// The screen (hwnd null or the desktop) or a window's rectangle on it, as a PNG image (8-bit
// RGB, the colours the pixels show). Empty for a window that is gone or when encoding fails.
std::vector<std::uint8_t> ScreenPicturePng(HWND hwnd);
// Writes that picture to a new file (mode 0600); false when it cannot be made or written.
[[nodiscard]] bool SaveScreenPicture(HWND hwnd, const char *path);

// Adds the control socket's picture verb.
void RegisterPictureVerb();

// The colour of one screen pixel (CLR_INVALID outside the screen).
COLORREF ScreenPixel(int x, int y);

} // namespace platform::testing
