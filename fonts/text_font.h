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
