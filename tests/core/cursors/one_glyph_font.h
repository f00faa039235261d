// A font-library font whose glyph query answers one glyph with chosen metrics, or none: kept
// apart because the library's headers cannot meet the server's in one file.
#pragma once

#include "core/fonts/font.h"

[[nodiscard]] LibraryFont *OneGlyphLibraryFont();
void SetOneGlyph(bool present, short leftBearing, short rightBearing, short ascent,
                 short descent);
