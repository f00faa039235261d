// Procedures the stand-in font path element types of the font tests share: names served or
// not, an element that initialises, and a font open that finds no font of that name.
#pragma once

#include <cstdint>

#include "core/fonts/font_path.h"

inline int NameServed(const char *) {
    return 1;
}
inline int NameNotServed(const char *) {
    return 0;
}
inline int InitElementOk(FontPathElement *) {
    return FontStatusSuccessful;
}
inline int OpenNoFont(void *, FontPathElement *, unsigned long, const char *, int, std::uint32_t,
                      std::uint32_t, unsigned long, LibraryFont **, char **, LibraryFont *) {
    return FontStatusBadFontName;
}
