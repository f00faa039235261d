// The temporary Windows font file: a 16-bit New Executable module without code that Windows
// loads with AddFontResourceA. It holds a FONTDIR resource, one raster FONT resource (FNT 2.0 or
// 3.0) per encoding row of an X font, and an "SNF2" resource with the complete X font
// information, from which the server rebuilds the X font when it reads the file back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fonts/font_struct.h"

// The X font a file is written from. Glyph images are rows padded to whole bytes, most
// significant bit leftmost, cut to the ink box (right bearing minus left bearing wide, ascent
// plus descent high).
struct TemporaryFontSource {
    FontInfoRec *info = nullptr; // the no-overlap flag is recomputed in place
    // One entry per code, row-major over rows firstRow..lastRow and columns firstCol..lastCol;
    // null where the font has no glyph.
    std::span<const CharInfoRec *const> glyphs;
    // The ink metrics per code (same order), used when info->inkMetrics is set.
    std::span<const xCharInfo> inkMetrics;
    const CharInfoRec *defaultGlyph = nullptr;
    // The names of property atoms (names and string values); null for an unknown atom.
    const char *(*atomName)(long atom) = nullptr;
};

// The module name of a source name: its last path component, without its last four characters
// when that leaves 0 to 8 of them, else its first 8; in small letters.
std::string TemporaryFontModuleName(const char *sourceName);

// The size of the SNF2 resource without padding.
std::uint64_t Snf2ResourceSize(const TemporaryFontSource &font);

// Builds the whole file for the font. Successful; AllocError when a buffer cannot be had;
// BadFontFormat when the font's ranges or metrics are inconsistent (a code table that does not
// match the ranges, a cell wider than the format can hold) or the file would outgrow the format.
[[nodiscard]] int WriteTemporaryFontFile(const char *sourceName, TemporaryFontSource &font,
                                         std::vector<std::uint8_t> &file);

// The X font information of an SNF2 resource, checked against its own sizes.
struct Snf2Property {
    std::string name;
    bool isString = false;
    std::string text; // string values
    long value = 0;   // integer values
};

struct Snf2Font {
    FontInfoRec info{}; // props and isStringProp left null
    std::vector<xCharInfo> metrics;    // one per code, row-major
    std::vector<xCharInfo> inkMetrics; // empty unless info.inkMetrics
    std::vector<Snf2Property> properties;
};

// Reads the SNF2 resource of a file written by WriteTemporaryFontFile. Successful, BadFontName
// when the file cannot be read, BadFontFormat when the module or the resource is malformed
// (every offset, length, range, count and pool reference is checked), AllocError.
[[nodiscard]] int ReadSnf2Resource(const char *path, Snf2Font &font);
// The same for a file already in memory.
[[nodiscard]] int ParseSnf2Resource(std::span<const std::uint8_t> file, Snf2Font &font);
