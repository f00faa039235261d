// The glyph lookup the fonts served to the core share: characters of a string in one of the
// library's encodings split into (row, column), each looked up by the font's own rule.
#pragma once

#include "fonts/font_struct.h"

// Fills glyphs with the glyph glyphOf(row, column) gives for each of the count characters
// (one byte each in the 8-bit encodings, row then column byte in the 16-bit ones), leaving out
// those it gives none (null) for; the number of glyphs, also stored in glyphCount.
template <typename GlyphOf>
int CollectGlyphs(unsigned long count, const unsigned char *chars, FontEncoding encoding,
                  unsigned long *glyphCount, CharInfoPtr *glyphs, GlyphOf glyphOf) {
    const bool twoBytes = encoding == Linear16Bit || encoding == TwoD16Bit;
    unsigned long found = 0;
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned row = twoBytes ? chars[2 * i] : 0;
        const unsigned column = twoBytes ? chars[2 * i + 1] : chars[i];
        if (CharInfoRec *glyph = glyphOf(row, column)) {
            glyphs[found++] = glyph;
        }
    }
    *glyphCount = found;
    return Successful;
}
