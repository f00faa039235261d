// Windows system fonts as X fonts.
#include "fonts/windows_system_fonts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/fonts/font.h"
#include "core/fonts/font_services.h"
#include "fonts/font_glyphs.h"
#include "fonts/font_library.h"
#include "fonts/windows_font_data.h"
#include "fonts/xlfd.h"

namespace {

constexpr char kElementName[] = "(Windows Font)";

unsigned char LowerLatin1(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return static_cast<unsigned char>(c + 0x20);
    }
    return c;
}

std::string Lowered(const char *text, std::size_t length) {
    std::string out(text, length);
    for (char &c : out) {
        c = static_cast<char>(LowerLatin1(static_cast<unsigned char>(c)));
    }
    return out;
}

// The server's own converted fonts: faces "x<digits>_<digits>".
bool IsConvertedFace(const char *face) {
    if (face[0] != 'x' || !std::isdigit(static_cast<unsigned char>(face[1]))) {
        return false;
    }
    const char *p = face + 1;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
    }
    if (*p++ != '_' || !std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return *p == '\0';
}

struct WindowsFont {
    FontRec rec{};
    std::vector<CharInfoRec> glyphs;
    std::vector<FontPropRec> props;
    std::vector<char> isString;
    std::vector<char> blankImage; // every glyph's image: the fonts have none of their own
};

WindowsFont *Owner(FontRec *font) {
    return reinterpret_cast<WindowsFont *>(font);
}

// The glyph of a code, or the default character's, or null.
CharInfoRec *GlyphFor(WindowsFont *font, unsigned row, unsigned column) {
    const FontInfoRec &info = font->rec.info;
    if (row == 0 && column >= info.firstCol && column <= info.lastCol) {
        return &font->glyphs[column - info.firstCol];
    }
    unsigned d = info.defaultCh;
    if ((d >> 8) == 0 && (d & 0xFF) >= info.firstCol && (d & 0xFF) <= info.lastCol) {
        return &font->glyphs[(d & 0xFF) - info.firstCol];
    }
    return nullptr;
}

int GetGlyphs(FontPtr pFont, unsigned long count, unsigned char *chars, FontEncoding encoding,
              unsigned long *glyphCount, CharInfoPtr *glyphs) {
    WindowsFont *font = Owner(pFont);
    return CollectGlyphs(count, chars, encoding, glyphCount, glyphs,
                         [font](unsigned row, unsigned column) {
                             return GlyphFor(font, row, column);
                         });
}

int GetMetrics(FontPtr pFont, unsigned long count, unsigned char *chars, FontEncoding encoding,
               unsigned long *glyphCount, xCharInfo **metrics) {
    // CharInfoRec starts with its metrics.
    return GetGlyphs(pFont, count, chars, encoding, glyphCount,
                     reinterpret_cast<CharInfoPtr *>(metrics));
}

void UnloadFont(FontPtr font) {
    UnloadWindowsFont(font);
}

void UnloadGlyphs(FontPtr) {
}

// The fields of a listed name: [1] foundry ... [14] encoding.
std::vector<std::string> NameFields(const std::string &name) {
    std::vector<std::string> fields = DashFields(name);
    fields.resize(15);
    return fields;
}

// What one GDI font says about itself.
struct GdiFontFacts {
    TEXTMETRICA tm{};
    char face[80] = {};
    std::vector<int> widths;
};

bool ReadFacts(HFONT hfont, bool withWidths, GdiFontFacts &facts) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        return false;
    }
    HGDIOBJ previous = SelectObject(dc, hfont);
    bool ok = GetTextMetricsA(dc, &facts.tm) != FALSE;
    GetTextFaceA(dc, 80, facts.face);
    if (ok && withWidths && facts.tm.tmFirstChar <= facts.tm.tmLastChar) {
        facts.widths.assign(static_cast<std::size_t>(facts.tm.tmLastChar - facts.tm.tmFirstChar + 1),
                            0);
        if (!GetCharWidthA(dc, facts.tm.tmFirstChar, facts.tm.tmLastChar, facts.widths.data())) {
            std::fill(facts.widths.begin(), facts.widths.end(), facts.tm.tmMaxCharWidth);
        }
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    return ok;
}

