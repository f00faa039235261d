#include "fonts/library_font_private.h"

#include <cstddef>

#include "fonts/library_headers.h"

int AllocateLibraryFontPrivateIndex() {
    return xfont2_allocate_font_private_index();
}

void *GetLibraryFontPrivate(const LibraryFont *libraryFont, int index) {
    auto *font = reinterpret_cast<FontRec *>(const_cast<LibraryFont *>(libraryFont));
    if (font == nullptr || index < 0) {
        return nullptr;
    }
    return xfont2_font_get_private(font, index);
}

bool SetLibraryFontPrivate(LibraryFont *libraryFont, int index, void *data) {
    auto *font = reinterpret_cast<FontRec *>(libraryFont);
    if (font == nullptr || index < 0) {
        return false;
    }
    return xfont2_font_set_private(font, index, data) != 0;
}
