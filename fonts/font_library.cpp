// The glue to the font library: its initialisation with the server's client functions (whose
// register_fpe_funcs hands the library's element types to the font path), the core font
// records over the library's fonts, and thin wrappers of the library calls the core makes.
#include "fonts/font_library.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/fonts/font_path.h"
#include "core/fonts/font_services.h"
#include "fonts/element_types.h"
#include "fonts/library_headers.h"

// The core's records must have the library's layout where the library reads them.
static_assert(sizeof(FontPathElement) == sizeof(FontPathElementRec));
static_assert(offsetof(FontPathElement, nameLength) == offsetof(FontPathElementRec, name_length));
static_assert(offsetof(FontPathElement, name) == offsetof(FontPathElementRec, name));
static_assert(offsetof(FontPathElement, type) == offsetof(FontPathElementRec, type));
static_assert(offsetof(FontPathElement, refcount) == offsetof(FontPathElementRec, refcount));
static_assert(offsetof(FontPathElement, devPrivate) == offsetof(FontPathElementRec, elementPrivate));
static_assert(sizeof(FontNameList) == sizeof(FontNamesRec));
static_assert(offsetof(FontNameList, names) == offsetof(FontNamesRec, names));
static_assert(sizeof(CharMetrics) == sizeof(xCharInfo));
static_assert(sizeof(FontPathElementFunctions) == sizeof(xfont2_fpe_funcs_rec));
static_assert(offsetof(FontPathElementFunctions, OpenElementFont) ==
              offsetof(xfont2_fpe_funcs_rec, open_font));
static_assert(offsetof(FontPathElementFunctions, SetPathHook) ==
              offsetof(xfont2_fpe_funcs_rec, set_path_hook));
static_assert(sizeof(FontResolutionValue) == sizeof(FontResolutionRec));
static_assert(sizeof(Mask) == sizeof(unsigned long) && sizeof(XID) == sizeof(unsigned long));

FontPathElement *windowsFontElement = nullptr;

namespace {

FontElementTypeHooks elementTypeHooks{};

FontPtr Lib(LibraryFont *font) {
    return reinterpret_cast<FontPtr>(font);
}
FontPtr Lib(const FontRecord *font) {
    return reinterpret_cast<FontPtr>(font->libraryFont);
}

// The client functions. Clients are the server's ClientRec behind the library's ClientPtr.
int ClientAuthGeneration(ClientPtr) {
    return 0;
}

Bool SignalClient(ClientPtr client) {
    return SignalFontClient(client) ? 1 : 0;
}

void DeleteClientId(Font id) {
    DeleteFontClientId(static_cast<std::uint32_t>(id));
}

void VErrorF(const char *format, va_list args) {
    FontLogV(format, args);
}

FontPtr FindOldFont(FSID id) {
    return Lib(FindFontById(static_cast<std::uint32_t>(id)));
}

FontResolutionPtr ClientResolutions(int *count) {
    // The library only reads the records.
    const FontResolutionValue *list = GetClientResolutionList(count);
    return reinterpret_cast<FontResolutionPtr>(const_cast<FontResolutionValue *>(list));
}

int DefaultPointSize() {
    return GetFontDefaultPointSize();
}

Font NewClientId() {
    return NewFontClientId();
}

std::uint32_t TimeInMillis() {
    return GetFontTimeInMillis();
}

// The font-server element type is not built in this library; nothing waits on it.
int InitFsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr) {
    return Successful;
}

void RemoveFsHandlers(FontPathElementPtr, FontBlockHandlerProcPtr, Bool) {
}

int RegisterType(const xfont2_fpe_funcs_rec *funcs) {
    const auto *type = reinterpret_cast<const FontPathElementFunctions *>(funcs);
    if (elementTypeHooks.WrapLibraryElementType != nullptr) {
        type = elementTypeHooks.WrapLibraryElementType(type);
    }
    return RegisterFontPathElementType(type);
}

void *ServerClient() {
    return GetServerClientForFonts();
}

// No font authorizations are sent.
int SetFontAuthorizations(char **, int *, void *) {
    return 0;
}

int StoreClientFont(FontPtr font, Font id) {
    return StoreFontForClientId(reinterpret_cast<LibraryFont *>(font),
                               static_cast<std::uint32_t>(id));
}

Atom MakeAtomForFont(const char *name, unsigned length, int create) {
    return FontMakeAtom(name, length, create != 0);
}

int ValidAtomForFont(Atom atom) {
    return atom <= 0xffffffffu && FontValidAtom(static_cast<std::uint32_t>(atom)) ? 1 : 0;
}

const char *NameForAtomForFont(Atom atom) {
    if (atom > 0xffffffffu) {
        return nullptr;
    }
    return FontNameForAtom(static_cast<std::uint32_t>(atom));
}

unsigned long ServerGeneration() {
    return GetServerGenerationForFonts();
}

int AddFsFd(int, FontFdHandlerProcPtr, void *) {
    return 0;
}

