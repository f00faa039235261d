// The layer's one display: its mode and the capabilities GDI and USER report for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <windows.h>

namespace platform {

// The virtual screen. 8 bits per pixel is a palette display; more is true colour, where a
// device pixel is the COLORREF of its colour (red in the low byte); 4 is a 16-colour display
// without a palette to realise (its pixels are indexes of the display's own colour registers).
struct DisplayMode {
    int width;  // pixels
    int height; // pixels
    int bitsPerPixel;
};

constexpr DisplayMode kDefaultDisplayMode = {1280, 1024, 24};
constexpr int kDisplayPixelsPerInch = 96;
constexpr int kPaletteSize = 256;    // entries of the palette display's system palette
constexpr int kReservedColours = 20; // of those, the static colours
constexpr int kCursorSize = 32;      // system cursor width and height

// The mode of the display: a test's choice, else the setting TESSELLAN_SCREEN
// ("<width>x<height>x<bits per pixel>", bits 24, 8 or 4), else kDefaultDisplayMode.
DisplayMode CurrentDisplayMode();

// Parses a TESSELLAN_SCREEN value; nothing for a malformed one or a size outside 64 to 8192.
std::optional<DisplayMode> ParseDisplayMode(std::string_view text);

// Whether the display is a palette device.
bool DisplayHasPalette();

// GetDeviceCaps of the display.
int DisplayCaps(int index);

// The 16-colour display's colour registers: a pixel of that display is the number of a
// register, shown in the register's colour. Components have 6 bits; the registers start as a
// VGA card's (black, blue, green, cyan, red, magenta, brown, light grey, dark grey, then the
// light colours, white last). The Win32s thunk library's double reads and writes them.
constexpr int kColourRegisters = 16;
void ReadColourRegister(int index, std::uint8_t rgb[3]);
void WriteColourRegister(int index, const std::uint8_t rgb[3]);
// The colour a register shows, each component widened to 8 bits.
COLORREF ColourRegisterColour(int index);

} // namespace platform
