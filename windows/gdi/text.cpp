// Text through ExtTextOut.
//
// The glyphs of a string are collected from the X font first: a character the font lacks
// (outside its range, or with all-zero metrics) is drawn as the font's default character, and
// only when that is missing too is it dropped, advance and all. A string that GDI text can
// express (a full plane mask; for PolyText also GXcopy and a solid fill) is drawn straight into
// the drawable: ImageText's background is the X rectangle of font ascent plus descent, filled
// before the glyphs, which are drawn transparent so that no glyph cell erases a neighbour's
// ink. Anything else is drawn into a depth-1 mask as wide as the ink and pushed with the GC's
// fill.
#include "windows/gdi/text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <vector>

#include <windows.h>

#include "core/drawable.h"
#include "core/fonts/font.h"
#include "core/gc/gc.h"
#include "fonts/text_font.h"
#include "fonts/windows_font_data.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"
#include "windows/host/winmain.h"

namespace {

struct Glyph {
    std::uint8_t row;
    std::uint8_t column;
    const CharMetrics *metrics;

    // Left unset: a string's storage grows to the request's length and is written at once, and
    // clearing it first costs a pass over every line of text.
    Glyph() {} // NOLINT(modernize-use-equals-default)
    Glyph(std::uint8_t r, std::uint8_t c, const CharMetrics *m) : row(r), column(c), metrics(m) {}
};

struct GlyphString {
    std::vector<Glyph> glyphs;
    long width = 0; // sum of the advances
};

// The GC's font as the text code sees it: its record and the information read from it.
struct TextFont {
    const FontRecord *record;
    TextFontInfo info;
};

bool FontOf(const GCRecord *gc, TextFont &font) {
    font.record = gc->font;
    return GetTextFontInfo(gc->font, &font.info);
}

// The metrics of the font's default character (null when it has none).
const CharMetrics *DefaultMetrics(const TextFont &font) {
    return TextGlyphMetrics(font.record, font.info.defaultCh >> 8, font.info.defaultCh & 0xFF);
}

// A character the font lacks: none at all, or one whose metrics are all zero.
bool Nonexistent(const CharMetrics *m) {
    return m == nullptr || (m->leftSideBearing == 0 && m->rightSideBearing == 0 &&
                            m->characterWidth == 0 && m->ascent == 0 && m->descent == 0);
}

// What a character drawn with the font shows: its glyph's metrics (null for none) and the
// character whose glyph that is. A character the font lacks is drawn as the default character,
// with its advance; without a default character it draws nothing and does not advance.
ByteGlyph Resolve(const TextFont &font, const CharMetrics *defaultMetrics, std::uint8_t row,
                  std::uint8_t column, const CharMetrics *m) {
    const TextFontInfo &info = font.info;
    if (Nonexistent(m) || (m == defaultMetrics && ((row << 8) | column) != info.defaultCh)) {
        if (Nonexistent(defaultMetrics)) {
            return {nullptr, row, column};
        }
        m = defaultMetrics;
        row = static_cast<std::uint8_t>(info.defaultCh >> 8);
        column = static_cast<std::uint8_t>(info.defaultCh & 0xFF);
    }
    if (m->leftSideBearing == 0 && m->rightSideBearing == 0 && m->characterWidth == 0) {
        return {nullptr, row, column};
    }
    return {m, row, column};
}

// The font's table of single-byte characters, made at its first use; null when it cannot be
// had.
const ByteGlyph *ByteGlyphs(const TextFont &font, WindowsFontData *data) {
    if (data == nullptr) {
        return nullptr;
    }
    if (data->byteGlyphs != nullptr) {
        return data->byteGlyphs;
    }
    const CharMetrics *defaultMetrics = DefaultMetrics(font);
    auto *table = new (std::nothrow) ByteGlyph[256];
    if (table == nullptr) {
        return nullptr;
    }
    std::array<std::uint8_t, 512> pairs;
    std::array<const CharMetrics *, 256> found;
    for (int c = 0; c < 256; ++c) {
        pairs[2 * c] = 0;
        pairs[2 * c + 1] = static_cast<std::uint8_t>(c);
    }
    const bool together = TextStringMetrics(font.record, 256, pairs.data(), found.data());
    for (int c = 0; c < 256; ++c) {
        const auto column = static_cast<std::uint8_t>(c);
        const CharMetrics *m = together ? found[static_cast<std::size_t>(c)]
                                        : TextGlyphMetrics(font.record, 0, column);
        table[c] = Resolve(font, defaultMetrics, 0, column, m);
    }
    data->byteGlyphs = table;
    return table;
}

// The glyphs of count characters (two bytes each when twoByte: row, column). Characters the
// font has no glyph for take the default character's, when the font has one.
// string is emptied first; its storage is kept from one request to the next.
void CollectGlyphs(const TextFont &font, WindowsFontData *data, const std::uint8_t *chars,
                   int count, bool twoByte, GlyphString &string) {
    string.glyphs.clear();
    string.width = 0;
    // Single-byte text reads its characters from row 0: in a font without that row every one
    // of them is the default character.
    if (!twoByte) {
        if (const ByteGlyph *table = ByteGlyphs(font, data)) {
            string.glyphs.resize(static_cast<std::size_t>(count));
            Glyph *out = string.glyphs.data();
            long width = 0;
            for (int i = 0; i < count; ++i) {
                const ByteGlyph &g = table[chars[i]];
                *out = {g.row, g.column, g.metrics};
                width += g.metrics != nullptr ? g.metrics->characterWidth : 0;
                out += g.metrics != nullptr ? 1 : 0;
            }
            string.glyphs.resize(static_cast<std::size_t>(out - string.glyphs.data()));
            string.width = width;
            return;
        }
    }
    const CharMetrics *defaultMetrics = DefaultMetrics(font);
    string.glyphs.reserve(static_cast<std::size_t>(count));
    // The metrics come from the font a piece at a time (one library call for a whole string
    // of a request), and one character at a time when a piece has characters the font lacks.
    constexpr int kPiece = 256;
    std::array<std::uint8_t, 2 * kPiece> pairs;
    std::array<const CharMetrics *, kPiece> found;
    for (int start = 0; start < count; start += kPiece) {
        const int n = std::min(kPiece, count - start);
        const std::uint8_t *codes = chars + 2 * static_cast<std::size_t>(start);
        if (!twoByte) {
            for (int i = 0; i < n; ++i) {
                pairs[2 * i] = 0;
                pairs[2 * i + 1] = chars[start + i];
            }
            codes = pairs.data();
        }
        const bool together = TextStringMetrics(font.record, n, codes, found.data());
        for (int i = 0; i < n; ++i) {
            std::uint8_t row = codes[2 * i];
            std::uint8_t column = codes[2 * i + 1];
            const CharMetrics *m = together ? found[static_cast<std::size_t>(i)]
                                            : TextGlyphMetrics(font.record, row, column);
            const ByteGlyph g = Resolve(font, defaultMetrics, row, column, m);
            if (g.metrics == nullptr) {
                continue;
            }
            string.glyphs.push_back({g.row, g.column, g.metrics});
            string.width += g.metrics->characterWidth;
        }
    }
}

HFONT RowFont(const WindowsFontData &data, int row) {
    return data.singleFont != 0 ? data.font : WindowsRowFont(data, row);
}

// Draws the glyphs with their pen starting at (penX, baseline) in DC coordinates, transparent
// in the DC's text colour.
void DrawGlyphs(HDC dc, const TextFont &font, const WindowsFontData &data,
                const GlyphString &string, int penX, int baseline) {
    const TextFontInfo &info = font.info;
    int top = baseline - info.maxBounds.ascent;
    bool noOverlap = info.noOverlap;
    SetBkModeCached(dc, TRANSPARENT);
    const std::vector<Glyph> &glyphs = string.glyphs;
    if (data.singleFont != 0 && info.minBounds.characterWidth >= 0) {
        if (SelectObjectCached(dc, data.font) == nullptr) {
            return;
        }
        // Kept from one call to the next: a line of text allocates nothing.
        thread_local std::vector<char> codeStore;
        thread_local std::vector<INT> spacingStore;
        const std::size_t n = glyphs.size();
        codeStore.resize(n);
        // Filled through local pointers: a store through a char pointer could change anything,
        // and the loops would reload what they read on every character.
        char *const codes = codeStore.data();
        const Glyph *const from = glyphs.data();
        if (noOverlap) {
            for (std::size_t i = 0; i < n; ++i) {
                codes[i] = static_cast<char>(from[i].column);
            }
            ExtTextOutA(dc, penX, top, 0, nullptr, codes, static_cast<UINT>(n), nullptr);
            return;
        }
        // Each cell is the glyph's ink box, drawn at its left bearing: the spacing array moves
        // from one ink box to the next.
        spacingStore.resize(n);
        INT *const spacing = spacingStore.data();
        const CharMetrics *m = from[0].metrics;
        const int firstBearing = m->leftSideBearing;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const CharMetrics *next = from[i + 1].metrics;
            codes[i] = static_cast<char>(from[i].column);
            spacing[i] = m->characterWidth + next->leftSideBearing - m->leftSideBearing;
            m = next;
        }
        codes[n - 1] = static_cast<char>(from[n - 1].column);
        spacing[n - 1] = m->rightSideBearing - m->leftSideBearing;
        ExtTextOutA(dc, penX + firstBearing, top, 0, nullptr, codes, static_cast<UINT>(n),
                    spacing);
        return;
    }
    // Glyph by glyph: per-row fonts, and fonts with negative advances. A row without a Windows
    // font leaves its glyphs' advances blank.
    int currentRow = -1;
    HFONT current = nullptr;
    long pen = penX;
    for (const Glyph &glyph : glyphs) {
        const CharMetrics &m = *glyph.metrics;
        if (glyph.row != currentRow) {
            currentRow = glyph.row;
            current = RowFont(data, glyph.row);
            if (current != nullptr && SelectObjectCached(dc, current) == nullptr) {
                current = nullptr;
            }
        }
        if (current != nullptr) {
            char code = static_cast<char>(glyph.column);
            long x = noOverlap ? pen : pen + m.leftSideBearing;
            ExtTextOutA(dc, static_cast<int>(std::clamp<long>(x, INT_MIN, INT_MAX)), top, 0,
                        nullptr, &code, 1, nullptr);
        }
        pen += m.characterWidth;
    }
}

