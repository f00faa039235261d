// Cursors made from font glyphs. A glyph becomes a cursor bitmap by drawing it into a scratch
// bitmap through the GC operations and reading the pixels back; cursors made from the same
// source and mask glyphs of one font share that image, kept in a list that holds the font open.
#include <cstdint>
#include <cstring>

#include "core/cursors/cursor.h"
#include "core/drawable.h"
#include "core/fonts/font.h"
#include "core/fonts/font_management.h"
#include "core/fonts/font_path.h"
#include "core/gc/gc.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window_internal.h"
#include "fonts/font_library.h"
#include "os/alloc.h"

// The image-release, first-use and realization halves kept in cursor.cpp.
void ReleaseCursorBits(CursorBits *bits);
void SetNewCursorColours(CursorRecord *cursor, unsigned foreRed, unsigned foreGreen,
                         unsigned foreBlue, unsigned backRed, unsigned backGreen,
                         unsigned backBlue);
bool RealizeCursorOnScreens(CursorRecord *cursor);

namespace {

struct GlyphCursorShare {
    FontRecord *font; // holds one reference while the entry lives
    std::uint16_t sourceChar;
    std::uint16_t maskChar;
    CursorBits *bits;
    GlyphCursorShare *next;
};

GlyphCursorShare *glyphCursorShares = nullptr;

// A cursor with a private image: one block, the cursor record then its image.
struct CursorWithBits {
    CursorRecord cursor;
    CursorBits bits;
};

// Larger glyphs cannot be drawn into a pixmap or shown as a cursor.
constexpr long kMaxCursorSide = 32767;

std::uint8_t *AllocBitmap(const CursorMetrics &metrics, bool ones) {
    const long bytes = CursorBitmapBytes(metrics.width, metrics.height);
    auto *bits = static_cast<std::uint8_t *>(ServerAllocZeroed(bytes > 0 ? bytes : 1));
    if (bits != nullptr && ones && bytes > 0) {
        std::memset(bits, 0xFF, static_cast<std::size_t>(bytes));
    }
    return bits;
}

} // namespace

bool GlyphToCursorMetrics(const FontRecord *font, unsigned glyph, CursorMetrics *metrics) {
    const FontInfo &info = font->info;
    const unsigned row = (glyph >> 8) & 0xFF;
    const unsigned column = glyph & 0xFF;
    std::uint8_t characters[2] = {static_cast<std::uint8_t>(row),
                                  static_cast<std::uint8_t>(column)};
    GlyphEncoding encoding = GlyphEncoding::TwoD16Bit;
    if (info.lastRow == 0) {
        if (glyph < info.firstCol || glyph > info.lastCol) {
            return false;
        }
        encoding = GlyphEncoding::Linear16Bit;
    } else if (row < info.firstRow || row > info.lastRow || column < info.firstCol ||
               column > info.lastCol) {
        return false;
    }
    if (font->libraryFont == nullptr) {
        return false;
    }
    unsigned long count = 0;
    const CharMetrics *found = nullptr;
    if (GetFontGlyphMetrics(font, 1, characters, encoding, &count, &found) !=
            FontStatusSuccessful ||
        count != 1 || found == nullptr) {
        return false;
    }
    const long leftBearing = found->leftSideBearing;
    const long rightBearing = found->rightSideBearing;
    const long ascent = found->ascent;
    const long descent = found->descent;
    long width = rightBearing - leftBearing;
    long height = ascent + descent;
    long xhot = 0;
    long yhot = 0;
    if (leftBearing > 0) {
        width += leftBearing;
    } else {
        xhot = -leftBearing;
        if (rightBearing < 0) {
            width -= rightBearing;
        }
    }
    if (ascent < 0) {
        height -= ascent;
    } else {
        yhot = ascent;
        if (descent < 0) {
            height -= descent;
        }
    }
    // Metrics a font file can carry but no bitmap can hold are refused like a missing glyph.
    if (width < 0 || height < 0 || width > kMaxCursorSide || height > kMaxCursorSide ||
        xhot > kMaxCursorSide || yhot > kMaxCursorSide) {
        return false;
    }
    *metrics = CursorMetrics{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                             static_cast<std::uint16_t>(xhot), static_cast<std::uint16_t>(yhot)};
    return true;
}

