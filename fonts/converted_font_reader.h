// Windows font files written by the server's conversion (or copied from one) read back as X
// fonts: the X font information, metrics and properties come from the file's SNF2 resource,
// and the file is registered with the system so that GDI draws the font through one GDI font
// per encoding row. A font directory may list such ".fon" files in its "fonts.dir".
#pragma once

#include "fonts/font_struct.h"

// Reads the file into a new font (refcnt 0, no element) with its WindowsFontData; the file is
// registered while the font lives and never deleted. Successful, BadFontName (the file cannot
// be read or the system refuses it), BadFontFormat (a malformed file, or a one-row font whose
// face the system does not find) or AllocError.
[[nodiscard]] int ReadConvertedFont(const char *path, FontRec **font);
// The information of the file's font alone (props and isStringProp malloc'ed, the caller's).
[[nodiscard]] int ReadConvertedFontInfo(const char *path, FontInfoRec *info);
// True for a font ReadConvertedFont made.
[[nodiscard]] bool IsReadConvertedFont(const FontRec *font);
// Frees a font ReadConvertedFont made, unregistering its file.
void UnloadConvertedFont(FontRec *font);
