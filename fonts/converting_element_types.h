// How Windows fonts join the font path: each of the font library's element types, and the
// font-server type, is wrapped so that every font it opens is converted into a Windows font
// (and its Windows side released when it closes), and the "(Windows Font)" element type is
// registered after them.
#pragma once

// Installs the hooks; takes effect at the next InitFonts. Called once before the first
// generation's fonts.
void InstallWindowsFontElementTypes();
