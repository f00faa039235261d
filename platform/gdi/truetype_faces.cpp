// TrueType system faces rasterised monochrome through FreeType.
#include "platform/gdi/truetype_faces.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <strings.h>
#include <tuple>

#include <sys/stat.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace platform {

namespace {

struct FamilyFiles {
    const char *face;
    BYTE family;
    bool fixedPitch;
    const char *files[4]; // regular, bold, italic, bold italic
};

constexpr FamilyFiles kFamilies[] = {
    {"DejaVu Sans",
     FF_SWISS, false,
     {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
      "DejaVuSans-BoldOblique.ttf"}},
    {"DejaVu Sans Mono",
     FF_MODERN, true,
     {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
      "DejaVuSansMono-BoldOblique.ttf"}},
    {"DejaVu Serif",
     FF_ROMAN, false,
     {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
      "DejaVuSerif-BoldItalic.ttf"}},
};

// Unicode of the codes 0x80 to 0x9F in the ANSI code page (0 where it has none).
constexpr unsigned kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr int kFirstChar = 32;
constexpr int kLastChar = 255;
constexpr int kDefaultChar = '?';
constexpr int kDefaultHeight = 16;

std::string FontFolder() {
    const char *setting = std::getenv("TESSELLAN_FONTS_DIR");
    return setting != nullptr && *setting != '\0' ? setting : "/usr/share/fonts/truetype/dejavu";
}

bool FileExists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const FamilyFiles *FilesOf(const TrueTypeFamily &family) {
    for (const FamilyFiles &files : kFamilies) {
        if (family.face == files.face) {
            return &files;
        }
    }
    return nullptr;
}

FT_Library Library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) {
            made = nullptr;
        }
        return made;
    }();
    return library;
}

// Rounds 26.6 fixed point up to whole pixels.
int Ceil26(FT_Pos value) {
    return static_cast<int>((value + 63) >> 6);
}

RasterFontRef Rasterise(const TrueTypeFamily &family, const std::string &path, int height,
                        bool bold, bool italic) {
    FT_Library library = Library();
    FT_Face face = nullptr;
    if (library == nullptr || FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        return nullptr;
    }
    auto font = std::make_shared<RasterFont>();
    font->face = family.face;
    font->trueType = true;
    TEXTMETRICA &tm = font->metrics;
    // A cell height is shared between ascender and descender in the face's proportions.
    int ppem = height < 0 ? -height : height;
    FT_Long span = face->ascender - face->descender;
    if (height > 0 && span > 0) {
        ppem = static_cast<int>(static_cast<std::int64_t>(height) * face->units_per_EM / span);
    }
    ppem = std::clamp(ppem, 1, 2048);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    int ascent = Ceil26(face->size->metrics.ascender);
    int descent = Ceil26(-face->size->metrics.descender);
    if (height > 0 && ascent + descent != height) {
        descent = std::max(0, height - ascent);
        ascent = height - descent;
    }
    tm.tmAscent = ascent;
    tm.tmDescent = descent;
    tm.tmHeight = ascent + descent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - ppem);
    tm.tmWeight = bold ? FW_BOLD : FW_NORMAL;
    tm.tmItalic = italic ? 1 : 0;
    tm.tmFirstChar = kFirstChar;
    tm.tmLastChar = kLastChar;
    tm.tmDefaultChar = kDefaultChar;
    tm.tmBreakChar = ' ';
    tm.tmCharSet = ANSI_CHARSET;
    tm.tmPitchAndFamily = static_cast<BYTE>(family.family | TMPF_VECTOR | TMPF_TRUETYPE |
                                            (family.fixedPitch ? 0 : TMPF_FIXED_PITCH));
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;

    font->glyphs.resize(kLastChar - kFirstChar + 1);
    int widest = 0;
    for (int code = kFirstChar; code <= kLastChar; ++code) {
        RasterGlyph &glyph = font->glyphs[static_cast<std::size_t>(code - kFirstChar)];
        unsigned unicode = code >= 0x80 && code < 0xA0 ? kAnsiHigh[code - 0x80] : code;
        FT_UInt index = unicode == 0 ? 0 : FT_Get_Char_Index(face, unicode);
        if (index == 0 && code != kDefaultChar) {
            index = FT_Get_Char_Index(face, kDefaultChar);
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            continue;
        }
        FT_GlyphSlot slot = face->glyph;
        glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        const FT_Bitmap &bitmap = slot->bitmap;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO && bitmap.width > 0 && bitmap.rows > 0) {
            glyph.inkLeft = slot->bitmap_left;
            glyph.inkTop = ascent - slot->bitmap_top;
            glyph.inkWidth = static_cast<int>(bitmap.width);
            glyph.inkHeight = static_cast<int>(bitmap.rows);
            glyph.ink.resize(static_cast<std::size_t>(glyph.inkWidth) * glyph.inkHeight);
            for (int y = 0; y < glyph.inkHeight; ++y) {
                const unsigned char *row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) *
                                                               bitmap.pitch;
                for (int x = 0; x < glyph.inkWidth; ++x) {
                    glyph.ink[static_cast<std::size_t>(y) * glyph.inkWidth + x] =
                        static_cast<std::uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
                }
            }
            BuildInkRows(glyph);
        }
        widest = std::max(widest, glyph.advance);
    }
    FT_Done_Face(face);
    tm.tmMaxCharWidth = widest;
    const RasterGlyph *x = font->Glyph('x');
    tm.tmAveCharWidth = x != nullptr ? x->advance : widest;
    return font;
}

} // namespace

const std::vector<TrueTypeFamily> &TrueTypeFamilies() {
    static const std::vector<TrueTypeFamily> families = [] {
        std::vector<TrueTypeFamily> found;
        std::string folder = FontFolder();
        for (const FamilyFiles &files : kFamilies) {
            if (FileExists(folder + "/" + files.files[0])) {
                found.push_back({files.face, files.family, files.fixedPitch});
            }
        }
        return found;
    }();
    return families;
}

const TrueTypeFamily *FindTrueTypeFamily(const char *face) {
    for (const TrueTypeFamily &family : TrueTypeFamilies()) {
        if (strcasecmp(family.face.c_str(), face) == 0) {
            return &family;
        }
    }
    return nullptr;
}

RasterFontRef RealizeTrueType(const TrueTypeFamily &family, const LOGFONTA &request) {
    const FamilyFiles *files = FilesOf(family);
    if (files == nullptr) {
        return nullptr;
    }
    int height = request.lfHeight != 0 ? request.lfHeight : kDefaultHeight;
    bool bold = request.lfWeight >= 600;
    bool italic = request.lfItalic != 0;
    // Rasterised fonts are kept: the server asks for the same few sizes again and again.
    static std::map<std::tuple<std::string, int, bool, bool>, RasterFontRef> cache;
    auto key = std::make_tuple(family.face, height, bold, italic);
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    std::string folder = FontFolder();
    int variant = (bold ? 1 : 0) + (italic ? 2 : 0);
    std::string path = folder + "/" + files->files[variant];
    if (!FileExists(path)) {
        path = folder + "/" + files->files[bold ? 1 : 0];
        if (!FileExists(path)) {
            path = folder + "/" + files->files[0];
        }
    }
    RasterFontRef font = Rasterise(family, path, height, bold, italic);
    if (font != nullptr) {
        cache.emplace(key, font);
    }
    return font;
}

} // namespace platform