void RemoveFsFd(int) {
}

void AdjustFsWait(void *, unsigned long) {
}

const xfont2_client_funcs_rec clientFunctions = {
    .version = XFONT2_CLIENT_FUNCS_VERSION,
    .client_auth_generation = ClientAuthGeneration,
    .client_signal = SignalClient,
    .delete_font_client_id = DeleteClientId,
    .verrorf = VErrorF,
    .find_old_font = FindOldFont,
    .get_client_resolutions = ClientResolutions,
    .get_default_point_size = DefaultPointSize,
    .get_new_font_client_id = NewClientId,
    .get_time_in_millis = TimeInMillis,
    .init_fs_handlers = InitFsHandlers,
    .register_fpe_funcs = RegisterType,
    .remove_fs_handlers = RemoveFsHandlers,
    .get_server_client = ServerClient,
    .set_font_authorizations = SetFontAuthorizations,
    .store_font_client_font = StoreClientFont,
    .make_atom = MakeAtomForFont,
    .valid_atom = ValidAtomForFont,
    .name_for_atom = NameForAtomForFont,
    .get_server_generation = ServerGeneration,
    .add_fs_fd = AddFsFd,
    .remove_fs_fd = RemoveFsFd,
    .adjust_fs_wait_for_delay = AdjustFsWait,
};

CharMetrics ToMetrics(const xCharInfo &from) {
    return CharMetrics{from.leftSideBearing, from.rightSideBearing, from.characterWidth,
                       from.ascent,          from.descent,          from.attributes};
}

void CopyInfo(const FontInfoRec &from, FontInfo *to) {
    to->firstCol = from.firstCol;
    to->lastCol = from.lastCol;
    to->firstRow = from.firstRow;
    to->lastRow = from.lastRow;
    to->defaultCh = from.defaultCh;
    to->allExist = from.allExist != 0;
    to->drawDirection = static_cast<std::uint8_t>(from.drawDirection);
    to->cachable = from.cachable != 0;
    to->inkMinBounds = ToMetrics(from.ink_minbounds);
    to->inkMaxBounds = ToMetrics(from.ink_maxbounds);
    to->fontAscent = from.fontAscent;
    to->fontDescent = from.fontDescent;
    to->properties.clear();
    if (from.nprops > 0 && from.props != nullptr) {
        to->properties.reserve(static_cast<std::size_t>(from.nprops));
        for (int i = 0; i < from.nprops; ++i) {
            to->properties.push_back(
                FontProperty{static_cast<std::uint32_t>(from.props[i].name),
                             static_cast<std::uint32_t>(from.props[i].value)});
        }
    }
}

} // namespace

void SetFontElementTypeHooks(const FontElementTypeHooks &hooks) {
    elementTypeHooks = hooks;
}

bool RegisterFontFileFpeFunctions() {
    // The library registers its types (built-ins, font directories, catalogues) through
    // register_fpe_funcs, every time it is initialised.
    if (xfont2_init(&clientFunctions) != Successful) {
        return false;
    }
    if (elementTypeHooks.RegisterOwnElementTypes != nullptr) {
        elementTypeHooks.RegisterOwnElementTypes();
    }
    return true;
}

bool RegisterCheckedFontFileFpeFunctions() {
    // The check (may the client use bitmap fonts?) always allows: the checked operations are
    // the plain ones.
    return RegisterFontFileFpeFunctions();
}

std::uint32_t FontGlyphFormat() {
    return BitmapFormatByteOrderMSB | BitmapFormatBitOrderMSB | BitmapFormatImageRectMin |
           BitmapFormatScanlinePad8 | BitmapFormatScanlineUnit8;
}

std::uint32_t FontGlyphFormatMask() {
    return BitmapFormatMaskByte | BitmapFormatMaskBit | BitmapFormatMaskImageRectangle |
           BitmapFormatMaskScanLinePad | BitmapFormatMaskScanLineUnit;
}

FontRecord *WrapLibraryFont(LibraryFont *libraryFont) {
    FontPtr font = Lib(libraryFont);
    if (font->svrPrivate != nullptr) {
        return static_cast<FontRecord *>(font->svrPrivate);
    }
    auto *record = new (std::nothrow) FontRecord{};
    if (record == nullptr) {
        return nullptr;
    }
    record->libraryFont = libraryFont;
    record->fpe = reinterpret_cast<FontPathElement *>(font->fpe);
    CopyInfo(font->info, &record->info);
    font->svrPrivate = record;
    return record;
}

void FreeFontRecord(FontRecord *record) {
    if (record == nullptr) {
        return;
    }
    FontPtr font = Lib(record);
    if (font != nullptr && font->svrPrivate == record) {
        font->svrPrivate = nullptr;
    }
    delete record;
}

FontPathElement *LibraryFontElement(LibraryFont *font) {
    return reinterpret_cast<FontPathElement *>(Lib(font)->fpe);
}