// Info fields from the text metrics (not the bounds or properties).
void FillInfo(const TEXTMETRICA &tm, FontInfoRec &info) {
    info.firstCol = tm.tmFirstChar;
    info.lastCol = std::max(tm.tmFirstChar, tm.tmLastChar);
    info.firstRow = 0;
    info.lastRow = 0;
    info.defaultCh = tm.tmDefaultChar;
    bool fixed = (tm.tmPitchAndFamily & 1) == 0;
    info.noOverlap = 1;
    info.terminalFont = fixed;
    info.constantMetrics = fixed;
    info.constantWidth = fixed;
    info.inkInside = 1;
    info.inkMetrics = 0;
    info.allExist = 1;
    info.drawDirection = 0; // left to right
    info.cachable = 1;
    info.anamorphic = 0;
    info.fontAscent = static_cast<short>(tm.tmAscent);
    info.fontDescent = static_cast<short>(tm.tmDescent);
}

// The fifteen properties, from the name of the font actually created.
bool MakeProperties(const TEXTMETRICA &tm, char *face, std::vector<FontPropRec> &props,
                    std::vector<char> &isString) {
    std::string name;
    if (!XlfdFromTextMetrics(tm, face, name)) {
        return false;
    }
    std::vector<std::string> f = NameFields(name);
    auto atom = [](const std::string &text) {
        return static_cast<long>(
            FontMakeAtom(text.c_str(), static_cast<unsigned>(text.size()), true));
    };
    struct Entry {
        const char *name;
        bool text;
        std::string value;
    } entries[] = {
        {"FONT", true, name},
        {"FOUNDRY", true, f[1]},
        {"FAMILY_NAME", true, f[2]},
        {"WEIGHT_NAME", true, f[3]},
        {"WEIGHT", false, std::to_string(tm.tmWeight)},
        {"SLANT", true, f[4]},
        {"SETWIDTH_NAME", true, f[5]},
        {"ADD_STYLE_NAME", true, f[6]},
        {"PIXEL_SIZE", false, f[7]},
        {"POINT_SIZE", false, f[8]},
        {"RESOLUTION", false, f[10]},
        {"SPACING", true, f[11]},
        {"AVERAGE_WIDTH", false, f[12]},
        {"CHARSET_REGISTRY", true, f[13]},
        {"CHARSET_ENCODING", true, f[14]},
    };
    props.clear();
    isString.clear();
    for (const Entry &e : entries) {
        long value = e.text ? atom(e.value) : std::strtol(e.value.c_str(), nullptr, 10);
        props.push_back({atom(e.name), value});
        isString.push_back(e.text ? 1 : 0);
    }
    return true;
}

// ---- the element type ----

struct ElementNames {
    std::vector<std::string> names;
};

struct ListState {
    std::vector<std::string> matches;
    std::size_t next = 0;
};

int NameCheck(const char *name) {
    return std::strcmp(name, kElementName) == 0 ? 1 : 0;
}

int InitElement(FontPathElement *element) {
    std::vector<std::string> names = ListWindowsFonts();
    if (names.empty()) {
        return FontStatusBadFontPath;
    }
    auto *state = new (std::nothrow) ElementNames{std::move(names)};
    if (state == nullptr) {
        return FontStatusBadFontPath;
    }
    std::sort(state->names.begin(), state->names.end());
    element->devPrivate = state;
    return FontStatusSuccessful;
}

int FreeElement(FontPathElement *element) {
    delete static_cast<ElementNames *>(element->devPrivate);
    element->devPrivate = nullptr;
    return FontStatusSuccessful;
}

int ResetElement(FontPathElement *) {
    return FontStatusSuccessful;
}

int OpenElementFont(void *, FontPathElement *element, unsigned long, const char *name,
                    int nameLength, std::uint32_t, std::uint32_t, unsigned long,
                    LibraryFont **font, char **, LibraryFont *) {
    if (nameLength <= 0 || nameLength >= 1024) {
        return nameLength <= 0 ? FontStatusBadFontName : FontStatusAllocError;
    }
    std::string lowered = Lowered(name, static_cast<std::size_t>(nameLength));
    FontRec *opened = nullptr;
    int status = ReadWindowsFont(lowered.c_str(), &opened);
    if (status != Successful) {
        return status;
    }
    opened->fpe = reinterpret_cast<FontPathElementPtr>(element);
    *font = reinterpret_cast<LibraryFont *>(opened);
    return FontStatusSuccessful;
}