// The ink's horizontal extent relative to the start: [left, right).
void InkExtent(const GlyphString &string, long &left, long &right) {
    left = LONG_MAX;
    right = LONG_MIN;
    long pen = 0;
    for (const Glyph &glyph : string.glyphs) {
        left = std::min<long>(left, pen + glyph.metrics->leftSideBearing);
        right = std::max<long>(right, pen + glyph.metrics->rightSideBearing);
        pen += glyph.metrics->characterWidth;
    }
}

void FillImageBackground(DrawableHeader *drawable, GCRecord *gc, const TextFont &font, int x, int y,
                         long width) {
    const TextFontInfo &info = font.info;
    long left = width < 0 ? x + width : x;
    long extent = width < 0 ? -width : width;
    int height = info.fontAscent + info.fontDescent;
    if (extent <= 0 || height <= 0) {
        return;
    }
    xRectangle box = {static_cast<std::int16_t>(std::clamp<long>(left, -32768, 32767)),
                      static_cast<std::int16_t>(std::clamp(y - info.fontAscent, -32768, 32767)),
                      static_cast<std::uint16_t>(std::min<long>(extent, 65535)),
                      static_cast<std::uint16_t>(std::min(height, 65535))};
    std::uint32_t foreground = gc->fgPixel;
    std::uint32_t background = gc->bgPixel;
    (void)ChangeGC(gc, GCForeground, &background);
    ValidateGC(drawable, gc);
    WPolyFillRectangle(drawable, gc, 1, &box);
    (void)ChangeGC(gc, GCForeground, &foreground);
    ValidateGC(drawable, gc);
}

