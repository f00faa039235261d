// A font ready to draw: its metrics as GetTextMetricsA reports them and one monochrome image per
// character of its range. Raster fonts from .fon files and rasterised TrueType faces both end
// up here, so text drawing and the metric calls know one shape only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace platform {

struct RasterGlyph {
    // When the ink lies in the cell's first 16 rows: those rows, row inkTop + y holding ink row
    // y (the others 0). A line of such glyphs is merged in registers 64 pixels at a time, two
    // cache lines a glyph (hence first and aligned).
    alignas(64) std::array<std::uint64_t, 16> cellRows{};
    bool banded = false;
    int advance = 0; // the cell width: the pen moves by it
    // The ink image, placed relative to the cell's top-left corner; one byte a pixel, 0 or 1.
    int inkLeft = 0;
    int inkTop = 0;
    int inkWidth = 0;
    int inkHeight = 0;
    std::vector<std::uint8_t> ink;
    // The same ink a row at a time, bit x for pixel x, when the ink is at most 64 pixels wide
    // (else empty): text is drawn a row word at a time.
    std::vector<std::uint64_t> inkRows;
};

// Fills inkRows and cellRows from ink.
inline void BuildInkRows(RasterGlyph &glyph) {
    glyph.inkRows.clear();
    glyph.banded = false;
    glyph.cellRows.fill(0);
    if (glyph.inkWidth <= 0 || glyph.inkWidth > 64 || glyph.inkHeight <= 0) {
        return;
    }
    glyph.inkRows.assign(static_cast<std::size_t>(glyph.inkHeight), 0);
    for (int y = 0; y < glyph.inkHeight; ++y) {
        std::uint64_t bits = 0;
        const std::uint8_t *row = glyph.ink.data() + static_cast<std::size_t>(y) * glyph.inkWidth;
        for (int x = 0; x < glyph.inkWidth; ++x) {
            bits |= static_cast<std::uint64_t>(row[x] != 0) << x;
        }
        glyph.inkRows[static_cast<std::size_t>(y)] = bits;
    }
    glyph.banded = glyph.inkTop >= 0 && glyph.inkTop + glyph.inkHeight <= 16;
    if (glyph.banded) {
        std::copy(glyph.inkRows.begin(), glyph.inkRows.end(),
                  glyph.cellRows.begin() + glyph.inkTop);
    }
}

struct RasterFont {
    std::string face;
    TEXTMETRICA metrics{};
    bool trueType = false;
    // Glyphs of tmFirstChar to tmLastChar.
    std::vector<RasterGlyph> glyphs;

    // The glyph a character code draws: its own, or the default character's.
    const RasterGlyph *Glyph(unsigned char code) const {
        if (glyphs.empty()) {
            return nullptr;
        }
        if (code < metrics.tmFirstChar || code > metrics.tmLastChar) {
            code = metrics.tmDefaultChar;
            if (code < metrics.tmFirstChar || code > metrics.tmLastChar) {
                return nullptr;
            }
        }
        return &glyphs[static_cast<std::size_t>(code - metrics.tmFirstChar)];
    }
};

using RasterFontRef = std::shared_ptr<const RasterFont>;

} // namespace platform
