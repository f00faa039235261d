// WindowsFontData: its private slot and its release.
#include "fonts/windows_font_data.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/block_handler.h"
#include "core/fonts/font.h"
#include "fonts/font_conversion.h"
#include "fonts/temporary_font_file.h"
#include "fonts/windows_font_private.h"
#include "fonts/windows_system_fonts.h"
#include "os/log.h"
#include "os/wait.h"
#include "windows/gdi/dc_cache.h"

namespace {

// A font's Windows data was freed since the server last waited.
bool fontMemoryReleased = false;
// A conversion's working memory was freed since the heap was last compacted.
bool conversionMemoryReleased = false;
bool compacted = false;
DWORD lastCompaction = 0;
// Compacting the heap takes some milliseconds: a client opening font after font (xlsfonts
// -lll opens every font of the path) has it done once a second, not after every font.
constexpr DWORD kConversionCompactionInterval = 1000;

// Before the server waits: the heap's free pages go back to the system once the fonts that
// were closed meanwhile are freed, and after conversions (the wait ends in time for that).
// Without this the heap keeps what a client's fonts took long after the client left, and the
// megabytes a conversion works in for a moment stay resident beside the fonts.
void ReleaseFreedFontMemory(void *, timeval **timeout, void *) {
    const DWORD now = GetTickCount();
    const DWORD since = now - lastCompaction;
    if (fontMemoryReleased ||
        (conversionMemoryReleased && (!compacted || since >= kConversionCompactionInterval))) {
        fontMemoryReleased = false;
        conversionMemoryReleased = false;
        compacted = true;
        lastCompaction = now;
        (void)HeapCompact(GetProcessHeap(), 0);
    } else if (conversionMemoryReleased) {
        ShortenWaitTime(timeout, kConversionCompactionInterval - since);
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

void ReleaseConversionMemory() {
    conversionMemoryReleased = true;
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

bool PrepareWindowsRowFonts(WindowsFontData &data, int firstRow, int rowCount) {
    const auto rows = static_cast<std::size_t>(rowCount);
    data.singleFont = 0;
    data.rowFonts = static_cast<HFONT *>(std::calloc(rows, sizeof(HFONT)));
    data.rowLooked = static_cast<std::uint8_t *>(std::calloc(rows, 1));
    if (data.rowFonts == nullptr || data.rowLooked == nullptr) {
        std::free(data.rowFonts);
        std::free(data.rowLooked);
        data.rowFonts = nullptr;
        data.rowLooked = nullptr;
        return false;
    }
    data.rowCount = rowCount;
    data.firstRow = firstRow;
    return true;
}

HFONT WindowsRowFont(const WindowsFontData &data, int row) {
    const int index = row - data.firstRow;
    if (data.rowFonts == nullptr || index < 0 || index >= data.rowCount) {
        return nullptr;
    }
    if (data.rowLooked != nullptr && data.rowLooked[index] == 0 && data.fileName != nullptr) {
        data.rowLooked[index] = 1;
        // The file's faces are "<module>_<row>", one FONT resource per row.
        const std::string face = TemporaryFontModuleName(data.fileName) + "_" + std::to_string(row);
        LOGFONTA logFont{};
        if (FindWindowsFontByFace(face.c_str(), logFont)) {
            data.rowFonts[index] = CreateFontIndirectA(&logFont);
        }
    }
    return data.rowFonts[index];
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
    std::free(data->rowLooked);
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
