// How the fonts subsystem takes part in registering the font path's element types. InitFonts
// registers, every server generation, the font library's own types (built-ins, font
// directories, catalogues), then the subsystem's own types.
//
// The Windows side hooks in here: WrapLibraryElementType sees each of the library's types as it
// registers and returns the table to register in its place (a table whose open converts each
// new font into a Windows font, say; the given table to keep it as it is);
// RegisterOwnElementTypes runs after the library's types and registers the subsystem's own
// (the "(Windows Font)" element) with RegisterFontPathElementType.
#pragma once

#include "core/fonts/font_path.h"

struct FontElementTypeHooks {
    const FontPathElementFunctions *(*WrapLibraryElementType)(
        const FontPathElementFunctions *libraryType);
    void (*RegisterOwnElementTypes)();
};

// Replaces the hooks (null members: none). Takes effect at the next InitFonts.
void SetFontElementTypeHooks(const FontElementTypeHooks &hooks);

// Registers the element types of the generation (the library's, then the hooks' own). False
// when the font library could not be initialised.
[[nodiscard]] bool RegisterFontFileFpeFunctions();
// The same for a server with printer screens, whose font-file types first ask whether the
// client may use bitmap fonts. Every client may, so the types are the plain ones.
[[nodiscard]] bool RegisterCheckedFontFileFpeFunctions();

// The "(Windows Font)" element once it has initialised; the core clears it when a path
// without Windows fonts is set.
extern FontPathElement *windowsFontElement;
