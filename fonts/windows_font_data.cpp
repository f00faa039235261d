// WindowsFontData: its private slot and its release.
#include "fonts/windows_font_data.h"

#include <cstdlib>
#include <cstring>

#include "core/fonts/font.h"
#include "fonts/font_conversion.h"
#include "fonts/windows_font_private.h"
#include "windows/gdi/dc_cache.h"

void AllocateWindowsFontPrivateIndex() {
    AllocateWindowsFontPrivateIndexSlot();
}

WindowsFontData *GetWindowsFontData(const LibraryFont *font) {
    return static_cast<WindowsFontData *>(GetWindowsFontPrivate(font));
}

WindowsFontData *WindowsFontDataOf(const FontRecord *font) {
    if (font == nullptr || font->libraryFont == nullptr) {
        return nullptr;
    }
    return GetWindowsFontData(font->libraryFont);
}

bool SetWindowsFontData(LibraryFont *font, WindowsFontData *data) {
    return SetWindowsFontPrivate(font, data);
}

void FreeWindowsFontData(WindowsFontData *data) {
    // Window DCs go back to the system; memory DCs select their earlier fonts again, so the
    // fonts can be deleted.
    ReleaseCachedDCs(2);
    if (data == nullptr) {
        return;
    }
    if (data->singleFont != 0) {
        if (data->font != nullptr) {
            DeselectFontFromPixmapDCs(data->font);
            DeleteObject(data->font);
        }
    } else if (data->rowFonts != nullptr) {
        DeselectFontsFromPixmapDCs();
        for (int i = 0; i < data->rowCount; ++i) {
            if (data->rowFonts[i] != nullptr) {
                DeleteObject(data->rowFonts[i]);
            }
        }
        std::free(data->rowFonts);
    }
    if (data->fileName != nullptr) {
        RemoveFontResourceA(data->fileName);
        SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
        if (data->temporaryFile) {
            GdiFlush();
            DeleteTemporaryFontFile(data->fileName);
        }
        std::free(data->fileName);
    }
    delete[] data->byteGlyphs;
    delete data;
}

void ReleaseWindowsFontData(LibraryFont *font) {
    WindowsFontData *data = GetWindowsFontData(font);
    if (data == nullptr) {
        return;
    }
    (void)SetWindowsFontData(font, nullptr);
    FreeWindowsFontData(data);
}
