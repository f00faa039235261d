// The text operations' view of an X font.
#include "fonts/text_font.h"

#include "fonts/font_struct.h"

namespace {

CharMetrics Plain(const xCharInfo &m) {
    return {m.leftSideBearing, m.rightSideBearing, m.characterWidth,
            m.ascent,          m.descent,          m.attributes};
}

} // namespace

bool GetTextFontInfo(const FontRecord *font, TextFontInfo *info) {
    if (font == nullptr || font->libraryFont == nullptr) {
        return false;
    }
    const FontInfoRec &from = reinterpret_cast<const FontRec *>(font->libraryFont)->info;
    *info = TextFontInfo{from.firstCol,         from.lastCol,          from.firstRow,
                         from.lastRow,          from.defaultCh,        from.noOverlap != 0,
                         Plain(from.maxbounds), Plain(from.minbounds), from.fontAscent,
                         from.fontDescent};
    return true;
}

const CharMetrics *TextGlyphMetrics(const FontRecord *font, int row, int column) {
    if (font == nullptr || font->libraryFont == nullptr) {
        return nullptr;
    }
    auto *library = reinterpret_cast<FontRec *>(font->libraryFont);
    unsigned char code[2] = {static_cast<unsigned char>(row), static_cast<unsigned char>(column)};
    unsigned long count = 0;
    xCharInfo *metrics = nullptr;
    if (library->get_metrics(library, 1, code, TwoD16Bit, &count, &metrics) != Successful ||
        count != 1 || metrics == nullptr) {
        return nullptr;
    }
    static_assert(sizeof(CharMetrics) == sizeof(xCharInfo));
    return reinterpret_cast<const CharMetrics *>(metrics);
}

bool TextStringMetrics(const FontRecord *font, int count, const std::uint8_t *characters,
                       const CharMetrics **metrics) {
    if (font == nullptr || font->libraryFont == nullptr || count <= 0) {
        return false;
    }
    auto *library = reinterpret_cast<FontRec *>(font->libraryFont);
    unsigned long got = 0;
    auto **out = reinterpret_cast<xCharInfo **>(const_cast<CharMetrics **>(metrics));
    if (library->get_metrics(library, static_cast<unsigned long>(count),
                             const_cast<unsigned char *>(characters), TwoD16Bit, &got,
                             out) != Successful ||
        got != static_cast<unsigned long>(count)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (metrics[i] == nullptr) {
            return false;
        }
    }
    return true;
}
