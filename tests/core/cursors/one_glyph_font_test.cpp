// The library side of the one-glyph font (no tests of its own).
#include "tests/core/cursors/one_glyph_font.h"

#include <cstddef>

#include "fonts/library_headers.h"

namespace {

CharInfoRec glyph{};
bool glyphPresent = true;
FontRec font{};

int OneGlyph(FontPtr, unsigned long, unsigned char *, FontEncoding, unsigned long *count,
             CharInfoPtr *glyphs) {
    *count = 0;
    if (glyphPresent) {
        glyphs[0] = &glyph;
        *count = 1;
    }
    return Successful;
}

} // namespace

LibraryFont *OneGlyphLibraryFont() {
    font.get_glyphs = OneGlyph;
    return reinterpret_cast<LibraryFont *>(&font);
}

void SetOneGlyph(bool present, short leftBearing, short rightBearing, short ascent,
                 short descent) {
    glyphPresent = present;
    glyph.metrics = xCharInfo{leftBearing, rightBearing, 0, ascent, descent, 0};
}