void CloseElementFont(FontPathElement *, LibraryFont *font) {
    UnloadWindowsFont(reinterpret_cast<FontRec *>(font));
}

std::vector<std::string> Matches(FontPathElement *element, const char *pattern, int length,
                                 int maximum) {
    std::vector<std::string> found;
    auto *state = static_cast<ElementNames *>(element->devPrivate);
    if (state == nullptr) {
        return found;
    }
    for (const std::string &name : state->names) {
        if (static_cast<int>(found.size()) >= maximum) {
            break;
        }
        if (MatchFontPattern(pattern, length, name.c_str())) {
            found.push_back(name);
        }
    }
    return found;
}

int ListElementFonts(void *, FontPathElement *element, const char *pattern, int length,
                     int maximum, FontNameList *names) {
    for (const std::string &name : Matches(element, pattern, length, maximum)) {
        if (!AddFontNameListName(names, name.c_str(), static_cast<int>(name.size()))) {
            return FontStatusAllocError;
        }
    }
    return FontStatusSuccessful;
}

int StartList(void *, FontPathElement *element, const char *pattern, int length, int maximum,
              void **privateData) {
    auto *state = new (std::nothrow) ListState{Matches(element, pattern, length, maximum), 0};
    if (state == nullptr) {
        return FontStatusAllocError;
    }
    *privateData = state;
    return FontStatusSuccessful;
}

int ListNextFontWithInfo(void *, FontPathElement *, char **name, int *nameLength,
                         LibraryFontInfo **info, int *remaining, void *privateData) {
    auto *state = static_cast<ListState *>(privateData);
    while (state->next < state->matches.size()) {
        const std::string &candidate = state->matches[state->next++];
        auto *record = reinterpret_cast<FontInfoRec *>(*info);
        if (ReadWindowsFontInfo(candidate.c_str(), record) != Successful) {
            continue;
        }
        *name = const_cast<char *>(candidate.c_str());
        *nameLength = static_cast<int>(candidate.size());
        *remaining = static_cast<int>(state->matches.size() - state->next);
        return FontStatusSuccessful;
    }
    delete state;
    return FontStatusBadFontName;
}

int ListNextFontOrAlias(void *, FontPathElement *, char **name, int *nameLength, char **target,
                        int *targetLength, void *privateData) {
    auto *state = static_cast<ListState *>(privateData);
    if (state->next < state->matches.size()) {
        const std::string &candidate = state->matches[state->next++];
        *name = const_cast<char *>(candidate.c_str());
        *nameLength = static_cast<int>(candidate.size());
        *target = nullptr;
        *targetLength = 0;
        return FontStatusSuccessful;
    }
    delete state;
    return FontStatusBadFontName;
}

const FontPathElementFunctions windowsFontElementType = {
    .version = 1,
    .NameCheck = NameCheck,
    .InitElement = InitElement,
    .FreeElement = FreeElement,
    .ResetElement = ResetElement,
    .OpenElementFont = OpenElementFont,
    .CloseElementFont = CloseElementFont,
    .ListElementFonts = ListElementFonts,
    .StartListFontsWithInfo = StartList,
    .ListNextFontWithInfo = ListNextFontWithInfo,
    .WakeupElement = nullptr,
    .ClientDied = nullptr,
    .LoadGlyphs = nullptr,
    .StartListFontsAndAliases = StartList,
    .ListNextFontOrAlias = ListNextFontOrAlias,
    .SetPathHook = nullptr,
};

} // namespace

std::vector<std::string> ListWindowsFonts() {
    struct Collected {
        std::vector<std::string> names;
    } collected;
    auto each = [](const LOGFONTA *lf, const TEXTMETRICA *tm, DWORD type, LPARAM data) -> int {
        auto *out = reinterpret_cast<Collected *>(data);
        if ((type & RASTER_FONTTYPE) != 0 && IsConvertedFace(lf->lfFaceName)) {
            return 1;
        }
        TEXTMETRICA metrics = *tm;
        if ((type & RASTER_FONTTYPE) == 0) {
            metrics.tmHeight = 0;
            metrics.tmAveCharWidth = 0;
        }
        char face[LF_FACESIZE + 1] = {};
        std::strncpy(face, lf->lfFaceName, LF_FACESIZE);
        std::string name;
        if (XlfdFromTextMetrics(metrics, face, name)) {
            out->names.push_back(Lowered(name.c_str(), name.size()));
        }
        return 1;
    };
    EnumFontsA(nullptr, nullptr, each, reinterpret_cast<LPARAM>(&collected));
    return std::move(collected.names);
}