// The general path: the glyphs into a depth-1 mask, pushed with the GC's fill.
void DrawThroughMask(DrawableHeader *drawable, GCRecord *gc, const TextFont &font,
                     const WindowsFontData &data, const GlyphString &string, int x, int y,
                     bool image) {
    if (image) {
        FillImageBackground(drawable, gc, font, x, y, string.width);
    }
    long left = 0;
    long right = 0;
    InkExtent(string, left, right);
    int height = font.info.maxBounds.ascent + font.info.maxBounds.descent;
    if (right <= left || right - left > 32767 || height <= 0) {
        return;
    }
    int width = static_cast<int>(right - left);
    PixmapRecord *mask = WCreatePixmap(gc->screen, width, height, 1);
    if (mask == nullptr) {
        return;
    }
    HBITMAP bitmap = GetPixmapBitmap(mask);
    HDC dc = bitmap != nullptr ? GetPixmapDC(1, bitmap, 2) : nullptr;
    if (dc != nullptr) {
        PatBlt(dc, 0, 0, width, height, BLACKNESS);
        SetTextColorCached(dc, RGB(255, 255, 255));
        DrawGlyphs(dc, font, data, string, static_cast<int>(-left), font.info.maxBounds.ascent);
        ReleasePixmapDC(dc, 1);
        WPushPixels(gc, mask, drawable, width, height, static_cast<int>(x + left),
                    y - font.info.maxBounds.ascent);
    }
    WDestroyPixmap(mask);
}