void SetLibraryFontElement(LibraryFont *font, FontPathElement *element) {
    Lib(font)->fpe = reinterpret_cast<FontPathElementPtr>(element);
}

int GetFontMetrics(const FontRecord *font, unsigned long count, const std::uint8_t *characters,
                   GlyphEncoding encoding, unsigned long *glyphCount,
                   const CharMetrics **metrics) {
    FontPtr library = Lib(font);
    // The library writes one pointer per character into the caller's array.
    return library->get_metrics(library, count, const_cast<unsigned char *>(characters),
                                static_cast<FontEncoding>(encoding), glyphCount,
                                reinterpret_cast<xCharInfo **>(const_cast<CharMetrics **>(metrics)));
}

int GetFontGlyphMetrics(const FontRecord *font, unsigned long count,
                        const std::uint8_t *characters, GlyphEncoding encoding,
                        unsigned long *glyphCount, const CharMetrics **metrics) {
    FontPtr library = Lib(font);
    // The library writes one glyph pointer per character into the caller's array; each glyph
    // record starts with its metrics.
    static_assert(offsetof(CharInfoRec, metrics) == 0);
    auto **glyphs = reinterpret_cast<CharInfoPtr *>(const_cast<CharMetrics **>(metrics));
    const int status = library->get_glyphs(library, count, const_cast<unsigned char *>(characters),
                                           static_cast<FontEncoding>(encoding), glyphCount,
                                           glyphs);
    for (unsigned long i = 0; i < *glyphCount && i < count; ++i) {
        metrics[i] = reinterpret_cast<const CharMetrics *>(&glyphs[i]->metrics);
    }
    return status;
}

bool QueryFontTextExtents(const FontRecord *font, unsigned long count,
                          const std::uint8_t *characters, TextExtents *extents) {
    ExtentInfoRec info{};
    if (!xfont2_query_text_extents(Lib(font), count, const_cast<unsigned char *>(characters),
                                   &info)) {
        return false;
    }
    *extents = TextExtents{info.drawDirection,  info.fontAscent,   info.fontDescent,
                           info.overallAscent,  info.overallDescent, info.overallWidth,
                           info.overallLeft,    info.overallRight};
    return true;
}

LibraryFontInfo *AllocLibraryFontInfo() {
    return reinterpret_cast<LibraryFontInfo *>(std::calloc(1, sizeof(FontInfoRec)));
}

void FreeLibraryFontInfo(LibraryFontInfo *info) {
    std::free(info);
}

void FreeLibraryFontInfoProperties(LibraryFontInfo *info) {
    auto *record = reinterpret_cast<FontInfoRec *>(info);
    std::free(record->props);
    std::free(record->isStringProp);
    record->props = nullptr;
    record->isStringProp = nullptr;
    record->nprops = 0;
}

void CopyLibraryFontInfo(const LibraryFontInfo *from, FontInfo *to) {
    CopyInfo(*reinterpret_cast<const FontInfoRec *>(from), to);
}

FontNameList *MakeFontNameList(unsigned size) {
    return reinterpret_cast<FontNameList *>(xfont2_make_font_names_record(size));
}

void FreeFontNameList(FontNameList *names) {
    if (names != nullptr) {
        xfont2_free_font_names(reinterpret_cast<FontNamesPtr>(names));
    }
}

bool AddFontNameListName(FontNameList *names, const char *name, int length) {
    return xfont2_add_font_names_name(reinterpret_cast<FontNamesPtr>(names),
                                      const_cast<char *>(name), length) == Successful;
}

FontPatternCache *CreatePatternCache() {
    return reinterpret_cast<FontPatternCache *>(xfont2_make_font_pattern_cache());
}

void DestroyPatternCache(FontPatternCache *cache) {
    if (cache != nullptr) {
        xfont2_free_font_pattern_cache(reinterpret_cast<xfont2_pattern_cache_ptr>(cache));
    }
}

void EmptyPatternCache(FontPatternCache *cache) {
    if (cache != nullptr) {
        xfont2_empty_font_pattern_cache(reinterpret_cast<xfont2_pattern_cache_ptr>(cache));
    }
}

void AddPatternCacheFont(FontPatternCache *cache, const char *pattern, int length,
                      LibraryFont *font) {
    if (cache != nullptr) {
        xfont2_cache_font_pattern(reinterpret_cast<xfont2_pattern_cache_ptr>(cache), pattern,
                                  length, Lib(font));
    }
}

LibraryFont *FindPatternCacheFont(FontPatternCache *cache, const char *pattern, int length) {
    if (cache == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<LibraryFont *>(xfont2_find_cached_font_pattern(
        reinterpret_cast<xfont2_pattern_cache_ptr>(cache), pattern, length));
}

void RemovePatternCacheFont(FontPatternCache *cache, LibraryFont *font) {
    if (cache != nullptr) {
        xfont2_remove_cached_font_pattern(reinterpret_cast<xfont2_pattern_cache_ptr>(cache),
                                          Lib(font));
    }
}
