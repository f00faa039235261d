// FIXME: glyph cursors read their glyphs through the fonts once fonts can be opened; until then
// no font resource exists, so every glyph cursor names a missing font, nothing is shared, and
// the root cursor is the built-in cross below instead of glyph 0 of the cursor font.
#include <cstdint>

#include "core/cursors/cursor.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "os/alloc.h"

void ReleaseSharedCursorBits(CursorBits *bits) {
    ServerFree(bits);
}

int GlyphCursorShareCount() {
    return 0;
}

int AllocGlyphCursor(XID sourceFont, unsigned sourceChar, XID maskFont, unsigned maskChar,
                     unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                     CursorRecord **cursor, ClientPtr client) {
    *cursor = nullptr;
    if (LookupIDByType(sourceFont, RT_FONT) == nullptr) {
        client->errorValue = sourceFont;
        return BadFont;
    }
    if (maskFont != 0 && LookupIDByType(maskFont, RT_FONT) == nullptr) {
        client->errorValue = maskFont;
        return BadFont;
    }
    client->errorValue = maskFont != 0 ? maskChar : sourceChar;
    return BadValue;
}

CursorRecord *CreateRootCursor(const char *, unsigned) {
    // A 16 x 16 cross of two diagonals, hot spot in the middle, with a one-pixel mask
    // border: black on white.
    constexpr int kSize = 16;
    const long bytes = CursorBitmapBytes(kSize, kSize);
    auto *source = static_cast<std::uint8_t *>(ServerAllocZeroed(bytes));
    auto *mask = static_cast<std::uint8_t *>(ServerAllocZeroed(bytes));
    if (source == nullptr || mask == nullptr) {
        ServerFree(source);
        ServerFree(mask);
        return nullptr;
    }
    auto set = [](std::uint8_t *bitmap, int x, int y) {
        if (x >= 0 && x < kSize && y >= 0 && y < kSize) {
            bitmap[y * 4 + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    };
    for (int i = 1; i < kSize - 1; ++i) {
        set(source, i, i);
        set(source, kSize - 1 - i, i);
    }
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int at = y * 4 + x / 8;
            if ((source[at] & (0x80 >> (x % 8))) != 0) {
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        set(mask, x + dx, y + dy);
                    }
                }
            }
        }
    }
    const CursorMetrics metrics{kSize, kSize, kSize / 2, kSize / 2};
    CursorRecord *cursor = AllocCursor(source, mask, &metrics, 0, 0, 0, 65535, 65535, 65535);
    if (cursor == nullptr || !AddResource(FakeClientID(0), RT_CURSOR, cursor)) {
        return nullptr;
    }
    return cursor;
}