void DrawGlyphString(DrawableHeader *drawable, GCRecord *gc, const TextFont &font,
                     const GlyphString &string, int x, int y, bool image) {
    // A font without Windows data (one no element converted) draws nothing.
    const WindowsFontData *data = WindowsFontDataOf(font.record);
    if (data == nullptr || string.glyphs.empty()) {
        if (image) {
            FillImageBackground(drawable, gc, font, x, y, string.width);
        }
        return;
    }
    // On Windows NT a depth-1 GC with a client clip draws into a pixmap through the mask: GDI
    // text straight into a monochrome bitmap under a clip region is not relied on there.
    bool ntClippedBitmap = WindowsNTPlatform && gc->depth == 1 && gc->clientClipType != CT_NONE &&
                           drawable->type == DRAWABLE_PIXMAP;
    bool direct = FullPlaneMask(gc) && !ntClippedBitmap &&
                  (image || (gc->alu == GXcopy && gc->fillStyle == FillSolid));
    if (!direct) {
        DrawThroughMask(drawable, gc, font, *data, string, x, y, image);
        return;
    }
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return;
    }
    const TextFontInfo &info = font.info;
    if (image) {
        long left = string.width < 0 ? x + string.width : x;
        long extent = string.width < 0 ? -string.width : string.width;
        RECT box = {static_cast<LONG>(left + target.offsetX), y + target.offsetY - info.fontAscent,
                    static_cast<LONG>(left + extent + target.offsetX),
                    y + target.offsetY + info.fontDescent};
        SetBkColorCached(target.dc, PixelColorRef(gc->bgPixel, gc->depth));
        ExtTextOutA(target.dc, 0, 0, ETO_OPAQUE, &box, "", 0, nullptr);
    }
    SetTextColorCached(target.dc, PixelColorRef(gc->fgPixel, gc->depth));
    DrawGlyphs(target.dc, font, *data, string, x + target.offsetX, y + target.offsetY);
    ReleaseDrawableDC(target);
}

int PolyText(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
             const std::uint8_t *chars, bool twoByte) {
    TextFont font;
    if (count <= 0 || !FontOf(gc, font)) {
        return x;
    }
    thread_local GlyphString string;
    CollectGlyphs(font, WindowsFontDataOf(font.record), chars, count, twoByte, string);
    if (string.glyphs.empty()) {
        return x;
    }
    DrawGlyphString(drawable, gc, font, string, x, y, false);
    return static_cast<int>(std::clamp<long>(x + string.width, INT_MIN, INT_MAX));
}

void ImageText(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
               const std::uint8_t *chars, bool twoByte) {
    TextFont font;
    if (count <= 0 || !FontOf(gc, font)) {
        return;
    }
    thread_local GlyphString string;
    CollectGlyphs(font, WindowsFontDataOf(font.record), chars, count, twoByte, string);
    DrawGlyphString(drawable, gc, font, string, x, y, true);
}

} // namespace

int WPolyText8(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count, const char *chars) {
    return PolyText(drawable, gc, x, y, count, reinterpret_cast<const std::uint8_t *>(chars),
                    false);
}

int WPolyText16(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                const std::uint16_t *chars) {
    return PolyText(drawable, gc, x, y, count, reinterpret_cast<const std::uint8_t *>(chars), true);
}

void WImageText8(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                 const char *chars) {
    ImageText(drawable, gc, x, y, count, reinterpret_cast<const std::uint8_t *>(chars), false);
}

void WImageText16(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                  const std::uint16_t *chars) {
    ImageText(drawable, gc, x, y, count, reinterpret_cast<const std::uint8_t *>(chars), true);
}
