// A font ready to draw: its metrics as GetTextMetricsA reports them and one monochrome image per
// character of its range. Raster fonts from .fon files and rasterised TrueType faces both end
// up here, so text drawing and the metric calls know one shape only.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

// Where the glyphs of a font registered from a file are: its FONT resource, read again when
// the font first draws. A registered font costs its metrics until then, not its images.
struct RasterFontSource {
    std::shared_ptr<const std::string> path; // null: the glyphs are made with the font
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct RasterFont {
    std::string face;
    TEXTMETRICA metrics{};
    bool trueType = false;
    RasterFontSource source;

    // The glyph a character code draws: its own, or the default character's.
    const RasterGlyph *Glyph(unsigned char code) const {
        const std::vector<RasterGlyph> &all = Glyphs();
        if (all.empty()) {
            return nullptr;
        }
        if (code < metrics.tmFirstChar || code > metrics.tmLastChar) {
            code = metrics.tmDefaultChar;
            if (code < metrics.tmFirstChar || code > metrics.tmLastChar) {
                return nullptr;
            }
        }
        return &all[static_cast<std::size_t>(code - metrics.tmFirstChar)];
    }

    // Glyphs of tmFirstChar to tmLastChar; those of a font with a source are read from it
    // here the first time (none when the file no longer holds the same font).
    const std::vector<RasterGlyph> &Glyphs() const {
        if (source.path != nullptr && !glyphsRead.load(std::memory_order_acquire)) {
            ReadGlyphs();
        }
        return glyphs;
    }

    // Filled by whoever makes a font without a source; by Glyphs() for one with a source.
    mutable std::vector<RasterGlyph> glyphs;

  private:
    void ReadGlyphs() const; // fon_file.cpp
    mutable std::once_flag readOnce;
    mutable std::atomic<bool> glyphsRead{false};
};

using RasterFontRef = std::shared_ptr<const RasterFont>;

} // namespace platform
