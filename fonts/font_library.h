// The font library seen from the core: its initialisation with the server's client functions,
// the core font records made over the library's fonts, metrics and extents, the information
// records of font listings, the name lists and the pattern cache. The only place that includes
// the library's headers is fonts/ (their XID, Atom and Mask differ from the server's).
#pragma once

#include <cstdint>

#include "core/fonts/font.h"

struct FontPatternCache;

// The glyph format every font is opened with: bytes and bits most significant first, minimal
// image rectangle, rows padded to 8 bits in 8-bit units, all five format aspects given.
[[nodiscard]] std::uint32_t FontGlyphFormat();
[[nodiscard]] std::uint32_t FontGlyphFormatMask();

// The core record of a library font: the one already made for it, or a new one (refcnt 0,
// fpe from the library font) with its information copied. Null when out of memory.
[[nodiscard]] FontRecord *WrapLibraryFont(LibraryFont *font);
// Forgets the core record of its library font and frees it (the library font is left alone).
void FreeFontRecord(FontRecord *font);
// The element a library font names as its own (may be null).
[[nodiscard]] FontPathElement *LibraryFontElement(LibraryFont *font);
void SetLibraryFontElement(LibraryFont *font, FontPathElement *element);

// The metrics of count characters (encoded as given); metrics receives one pointer per glyph
// found (nothing for missing ones), glyphCount how many. Returns a font status.
[[nodiscard]] int GetFontMetrics(const FontRecord *font, unsigned long count,
                                 const std::uint8_t *characters, GlyphEncoding encoding,
                                 unsigned long *glyphCount, const CharMetrics **metrics);

// As GetFontMetrics, but the metrics of the glyph bitmaps themselves (the library's glyph
// query), never the tighter ink boxes: what a glyph drawn at an origin covers.
[[nodiscard]] int GetFontGlyphMetrics(const FontRecord *font, unsigned long count,
                                      const std::uint8_t *characters, GlyphEncoding encoding,
                                      unsigned long *glyphCount, const CharMetrics **metrics);

// QueryTextExtents over count two-byte characters (row, column). False when out of memory.
[[nodiscard]] bool QueryFontTextExtents(const FontRecord *font, unsigned long count,
                                        const std::uint8_t *characters, TextExtents *extents);

// A zeroed information record for ListFontsWithInfo, its copy into the core's form and the
// release of the property arrays an element put into it.
[[nodiscard]] LibraryFontInfo *AllocLibraryFontInfo();
void FreeLibraryFontInfo(LibraryFontInfo *info);
void FreeLibraryFontInfoProperties(LibraryFontInfo *info);
void CopyLibraryFontInfo(const LibraryFontInfo *from, FontInfo *to);

[[nodiscard]] FontNameList *MakeFontNameList(unsigned size);
void FreeFontNameList(FontNameList *names);
[[nodiscard]] bool AddFontNameListName(FontNameList *names, const char *name, int length);

[[nodiscard]] FontPatternCache *CreatePatternCache();
void DestroyPatternCache(FontPatternCache *cache);
void EmptyPatternCache(FontPatternCache *cache);
void AddPatternCacheFont(FontPatternCache *cache, const char *pattern, int length,
                      LibraryFont *font);
[[nodiscard]] LibraryFont *FindPatternCacheFont(FontPatternCache *cache, const char *pattern,
                                                 int length);
void RemovePatternCacheFont(FontPatternCache *cache, LibraryFont *font);
