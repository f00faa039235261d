// Reading converted Windows font files back as X fonts.
#include "fonts/converted_font_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <windows.h>

#include "core/fonts/font_services.h"
#include "fonts/font_glyphs.h"
#include "fonts/temporary_font_file.h"
#include "fonts/windows_font_data.h"
#include "fonts/windows_system_fonts.h"

namespace {

struct ConvertedFont {
    FontRec rec{};
    std::vector<CharInfoRec> glyphs; // one per code, row-major
    std::vector<xCharInfo> ink;      // one per code when the font has ink metrics
    std::vector<char> present;
    std::vector<FontPropRec> props;
    std::vector<char> isString;
    std::vector<char> blankImage; // every glyph's image: GDI draws the font
    long defaultIndex = -1;
};

ConvertedFont *Owner(FontRec *font) {
    return reinterpret_cast<ConvertedFont *>(font);
}

// The index of a code's glyph, its default glyph's, or -1.
long GlyphIndex(const ConvertedFont *font, unsigned row, unsigned column) {
    const FontInfoRec &info = font->rec.info;
    if (row >= info.firstRow && row <= info.lastRow && column >= info.firstCol &&
        column <= info.lastCol) {
        const long columns = info.lastCol - info.firstCol + 1;
        const long index = static_cast<long>(row - info.firstRow) * columns +
                           static_cast<long>(column - info.firstCol);
        if (font->present[static_cast<std::size_t>(index)] != 0) {
            return index;
        }
    }
    return font->defaultIndex;
}

int GetGlyphs(FontPtr pFont, unsigned long count, unsigned char *chars, FontEncoding encoding,
              unsigned long *glyphCount, CharInfoPtr *glyphs) {
    ConvertedFont *font = Owner(pFont);
    return CollectGlyphs(count, chars, encoding, glyphCount, glyphs,
                         [font](unsigned row, unsigned column) -> CharInfoRec * {
                             const long index = GlyphIndex(font, row, column);
                             return index >= 0 ? &font->glyphs[static_cast<std::size_t>(index)]
                                               : nullptr;
                         });
}

int GetMetrics(FontPtr pFont, unsigned long count, unsigned char *chars, FontEncoding encoding,
               unsigned long *glyphCount, xCharInfo **metrics) {
    ConvertedFont *font = Owner(pFont);
    auto **glyphs = reinterpret_cast<CharInfoPtr *>(metrics);
    const int status = GetGlyphs(pFont, count, chars, encoding, glyphCount, glyphs);
    if (pFont->info.inkMetrics) {
        for (unsigned long i = 0; i < *glyphCount; ++i) {
            metrics[i] = &font->ink[static_cast<std::size_t>(glyphs[i] - font->glyphs.data())];
        }
    }
    return status;
}

void UnloadFont(FontPtr font) {
    UnloadConvertedFont(font);
}

void UnloadGlyphs(FontPtr) {
}

bool Empty(const xCharInfo &m) {
    return m.leftSideBearing == 0 && m.rightSideBearing == 0 && m.characterWidth == 0 &&
           m.ascent == 0 && m.descent == 0;
}

long AtomOf(const std::string &text) {
    return static_cast<long>(
        FontMakeAtom(text.c_str(), static_cast<unsigned>(text.size()), true));
}

void MakeProperties(const Snf2Font &file, std::vector<FontPropRec> &props,
                    std::vector<char> &isString) {
    for (const Snf2Property &property : file.properties) {
        props.push_back({AtomOf(property.name),
                         property.isString ? AtomOf(property.text) : property.value});
        isString.push_back(property.isString ? 1 : 0);
    }
}

HFONT RowFont(const std::string &module, int row) {
    const std::string face = module + "_" + std::to_string(row);
    LOGFONTA logFont{};
    if (!FindWindowsFontByFace(face.c_str(), logFont)) {
        return nullptr;
    }
    return CreateFontIndirectA(&logFont);
}

// Registers the file and makes its GDI fonts. Successful or a font status; on failure the
// file is unregistered again.
int MakeWindowsSide(const char *path, const FontInfoRec &info, WindowsFontData *&out) {
    out = nullptr;
    auto *data = new (std::nothrow) WindowsFontData{};
    const std::size_t length = std::strlen(path);
    auto *fileName = static_cast<char *>(std::malloc(length + 1));
    if (data == nullptr || fileName == nullptr) {
        delete data;
        std::free(fileName);
        return AllocError;
    }
    std::memcpy(fileName, path, length + 1);
    if (AddFontResourceA(path) == 0) {
        delete data;
        std::free(fileName);
        return BadFontName;
    }
    SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    data->fileName = fileName; // from here on FreeWindowsFontData unregisters the file
    const std::string module = TemporaryFontModuleName(path);
    if (info.firstRow == info.lastRow) {
        data->singleFont = 1;
        data->font = RowFont(module, info.firstRow);
        if (data->font == nullptr) {
            FreeWindowsFontData(data);
            return BadFontFormat;
        }
    } else if (!PrepareWindowsRowFonts(*data, info.firstRow, info.lastRow - info.firstRow + 1)) {
        FreeWindowsFontData(data);
        return AllocError;
    }
    out = data;
    return Successful;
}

} // namespace