bool FindWindowsFontByFace(const char *face, LOGFONTA &logFont) {
    struct Search {
        std::string face;
        bool found = false;
        LOGFONTA logFont{};
    } search{Lowered(face, std::strlen(face))};
    auto each = [](const LOGFONTA *lf, const TEXTMETRICA *, DWORD, LPARAM data) -> int {
        auto *s = reinterpret_cast<Search *>(data);
        if (Lowered(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE)) != s->face) {
            return 1;
        }
        s->logFont = *lf;
        s->found = true;
        return 0;
    };
    EnumFontsA(nullptr, face, each, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
        logFont = search.logFont;
    }
    return search.found;
}

int ReadWindowsFont(const char *name, FontRec **out) {
    *out = nullptr;
    LOGFONTA lf;
    if (!XlfdToLogFont(name, lf)) {
        return BadFontName;
    }
    HFONT hfont = CreateFontIndirectA(&lf);
    if (hfont == nullptr) {
        return AllocError;
    }
    GdiFontFacts facts;
    auto *font = new (std::nothrow) WindowsFont{};
    auto *data = new (std::nothrow) WindowsFontData{};
    if (font == nullptr || data == nullptr || !ReadFacts(hfont, true, facts)) {
        delete font;
        delete data;
        DeleteObject(hfont);
        return AllocError;
    }
    data->singleFont = 1;
    data->font = hfont;
    FontRec &rec = font->rec;
    FillInfo(facts.tm, rec.info);
    font->glyphs.resize(facts.widths.size());
    xCharInfo maxb = {0, 0, 0, 0, 0, 0};
    xCharInfo minb = {9999, 9999, 9999, 9999, 9999, 0};
    int widest = 0;
    for (std::size_t i = 0; i < facts.widths.size(); ++i) {
        short width = static_cast<short>(std::clamp(facts.widths[i], 0, 32767));
        xCharInfo &m = font->glyphs[i].metrics;
        m = {0, width, width, rec.info.fontAscent, rec.info.fontDescent, 0};
        maxb = {std::max(maxb.leftSideBearing, m.leftSideBearing),
                std::max(maxb.rightSideBearing, m.rightSideBearing),
                std::max(maxb.characterWidth, m.characterWidth), std::max(maxb.ascent, m.ascent),
                std::max(maxb.descent, m.descent), 0};
        minb = {std::min(minb.leftSideBearing, m.leftSideBearing),
                std::min(minb.rightSideBearing, m.rightSideBearing),
                std::min(minb.characterWidth, m.characterWidth), std::min(minb.ascent, m.ascent),
                std::min(minb.descent, m.descent), 0};
        widest = std::max<int>(widest, width);
    }
    rec.info.maxbounds = maxb;
    rec.info.minbounds = minb;
    rec.info.ink_maxbounds = maxb;
    rec.info.ink_minbounds = minb;
    // Glyph images are never drawn from (GDI draws); a blank one keeps any reader in bounds.
    std::size_t imageBytes = static_cast<std::size_t>((widest + 7) / 8) *
                             static_cast<std::size_t>(std::max(0, rec.info.fontAscent + rec.info.fontDescent));
    font->blankImage.assign(std::max<std::size_t>(imageBytes, 1), 0);
    for (CharInfoRec &glyph : font->glyphs) {
        glyph.bits = font->blankImage.data();
    }
    if (!MakeProperties(facts.tm, facts.face, font->props, font->isString)) {
        delete font;
        delete data;
        DeleteObject(hfont);
        return AllocError;
    }
    SetGdiDrawnFontRecord(rec, font->props, font->isString,
                          {GetGlyphs, GetMetrics, UnloadFont, UnloadGlyphs});
    if (!SetWindowsFontData(reinterpret_cast<LibraryFont *>(&rec), data)) {
        delete font;
        FreeWindowsFontData(data);
        return AllocError;
    }
    *out = &rec;
    return Successful;
}

