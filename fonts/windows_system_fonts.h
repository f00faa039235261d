// The fonts installed in Windows offered as X fonts through the "(Windows Font)" element of the
// font path: their listing under XLFD names, the X font made from a GDI font's metrics (no
// glyph images: GDI draws it), and the element type that serves them.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "core/fonts/font_path.h"
#include "fonts/font_struct.h"

// The name of every enumerable font, in small letters (a TrueType face with its sizes as 0, a
// scalable name). The server's own converted fonts are left out.
[[nodiscard]] std::vector<std::string> ListWindowsFonts();

// The LOGFONT of an installed font whose face equals face ignoring ISO Latin-1 case.
[[nodiscard]] bool FindWindowsFontByFace(const char *face, LOGFONTA &logFont);

// Opens the font a lower-case XLFD name asks for (the nearest GDI font). Successful,
// BadFontName (not an XLFD) or AllocError; the font has WindowsFontData and no glyph images.
[[nodiscard]] int ReadWindowsFont(const char *name, FontRec **font);
// The information of that font alone (props and isStringProp malloc'ed, the caller's).
[[nodiscard]] int ReadWindowsFontInfo(const char *name, FontInfoRec *info);
// A font made by ReadWindowsFont, with its GDI font.
void UnloadWindowsFont(FontRec *font);

// What the fonts GDI draws (these and the converted bitmap fonts) share in their font record:
// the properties (the vectors outlive the record), most significant bit and byte first,
// glyphs padded and scanned a byte at a time, no privates, and the font's own functions.
struct FontRecordFunctions {
    decltype(FontRec::get_glyphs) getGlyphs;
    decltype(FontRec::get_metrics) getMetrics;
    decltype(FontRec::unload_font) unloadFont;
    decltype(FontRec::unload_glyphs) unloadGlyphs;
};
void SetGdiDrawnFontRecord(FontRec &rec, std::vector<FontPropRec> &props,
                           std::vector<char> &isString, const FontRecordFunctions &functions);
// The properties copied into the information (props and isStringProp malloc'ed, the
// caller's); AllocError, with none, when memory is short.
[[nodiscard]] int CopyFontInfoProperties(const std::vector<FontPropRec> &props,
                                         const std::vector<char> &isString, FontInfoRec *info);

// Wildcard match of an XLFD pattern ('*' any run, '?' one character) ignoring ISO Latin-1 case.
[[nodiscard]] bool MatchFontPattern(const char *pattern, int patternLength, const char *name);

// The element type of "(Windows Font)".
[[nodiscard]] const FontPathElementFunctions *WindowsFontElementType();
