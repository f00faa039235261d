// One table of a colormap as the colormap code walks it: its cells, free count, per-client
// pixel lists and counts, and where the channel sits in a pixel. Private to core/colormaps/.
#pragma once

#include <cstdint>

#include "core/colormaps/colormap.h"
#include "core/colormaps/colormap_ops.h"
#include "core/screen.h"

struct ColormapTable {
    ColorEntry *cells;
    std::uint32_t *freeCount;
    Pixel **lists; // MAXCLIENTS lists of table indexes
    int *counts;   // MAXCLIENTS list lengths
    int size;      // cells
    Pixel mask;    // the channel's bits of a pixel; all bits for Single
    int offset;    // the channel's shift in a pixel; 0 for Single
};

[[nodiscard]] inline ColormapTable TableOf(ColormapRecord *colormap, ColorChannel channel) {
    const Visual *visual = colormap->visual;
    switch (channel) {
    case ColorChannel::Red:
        return {colormap->red,
                &colormap->freeRed,
                colormap->clientPixelsRed,
                colormap->numPixelsRed,
                ColormapTableSize(colormap, channel),
                visual->redMask,
                static_cast<int>(visual->offsetRed)};
    case ColorChannel::Green:
        return {colormap->green,
                &colormap->freeGreen,
                colormap->clientPixelsGreen,
                colormap->numPixelsGreen,
                ColormapTableSize(colormap, channel),
                visual->greenMask,
                static_cast<int>(visual->offsetGreen)};
    case ColorChannel::Blue:
        return {colormap->blue,
                &colormap->freeBlue,
                colormap->clientPixelsBlue,
                colormap->numPixelsBlue,
                ColormapTableSize(colormap, channel),
                visual->blueMask,
                static_cast<int>(visual->offsetBlue)};
    case ColorChannel::Single:
        break;
    }
    return {colormap->red,        &colormap->freeRed, colormap->clientPixelsRed,
            colormap->numPixelsRed, ColormapTableSize(colormap, channel), ~Pixel{0}, 0};
}

// A cell's component through its SharedColor record when shared.
[[nodiscard]] inline std::uint16_t CellRed(const ColorEntry &cell) {
    return cell.fShared ? cell.co.shco.red->color : cell.co.local.red;
}
[[nodiscard]] inline std::uint16_t CellGreen(const ColorEntry &cell) {
    return cell.fShared ? cell.co.shco.green->color : cell.co.local.green;
}
[[nodiscard]] inline std::uint16_t CellBlue(const ColorEntry &cell) {
    return cell.fShared ? cell.co.shco.blue->color : cell.co.local.blue;
}

// Appends the table index to the client's list; false (nothing changed) when it cannot grow.
[[nodiscard]] bool AppendClientPixel(ColormapTable &table, int client, Pixel index);
