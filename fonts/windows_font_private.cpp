// The private slot of library fonts that holds their WindowsFontData. The library's private
// calls live in this file alone: its full headers clash with the Windows headers.
#include <cstddef>
#include <cstdint>

#include "core/fonts/font.h"
#include "fonts/library_headers.h"

namespace {

int windowsFontPrivateIndex = -1;

} // namespace

void AllocateWindowsFontPrivateIndexSlot() {
    windowsFontPrivateIndex = xfont2_allocate_font_private_index();
}

void *GetWindowsFontPrivate(const FontRec *font) {
    if (font == nullptr || windowsFontPrivateIndex < 0) {
        return nullptr;
    }
    return xfont2_font_get_private(const_cast<FontRec *>(font), windowsFontPrivateIndex);
}

bool SetWindowsFontPrivate(FontRec *font, void *data) {
    if (windowsFontPrivateIndex < 0) {
        return false;
    }
    return xfont2_font_set_private(font, windowsFontPrivateIndex, data) != 0;
}