int ReadConvertedFont(const char *path, FontRec **out) {
    *out = nullptr;
    Snf2Font file;
    int status = ReadSnf2Resource(path, file);
    if (status != Successful) {
        return status;
    }
    const FontInfoRec &stored = file.info;
    if (stored.firstRow > stored.lastRow || stored.firstCol > stored.lastCol ||
        file.metrics.size() != static_cast<std::size_t>(stored.lastRow - stored.firstRow + 1) *
                                   static_cast<std::size_t>(stored.lastCol - stored.firstCol + 1) ||
        (stored.inkMetrics && file.inkMetrics.size() != file.metrics.size())) {
        return BadFontFormat;
    }
    auto *font = new (std::nothrow) ConvertedFont{};
    if (font == nullptr) {
        return AllocError;
    }
    FontRec &rec = font->rec;
    rec.info = file.info;
    rec.info.cachable = 1;
    const FontInfoRec &info = rec.info;
    const std::size_t codes = file.metrics.size();
    font->glyphs.resize(codes);
    font->present.resize(codes);
    int widest = 0;
    int tallest = 0;
    for (std::size_t i = 0; i < codes; ++i) {
        font->glyphs[i].metrics = file.metrics[i];
        font->present[i] = Empty(file.metrics[i]) ? 0 : 1;
        widest = std::max(widest, file.metrics[i].rightSideBearing -
                                      file.metrics[i].leftSideBearing);
        tallest = std::max(tallest, file.metrics[i].ascent + file.metrics[i].descent);
    }
    if (info.inkMetrics) {
        font->ink = file.inkMetrics;
    }
    const long columns = info.lastCol - info.firstCol + 1;
    const unsigned defaultRow = info.defaultCh >> 8;
    const unsigned defaultColumn = info.defaultCh & 0xFF;
    if (defaultRow >= info.firstRow && defaultRow <= info.lastRow &&
        defaultColumn >= info.firstCol && defaultColumn <= info.lastCol) {
        const long index = static_cast<long>(defaultRow - info.firstRow) * columns +
                           static_cast<long>(defaultColumn - info.firstCol);
        if (font->present[static_cast<std::size_t>(index)] != 0) {
            font->defaultIndex = index;
        }
    }
    // Glyph images are never drawn from; a blank one keeps any reader in bounds.
    font->blankImage.assign(
        std::max<std::size_t>(1, static_cast<std::size_t>((widest + 7) / 8) *
                                     static_cast<std::size_t>(std::max(0, tallest))),
        0);
    for (CharInfoRec &glyph : font->glyphs) {
        glyph.bits = font->blankImage.data();
    }
    MakeProperties(file, font->props, font->isString);
    SetGdiDrawnFontRecord(rec, font->props, font->isString,
                          {GetGlyphs, GetMetrics, UnloadFont, UnloadGlyphs});
    WindowsFontData *data = nullptr;
    status = MakeWindowsSide(path, rec.info, data);
    if (status != Successful) {
        delete font;
        return status;
    }
    if (!SetWindowsFontData(reinterpret_cast<LibraryFont *>(&rec), data)) {
        FreeWindowsFontData(data);
        std::free(rec.devPrivates);
        delete font;
        return AllocError;
    }
    *out = &rec;
    return Successful;
}

int ReadConvertedFontInfo(const char *path, FontInfoRec *info) {
    Snf2Font file;
    const int status = ReadSnf2Resource(path, file);
    if (status != Successful) {
        return status;
    }
    std::vector<FontPropRec> props;
    std::vector<char> isString;
    MakeProperties(file, props, isString);
    *info = file.info;
    info->cachable = 1;
    return CopyFontInfoProperties(props, isString, info);
}

bool IsReadConvertedFont(const FontRec *font) {
    return font != nullptr && font->unload_font == UnloadFont;
}

void UnloadConvertedFont(FontRec *font) {
    if (font == nullptr) {
        return;
    }
    ReleaseWindowsFontData(reinterpret_cast<LibraryFont *>(font));
    std::free(font->devPrivates);
    delete Owner(font);
}
