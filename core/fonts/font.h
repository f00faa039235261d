// The font record as the core sees it: one per font the font library opened, with the font
// information the QueryFont and ListFontsWithInfo replies report, the element it came from and
// the library's own font behind it.
//
// This header names no type of the font library's headers (whose XID, Atom and Mask differ from
// the server's), so both the core and the fonts subsystem include it.
#pragma once

#include <cstdint>
#include <vector>

struct FontPathElement;
// The font library's font record (its FontRec) and font information record (its FontInfoRec);
// only the fonts subsystem looks inside them.
struct LibraryFont;
struct LibraryFontInfo;

// One character's metrics, in the protocol's CHARINFO layout.
struct CharMetrics {
    std::int16_t leftSideBearing;
    std::int16_t rightSideBearing;
    std::int16_t characterWidth;
    std::int16_t ascent;
    std::int16_t descent;
    std::uint16_t attributes;
};
static_assert(sizeof(CharMetrics) == 12);

// A font property: an atom and its value.
struct FontProperty {
    std::uint32_t name;
    std::uint32_t value;
};

struct FontInfo {
    std::uint16_t firstCol;
    std::uint16_t lastCol;
    std::uint16_t firstRow;
    std::uint16_t lastRow;
    std::uint16_t defaultCh;
    bool allExist;
    std::uint8_t drawDirection; // 0 left to right, 1 right to left
    bool cachable;
    CharMetrics inkMinBounds;
    CharMetrics inkMaxBounds;
    std::int16_t fontAscent;
    std::int16_t fontDescent;
    std::vector<FontProperty> properties;
};

struct FontRecord {
    int refcnt; // resource ids and GCs; the pattern cache does not count
    FontInfo info;
    FontPathElement *fpe; // the element that opened it (holds one reference while refcnt > 0)
    LibraryFont *libraryFont;
    // The Windows side's own data for the font (its converted Windows font); null until set.
    void *devPrivate;
};

// How the characters handed to the metric and glyph queries are encoded.
enum class GlyphEncoding : int {
    Linear8Bit = 0,
    TwoD8Bit = 1,
    Linear16Bit = 2,
    TwoD16Bit = 3,
};

// The overall extents of a string (QueryTextExtents).
struct TextExtents {
    int drawDirection;
    int fontAscent;
    int fontDescent;
    int overallAscent;
    int overallDescent;
    int overallWidth;
    int overallLeft;
    int overallRight;
};

// The font library's list of names (its FontNamesRec).
struct FontNameList {
    int nnames;
    int size;
    int *length;
    char **names;
};
