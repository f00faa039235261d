// The display's mode, its device capabilities and the system metrics that depend on it.
#include "platform/gdi/display.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/testing/display.h"

namespace platform {

namespace {

constexpr int kMinimumSide = 64;
constexpr int kMaximumSide = 8192;

std::optional<DisplayMode> testMode;

using ColourRegisters = std::array<std::array<std::uint8_t, 3>, kColourRegisters>;

constexpr ColourRegisters kVgaColours = {
    {{0, 0, 0},
     {0, 0, 42},
     {0, 42, 0},
     {0, 42, 42},
     {42, 0, 0},
     {42, 0, 42},
     {42, 21, 0},
     {42, 42, 42},
     {21, 21, 21},
     {21, 21, 63},
     {21, 63, 21},
     {21, 63, 63},
     {63, 21, 21},
     {63, 21, 63},
     {63, 63, 21},
     {63, 63, 63}}
};

ColourRegisters colourRegisters = kVgaColours;

DisplayMode SettingMode() {
    static std::optional<DisplayMode> setting;
    static bool settingRead = false;
    if (!settingRead) {
        settingRead = true;
        const char *text = std::getenv("TESSELLAN_SCREEN");
        if (text != nullptr && *text != '\0') {
            setting = ParseDisplayMode(text);
            if (!setting) {
                std::fprintf(stderr,
                             "platform: ignoring TESSELLAN_SCREEN=\"%s\" (expected "
                             "<width>x<height>x<24, 8 or 4>)\n",
                             text);
            }
        }
    }
    return setting.value_or(kDefaultDisplayMode);
}

// Reads a decimal number up to the next 'x' (or the end); advances text past the 'x'.
std::optional<int> ReadField(std::string_view &text, bool last) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (last) {
        return text.empty() ? std::optional<int>(value) : std::nullopt;
    }
    if (text.empty() || text.front() != 'x') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    return value;
}

// Millimetres of a side of pixels at the display's resolution, rounded.
int Millimetres(int pixels) {
    return (pixels * 254 + kDisplayPixelsPerInch * 5) / (kDisplayPixelsPerInch * 10);
}

} // namespace

std::optional<DisplayMode> ParseDisplayMode(std::string_view text) {
    std::optional<int> width = ReadField(text, false);
    std::optional<int> height = width ? ReadField(text, false) : std::nullopt;
    std::optional<int> bits = height ? ReadField(text, true) : std::nullopt;
    if (!bits || *width < kMinimumSide || *width > kMaximumSide || *height < kMinimumSide ||
        *height > kMaximumSide || (*bits != 24 && *bits != 8 && *bits != 4)) {
        return std::nullopt;
    }
    return DisplayMode{*width, *height, *bits};
}

DisplayMode CurrentDisplayMode() {
    return testMode ? *testMode : SettingMode();
}

bool DisplayHasPalette() {
    // A 16-colour display drives its colour registers itself: it has no palette to realise.
    int bits = CurrentDisplayMode().bitsPerPixel;
    return bits > 4 && bits <= 8;
}

int DisplayCaps(int index) {
    DisplayMode mode = CurrentDisplayMode();
    bool palette = DisplayHasPalette();
    switch (index) {
    case DRIVERVERSION:
        return 0x0400;
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case HORZSIZE:
        return Millimetres(mode.width);
    case VERTSIZE:
        return Millimetres(mode.height);
    case HORZRES:
    case DESKTOPHORZRES:
        return mode.width;
    case VERTRES:
    case DESKTOPVERTRES:
        return mode.height;
    case BITSPIXEL:
        return mode.bitsPerPixel;
    case PLANES:
        return 1;
    case NUMBRUSHES:
    case NUMPENS:
        return -1;
    case NUMFONTS:
        return 0;
    case NUMCOLORS:
        // A palette device counts its static colours; a true-colour device has more colours
        // than the value can say.
        if (mode.bitsPerPixel == 1) {
            return 2;
        }
        if (mode.bitsPerPixel == 4) {
            return 16;
        }
        return palette ? kReservedColours : -1;
    case CLIPCAPS:
        return CP_RECTANGLE;
    case RASTERCAPS: {
        int caps = RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
                   RC_BIGFONT | RC_STRETCHBLT | RC_FLOODFILL | RC_STRETCHDIB | RC_OP_DX_OUTPUT;
        return palette ? caps | RC_PALETTE : caps;
    }
    case ASPECTX:
    case ASPECTY:
        return 36;
    case ASPECTXY:
        return 51;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return kDisplayPixelsPerInch;
    case SIZEPALETTE:
        return palette ? kPaletteSize : 0;
    case NUMRESERVED:
        return palette ? kReservedColours : 0;
    case COLORRES:
        return mode.bitsPerPixel == 1 ? 1 : 24;
    case VREFRESH:
        return 60;
    case BLTALIGNMENT:
        return 0;
    default:
        return 0;
    }
}

void ReadColourRegister(int index, std::uint8_t rgb[3]) {
    const auto &entry = colourRegisters[static_cast<std::size_t>(index & (kColourRegisters - 1))];
    for (std::size_t c = 0; c < 3; ++c) {
        rgb[c] = entry[c];
    }
}

void WriteColourRegister(int index, const std::uint8_t rgb[3]) {
    auto &entry = colourRegisters[static_cast<std::size_t>(index & (kColourRegisters - 1))];
    for (std::size_t c = 0; c < 3; ++c) {
        entry[c] = static_cast<std::uint8_t>(rgb[c] & 0x3F);
    }
}

COLORREF ColourRegisterColour(int index) {
    const auto &entry = colourRegisters[static_cast<std::size_t>(index & (kColourRegisters - 1))];
    auto wide = [](std::uint8_t v) { return static_cast<BYTE>(v << 2 | v >> 4); };
    return RGB(wide(entry[0]), wide(entry[1]), wide(entry[2]));
}

namespace testing {

void ResetColourRegisters() {
    colourRegisters = kVgaColours;
}

void SetDisplayMode(const DisplayMode &mode) {
    testMode = mode;
}

void ResetDisplayMode() {
    testMode.reset();
}

} // namespace testing

} // namespace platform

int WINAPI GetSystemMetrics(int nIndex) {
    platform::DisplayMode mode = platform::CurrentDisplayMode();
    switch (nIndex) {
    case SM_CXSCREEN:
        return mode.width;
    case SM_CYSCREEN:
        return mode.height;
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return platform::kCursorSize;
    // Window decoration: fixed metrics of the window model (platform/user).
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 16;
    case SM_CYCAPTION:
        return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXFULLSCREEN:
        return mode.width;
    case SM_CYFULLSCREEN:
        return mode.height - 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXMAXIMIZED:
        return mode.width + 2 * 4;
    case SM_CYMAXIMIZED:
        return mode.height + 2 * 4;
    default:
        return 0;
    }
}
