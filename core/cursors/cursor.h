// Cursor resources: an image (source and mask bitmaps, size, hot spot) with a foreground and a
// background colour, realized by the device layer on every screen. Images made from the same
// glyphs of one font are shared between the cursors that use them.
#pragma once

#include <cstdint>

#include "core/client.h"

struct FontRecord;

// Bitmaps are 1 bit per pixel, most significant bit first, rows padded to 32 bits.
struct CursorBits {
    std::uint8_t *source;
    std::uint8_t *mask;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t xhot;
    std::uint16_t yhot;
    // -1: the image belongs to one cursor alone (it sits in the cursor's block); otherwise the
    // number of cursors that share it.
    std::int32_t refcnt;
    void *devPriv[MAXSCREENS];
};

struct CursorRecord {
    CursorBits *bits;
    std::uint16_t foreRed;
    std::uint16_t foreGreen;
    std::uint16_t foreBlue;
    std::uint16_t backRed;
    std::uint16_t backGreen;
    std::uint16_t backBlue;
    std::int32_t refcnt;
    void *devPriv[MAXSCREENS]; // the device layer's per-screen record, null while unrealized
};

struct CursorMetrics {
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t xhot;
    std::uint16_t yhot;
};

// The bytes of a cursor bitmap of that size.
[[nodiscard]] inline long CursorBitmapBytes(unsigned width, unsigned height) {
    return static_cast<long>((width + 31) / 32) * 4 * static_cast<long>(height);
}

// A cursor owning both bitmaps (allocated with ServerAlloc; freed here on failure), realized on
// every screen, with one reference. Null when it cannot be made.
[[nodiscard]] CursorRecord *AllocCursor(std::uint8_t *source, std::uint8_t *mask,
                                        const CursorMetrics *metrics, unsigned foreRed,
                                        unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                                        unsigned backGreen, unsigned backBlue);

// A cursor from the glyphs of fonts (mask font None: an all-ones mask). 0, BadFont, BadValue or
// BadAlloc with the offending value in client->errorValue.
[[nodiscard]] int AllocGlyphCursor(XID sourceFont, unsigned sourceChar, XID maskFont,
                                   unsigned maskChar, unsigned foreRed, unsigned foreGreen,
                                   unsigned foreBlue, unsigned backRed, unsigned backGreen,
                                   unsigned backBlue, CursorRecord **cursor, ClientPtr client);

// The cursor resource's delete function and the way every holder drops its reference.
int FreeCursor(void *value, XID id);

// One more holder (windows, grabs, the sprite). Null is allowed.
void HoldCursor(CursorRecord *cursor);
// FreeCursor of a holder's reference. Null is allowed.
void ReleaseCursor(CursorRecord *cursor);

// The root cursor from the glyph (and glyph + 1 as its mask) of the named font, registered as
// a server resource; null on failure.
[[nodiscard]] CursorRecord *CreateRootCursor(const char *fontName, unsigned glyph);

// The size and hot spot of a cursor drawn from the glyph (a linear index, or row and column in
// the high and low byte for a font with rows); false when the font has no such glyph or its
// metrics do not fit a cursor.
[[nodiscard]] bool GlyphToCursorMetrics(const FontRecord *font, unsigned glyph,
                                        CursorMetrics *metrics);
// The glyph drawn at the hot spot into a new cursor bitmap of that size: 0 or BadAlloc.
[[nodiscard]] int GlyphToCursorBits(FontRecord *font, unsigned glyph,
                                    const CursorMetrics *metrics, std::uint8_t **bits);

// Glyph images shared by cursors (tests).
[[nodiscard]] int GlyphCursorShareCount();
