// X fonts converted to Windows fonts: every X bitmap font the server opens is written into a
// temporary Windows font file in a folder private to this server, registered with the system,
// and drawn through one GDI font per encoding row. The X font itself stays as the font library
// made it (its metrics and properties answer the queries); the conversion adds its
// WindowsFontData, and closing the font unregisters and deletes the file.
#pragma once

#include "fonts/font_struct.h"

// Converts the font (nothing to do when it already has Windows data). Successful, AllocError,
// BadFontName (the system refused the file), BadFontFormat (no private folder or file, a font
// the file format cannot hold, a single-row font whose face the system does not find) or
// FontStatusTempFileFailed (writing the file failed).
[[nodiscard]] int ConvertToWindowsFont(FontRec *font);

// The private folder of the temporary font files ("" until the first conversion).
[[nodiscard]] const char *TemporaryFontFolder();
// Deletes a file the conversion made (nothing for any other path).
void DeleteTemporaryFontFile(const char *path);
