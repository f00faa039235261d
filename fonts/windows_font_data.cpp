// WindowsFontData: its private slot and its release.
#include "fonts/windows_font_data.h"

#include <cstdlib>
#include <cstring>

#include "core/block_handler.h"
#include "core/fonts/font.h"
#include "fonts/font_conversion.h"
#include "fonts/windows_font_private.h"
#include "os/log.h"
#include "windows/gdi/dc_cache.h"

namespace {

// A font's Windows data was freed since the server last waited.
bool fontMemoryReleased = false;

// Before the server waits: the heap's free pages go back to the system once the fonts that
// were closed meanwhile are freed. A font converted for Windows takes up to megabytes in many
// small blocks; without this the heap keeps what a client's fonts took (gigabytes for a
// client that opens every font of the path) long after the client left.
void ReleaseFreedFontMemory(void *, timeval **, void *) {
    if (fontMemoryReleased) {
        fontMemoryReleased = false;
        (void)HeapCompact(GetProcessHeap(), 0);
    }
}

void NoWakeup(void *, int, void *) {}

} // namespace

void AllocateWindowsFontPrivateIndex() {
    AllocateWindowsFontPrivateIndexSlot();
    if (!RegisterBlockAndWakeupHandlers(ReleaseFreedFontMemory, NoWakeup, nullptr)) {
        LogPrintf("Cannot register the font memory release\n");
    }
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
    fontMemoryReleased = true;
}

void ReleaseWindowsFontData(LibraryFont *font) {
    WindowsFontData *data = GetWindowsFontData(font);
    if (data == nullptr) {
        return;
    }
    (void)SetWindowsFontData(font, nullptr);
    FreeWindowsFontData(data);
}
