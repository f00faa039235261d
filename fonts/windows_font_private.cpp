// The private slot of library fonts that holds their WindowsFontData.
#include "fonts/windows_font_private.h"

#include <cstddef>
#include <cstdint>

#include "fonts/library_headers.h"

namespace {

int windowsFontPrivateIndex = -1;

} // namespace

void AllocateWindowsFontPrivateIndexSlot() {
    windowsFontPrivateIndex = xfont2_allocate_font_private_index();
}

void *GetWindowsFontPrivate(const LibraryFont *libraryFont) {
    auto *font = reinterpret_cast<FontRec *>(const_cast<LibraryFont *>(libraryFont));
    if (font == nullptr || windowsFontPrivateIndex < 0) {
        return nullptr;
    }
    return xfont2_font_get_private(font, windowsFontPrivateIndex);
}

bool SetWindowsFontPrivate(LibraryFont *libraryFont, void *data) {
    auto *font = reinterpret_cast<FontRec *>(libraryFont);
    if (windowsFontPrivateIndex < 0) {
        return false;
    }
    return xfont2_font_set_private(font, windowsFontPrivateIndex, data) != 0;
}