int GlyphToCursorBits(FontRecord *font, unsigned glyph, const CursorMetrics *metrics,
                      std::uint8_t **result) {
    *result = nullptr;
    std::uint8_t *bits = AllocBitmap(*metrics, false);
    if (bits == nullptr) {
        return BadAlloc;
    }
    if (metrics->width == 0 || metrics->height == 0) {
        *result = bits;
        return Success;
    }
    ScreenRec *screen = ScreenInfo.screens[0];
    PixmapRecord *pixmap = screen->CreatePixmap != nullptr
                               ? screen->CreatePixmap(screen, metrics->width, metrics->height, 1)
                               : nullptr;
    GCRecord *gc = GetScratchGC(1, screen);
    if (pixmap == nullptr || gc == nullptr) {
        if (pixmap != nullptr) {
            (void)screen->DestroyPixmap(pixmap);
        }
        if (gc != nullptr) {
            FreeScratchGC(gc);
        }
        ServerFree(bits);
        return BadAlloc;
    }
    DrawableHeader *drawable = PixmapDrawable(pixmap);
    ChangeGCVal values[3];
    values[0].val = GXcopy;
    values[1].val = 0;
    values[2].ptr = font;
    int status = ChangeGCWithPointers(gc, GCFunction | GCForeground | GCFont, values, 1);
    if (status == Success) {
        ValidateGC(drawable, gc);
        xRectangle all{0, 0, metrics->width, metrics->height};
        gc->ops->PolyFillRectangle(drawable, gc, 1, &all);
        values[0].val = 1;
        status = ChangeGCWithPointers(gc, GCForeground, values, 1);
    }
    if (status == Success) {
        ValidateGC(drawable, gc);
        // The character in the protocol's two-byte form: high byte first in memory.
        const std::uint8_t character[2] = {static_cast<std::uint8_t>((glyph >> 8) & 0xFF),
                                           static_cast<std::uint8_t>(glyph & 0xFF)};
        std::uint16_t aligned = 0;
        std::memcpy(&aligned, character, 2);
        (void)gc->ops->PolyText16(drawable, gc, metrics->xhot, metrics->yhot, 1, &aligned);
        if (screen->GetImage != nullptr) {
            constexpr unsigned kXYPixmap = 1;
            screen->GetImage(drawable, 0, 0, metrics->width, metrics->height, kXYPixmap, 1, bits);
        }
    }
    FreeScratchGC(gc);
    (void)screen->DestroyPixmap(pixmap);
    if (status != Success) {
        // Only a reference the GC could not take fails here: a lack of memory.
        ServerFree(bits);
        return BadAlloc;
    }
    *result = bits;
    return Success;
}

void ReleaseSharedCursorBits(CursorBits *bits) {
    for (GlyphCursorShare **at = &glyphCursorShares; *at != nullptr; at = &(*at)->next) {
        GlyphCursorShare *share = *at;
        if (share->bits == bits) {
            *at = share->next;
            (void)CloseFont(share->font, 0);
            ServerFree(share);
            break;
        }
    }
    ServerFree(bits);
}

int GlyphCursorShareCount() {
    int count = 0;
    for (const GlyphCursorShare *share = glyphCursorShares; share != nullptr;
         share = share->next) {
        ++count;
    }
    return count;
}

