// What the text operations read of an X font, in plain types: the font library's records cannot
// meet the server's own headers in one file.
#pragma once

#include <cstdint>

#include "core/fonts/font.h"

struct TextFontInfo {
    int firstCol;
    int lastCol;
    int firstRow;
    int lastRow;
    int defaultCh;
    bool noOverlap;
    CharMetrics maxBounds;
    CharMetrics minBounds;
    int fontAscent;
    int fontDescent;
};

// False for a font without a library font.
[[nodiscard]] bool GetTextFontInfo(const FontRecord *font, TextFontInfo *info);
// The metrics the font gives a character (its own glyph's, or the default character's); null
// when it has neither.
[[nodiscard]] const CharMetrics *TextGlyphMetrics(const FontRecord *font, int row, int column);
// The metrics of count characters, two bytes each (row, column), in one call of the font
// library: metrics[i] is what TextGlyphMetrics gives character i. False when the font lacks a
// glyph for some character (with no default to take its place), as the library then leaves
// that character out and the positions no longer match; the caller asks one by one instead.
[[nodiscard]] bool TextStringMetrics(const FontRecord *font, int count,
                                     const std::uint8_t *characters, const CharMetrics **metrics);
