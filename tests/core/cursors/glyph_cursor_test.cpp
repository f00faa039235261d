// The size and hot spot of cursors drawn from glyphs, from the glyph's bearings and the font's
// character range.
#include <cstdint>

#include <gtest/gtest.h>

#include "core/cursors/cursor.h"
#include "core/fonts/font.h"
#include "tests/core/cursors/one_glyph_font.h"

namespace {

// A font record over a library font that knows one glyph (or none).
struct Font {
    FontRecord record{};

    Font(unsigned firstRow, unsigned lastRow, unsigned firstCol, unsigned lastCol) {
        record.libraryFont = OneGlyphLibraryFont();
        record.info.firstRow = static_cast<std::uint16_t>(firstRow);
        record.info.lastRow = static_cast<std::uint16_t>(lastRow);
        record.info.firstCol = static_cast<std::uint16_t>(firstCol);
        record.info.lastCol = static_cast<std::uint16_t>(lastCol);
    }
};

TEST(GlyphToCursorMetrics, SizeAndHotSpotFollowTheBearings) {
    const struct {
        short lb, rb, ascent, descent;
        int width, height, xhot, yhot;
    } cases[] = {
        {-3, 5, 7, 2, 8, 9, 3, 7},    // origin inside the ink
        {2, 6, 7, 2, 6, 9, 0, 7},     // ink right of the origin: the gap is part of the box
        {-6, -2, 7, 2, 6, 9, 6, 7},   // ink left of the origin: the box reaches it
        {0, 4, -2, 5, 4, 5, 0, 0},    // ink below the baseline
        {0, 4, 3, -1, 4, 3, 0, 3},    // ink above the baseline
    };
    Font font(0, 0, 0, 255);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lb);
        SetOneGlyph(true, c.lb, c.rb, c.ascent, c.descent);
        CursorMetrics metrics{};
        ASSERT_TRUE(GlyphToCursorMetrics(&font.record, 10, &metrics));
        EXPECT_EQ(metrics.width, c.width);
        EXPECT_EQ(metrics.height, c.height);
        EXPECT_EQ(metrics.xhot, c.xhot);
        EXPECT_EQ(metrics.yhot, c.yhot);
    }
}

TEST(GlyphToCursorMetrics, GlyphsOutsideTheFontOrTooLargeAreRefused) {
    SetOneGlyph(true, 0, 4, 4, 0);
    CursorMetrics metrics{};
    Font linear(0, 0, 32, 153);
    EXPECT_TRUE(GlyphToCursorMetrics(&linear.record, 153, &metrics));
    EXPECT_FALSE(GlyphToCursorMetrics(&linear.record, 154, &metrics));
    EXPECT_FALSE(GlyphToCursorMetrics(&linear.record, 31, &metrics));
    Font rows(1, 2, 32, 64);
    EXPECT_TRUE(GlyphToCursorMetrics(&rows.record, 0x0240, &metrics));
    EXPECT_FALSE(GlyphToCursorMetrics(&rows.record, 0x0340, &metrics)); // row past the last
    EXPECT_TRUE(GlyphToCursorMetrics(&rows.record, 0x0120, &metrics));
    EXPECT_FALSE(GlyphToCursorMetrics(&rows.record, 0x0141, &metrics)); // column past the last
    SetOneGlyph(false, 0, 4, 4, 0);
    EXPECT_FALSE(GlyphToCursorMetrics(&linear.record, 100, &metrics));
    // Bearings a font file can hold but no 16-bit cursor size can.
    SetOneGlyph(true, -32768, 32767, 4, 0);
    EXPECT_FALSE(GlyphToCursorMetrics(&linear.record, 100, &metrics));
}

} // namespace