int ReadWindowsFontInfo(const char *name, FontInfoRec *info) {
    LOGFONTA lf;
    if (!XlfdToLogFont(name, lf)) {
        return BadFontName;
    }
    HFONT hfont = CreateFontIndirectA(&lf);
    if (hfont == nullptr) {
        return BadFontName;
    }
    GdiFontFacts facts;
    bool ok = ReadFacts(hfont, false, facts);
    DeleteObject(hfont);
    if (!ok) {
        return BadFontName;
    }
    *info = FontInfoRec{};
    FillInfo(facts.tm, *info);
    // Bounds from the text metrics: every character is as high as the font, at most as wide as
    // its widest.
    short widest = static_cast<short>(std::clamp<LONG>(facts.tm.tmMaxCharWidth, 0, 32767));
    info->maxbounds = {0, widest, widest, info->fontAscent, info->fontDescent, 0};
    info->minbounds = {0, 0, 0, info->fontAscent, info->fontDescent, 0};
    info->ink_maxbounds = info->maxbounds;
    info->ink_minbounds = info->minbounds;
    std::vector<FontPropRec> props;
    std::vector<char> isString;
    if (!MakeProperties(facts.tm, facts.face, props, isString)) {
        return AllocError;
    }
    return CopyFontInfoProperties(props, isString, info);
}

void SetGdiDrawnFontRecord(FontRec &rec, std::vector<FontPropRec> &props,
                           std::vector<char> &isString, const FontRecordFunctions &functions) {
    rec.info.props = props.data();
    rec.info.isStringProp = isString.data();
    rec.info.nprops = static_cast<int>(props.size());
    rec.refcnt = 0;
    rec.bit = 1; // most significant bit and byte first
    rec.byte = 1;
    rec.glyph = 1;
    rec.scan = 1;
    rec.get_glyphs = functions.getGlyphs;
    rec.get_metrics = functions.getMetrics;
    rec.unload_font = functions.unloadFont;
    rec.unload_glyphs = functions.unloadGlyphs;
    rec.maxPrivate = -1;
    rec.devPrivates = nullptr;
}

int CopyFontInfoProperties(const std::vector<FontPropRec> &props,
                           const std::vector<char> &isString, FontInfoRec *info) {
    // One entry at least: an empty list still has its (freeable) arrays.
    const std::size_t count = std::max<std::size_t>(props.size(), 1);
    info->props = static_cast<FontPropRec *>(std::malloc(count * sizeof(FontPropRec)));
    info->isStringProp = static_cast<char *>(std::malloc(count));
    if (info->props == nullptr || info->isStringProp == nullptr) {
        std::free(info->props);
        std::free(info->isStringProp);
        info->props = nullptr;
        info->isStringProp = nullptr;
        info->nprops = 0;
        return AllocError;
    }
    if (!props.empty()) {
        std::memcpy(info->props, props.data(), props.size() * sizeof(FontPropRec));
        std::memcpy(info->isStringProp, isString.data(), isString.size());
    }
    info->nprops = static_cast<int>(props.size());
    return Successful;
}

void UnloadWindowsFont(FontRec *font) {
    if (font == nullptr) {
        return;
    }
    ReleaseWindowsFontData(reinterpret_cast<LibraryFont *>(font));
    std::free(font->devPrivates);
    delete Owner(font);
}

bool MatchFontPattern(const char *pattern, int patternLength, const char *name) {
    // Iterative wildcard match with one backtrack point: linear in practice, never recursive.
    int p = 0;
    std::size_t n = 0;
    int starP = -1;
    std::size_t starN = 0;
    std::size_t nameLength = std::strlen(name);
    while (n < nameLength) {
        if (p < patternLength && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < patternLength &&
                   (pattern[p] == '?' ||
                    LowerLatin1(static_cast<unsigned char>(pattern[p])) ==
                        LowerLatin1(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern[p] == '*') {
        ++p;
    }
    return p == patternLength;
}

const FontPathElementFunctions *WindowsFontElementType() {
    return &windowsFontElementType;
}
