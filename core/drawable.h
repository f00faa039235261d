// The header shared by windows and pixmaps.
#pragma once

#include <cstdint>

#include "core/client.h"

struct ScreenRec;

// DrawableHeader::type.
constexpr std::uint8_t DRAWABLE_WINDOW = 0; // an InputOutput window
constexpr std::uint8_t DRAWABLE_PIXMAP = 1;
constexpr std::uint8_t UNDRAWABLE_WINDOW = 2; // an InputOnly window

struct DrawableHeader {
    std::uint8_t type;          // DRAWABLE_WINDOW, DRAWABLE_PIXMAP or UNDRAWABLE_WINDOW
    std::uint8_t drawableClass; // windows: InputOutput or InputOnly
    std::uint8_t depth;
    std::uint8_t bitsPerPixel;
    XID id;
    std::int16_t x; // windows: inside top-left corner, screen coordinates
    std::int16_t y;
    std::uint16_t width; // windows: the inside
    std::uint16_t height;
    ScreenRec *screen;
    std::uint32_t serialNumber; // new whenever the clip or geometry changes
};