int AllocGlyphCursor(XID sourceFontId, unsigned sourceChar, XID maskFontId, unsigned maskChar,
                     unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                     unsigned backGreen, unsigned backBlue, CursorRecord **result,
                     ClientPtr client) {
    *result = nullptr;
    auto *sourceFont = static_cast<FontRecord *>(LookupIDByType(sourceFontId, RT_FONT));
    if (sourceFont == nullptr) {
        client->errorValue = sourceFontId;
        return BadFont;
    }
    FontRecord *maskFont = nullptr;
    if (maskFontId != 0) {
        maskFont = static_cast<FontRecord *>(LookupIDByType(maskFontId, RT_FONT));
        if (maskFont == nullptr) {
            client->errorValue = maskFontId;
            return BadFont;
        }
    }
    const auto source16 = static_cast<std::uint16_t>(sourceChar);
    const auto mask16 = static_cast<std::uint16_t>(maskChar);

    CursorRecord *cursor = nullptr;
    CursorBits *bits = nullptr;
    void *block = nullptr;
    if (maskFont == sourceFont) {
        for (GlyphCursorShare *share = glyphCursorShares; share != nullptr;
             share = share->next) {
            if (share->font == sourceFont && share->sourceChar == source16 &&
                share->maskChar == mask16) {
                bits = share->bits;
                break;
            }
        }
    }
    if (bits != nullptr) {
        cursor = static_cast<CursorRecord *>(ServerAllocZeroed(sizeof(CursorRecord)));
        if (cursor == nullptr) {
            return BadAlloc;
        }
        ++bits->refcnt;
        block = cursor;
    } else {
        CursorMetrics metrics{};
        if (!GlyphToCursorMetrics(sourceFont, sourceChar, &metrics)) {
            client->errorValue = sourceChar;
            return BadValue;
        }
        std::uint8_t *maskBits = nullptr;
        if (maskFont == nullptr) {
            maskBits = AllocBitmap(metrics, true);
            if (maskBits == nullptr) {
                return BadAlloc;
            }
        } else {
            if (!GlyphToCursorMetrics(maskFont, maskChar, &metrics)) {
                client->errorValue = maskChar;
                return BadValue;
            }
            const int status = GlyphToCursorBits(maskFont, maskChar, &metrics, &maskBits);
            if (status != Success) {
                return status;
            }
        }
        std::uint8_t *sourceBits = nullptr;
        const int status = GlyphToCursorBits(sourceFont, sourceChar, &metrics, &sourceBits);
        if (status != Success) {
            ServerFree(maskBits);
            return status;
        }
        if (maskFont != sourceFont) {
            auto *both = static_cast<CursorWithBits *>(ServerAllocZeroed(sizeof(CursorWithBits)));
            if (both == nullptr) {
                ServerFree(sourceBits);
                ServerFree(maskBits);
                return BadAlloc;
            }
            cursor = &both->cursor;
            bits = &both->bits;
            bits->refcnt = -1;
            block = both;
        } else {
            cursor = static_cast<CursorRecord *>(ServerAllocZeroed(sizeof(CursorRecord)));
            bits = static_cast<CursorBits *>(ServerAllocZeroed(sizeof(CursorBits)));
            auto *share =
                static_cast<GlyphCursorShare *>(ServerAllocZeroed(sizeof(GlyphCursorShare)));
            if (cursor == nullptr || bits == nullptr || share == nullptr) {
                ServerFree(cursor);
                ServerFree(bits);
                ServerFree(share);
                ServerFree(sourceBits);
                ServerFree(maskBits);
                return BadAlloc;
            }
            bits->refcnt = 1;
            share->font = sourceFont;
            ++sourceFont->refcnt;
            share->sourceChar = source16;
            share->maskChar = mask16;
            share->bits = bits;
            share->next = glyphCursorShares;
            glyphCursorShares = share;
            block = cursor;
        }
        bits->source = sourceBits;
        bits->mask = maskBits;
        bits->width = metrics.width;
        bits->height = metrics.height;
        bits->xhot = metrics.xhot;
        bits->yhot = metrics.yhot;
    }
    cursor->bits = bits;
    SetNewCursorColours(cursor, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
    if (!RealizeCursorOnScreens(cursor)) {
        ReleaseCursorBits(bits);
        ServerFree(block);
        return BadAlloc;
    }
    *result = cursor;
    return Success;
}

CursorRecord *CreateRootCursor(const char *fontName, unsigned glyph) {
    const XID fontId = FakeClientID(0);
    if (OpenFont(serverClient, fontId, 31, static_cast<unsigned>(std::strlen(fontName)),
                 fontName) != Success) {
        return nullptr;
    }
    if (LookupIDByType(fontId, RT_FONT) == nullptr) {
        return nullptr;
    }
    CursorRecord *cursor = nullptr;
    if (AllocGlyphCursor(fontId, glyph, fontId, glyph + 1, 0, 0, 0, 65535, 65535, 65535,
                         &cursor, serverClient) != Success) {
        return nullptr;
    }
    if (!AddResource(FakeClientID(0), RT_CURSOR, cursor)) {
        return nullptr;
    }
    return cursor;
}
