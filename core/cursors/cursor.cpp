#include "core/cursors/cursor.h"

#include <cstddef>
#include <new>

#include "core/screen.h"
#include "os/alloc.h"

namespace {

// A cursor with a private image: one block, the cursor record then its image.
struct CursorWithBits {
    CursorRecord cursor;
    CursorBits bits;
};

void FreeBitmaps(CursorBits *bits) {
    ServerFree(bits->source);
    ServerFree(bits->mask);
    bits->source = nullptr;
    bits->mask = nullptr;
}

// Undoes the realization on the screens before `upTo`, last first.
void UnrealizeOn(CursorRecord *cursor, int upTo) {
    for (int i = upTo - 1; i >= 0; --i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        if (screen != nullptr && screen->UnrealizeCursor != nullptr) {
            (void)screen->UnrealizeCursor(screen, cursor);
        }
    }
}

} // namespace

// The glyph-share list's part of releasing an image (glyph_cursor.cpp).
void ReleaseSharedCursorBits(CursorBits *bits);

// A new cursor's one reference and its colours.
void SetNewCursorColours(CursorRecord *cursor, unsigned foreRed, unsigned foreGreen,
                         unsigned foreBlue, unsigned backRed, unsigned backGreen,
                         unsigned backBlue) {
    cursor->refcnt = 1;
    cursor->foreRed = static_cast<std::uint16_t>(foreRed);
    cursor->foreGreen = static_cast<std::uint16_t>(foreGreen);
    cursor->foreBlue = static_cast<std::uint16_t>(foreBlue);
    cursor->backRed = static_cast<std::uint16_t>(backRed);
    cursor->backGreen = static_cast<std::uint16_t>(backGreen);
    cursor->backBlue = static_cast<std::uint16_t>(backBlue);
}

bool RealizeCursorOnScreens(CursorRecord *cursor) {
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        if (screen->RealizeCursor != nullptr && !screen->RealizeCursor(screen, cursor)) {
            UnrealizeOn(cursor, i);
            return false;
        }
    }
    return true;
}

// Drops one use of the image: the bitmaps go with the last one; a shared image also leaves the
// glyph-share list. A private image's record goes with its cursor's block.
void ReleaseCursorBits(CursorBits *bits) {
    if (--bits->refcnt > 0) {
        return;
    }
    FreeBitmaps(bits);
    if (bits->refcnt == 0) {
        ReleaseSharedCursorBits(bits);
    }
}

CursorRecord *AllocCursor(std::uint8_t *source, std::uint8_t *mask, const CursorMetrics *metrics,
                          unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                          unsigned backRed, unsigned backGreen, unsigned backBlue) {
    auto *block = static_cast<CursorWithBits *>(ServerAllocZeroed(sizeof(CursorWithBits)));
    if (block == nullptr) {
        ServerFree(source);
        ServerFree(mask);
        return nullptr;
    }
    CursorBits *bits = &block->bits;
    bits->source = source;
    bits->mask = mask;
    bits->width = metrics->width;
    bits->height = metrics->height;
    bits->xhot = metrics->xhot;
    bits->yhot = metrics->yhot;
    bits->refcnt = -1;
    CursorRecord *cursor = &block->cursor;
    cursor->bits = bits;
    SetNewCursorColours(cursor, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
    if (!RealizeCursorOnScreens(cursor)) {
        ReleaseCursorBits(bits);
        ServerFree(block);
        return nullptr;
    }
    return cursor;
}

int FreeCursor(void *value, XID) {
    auto *cursor = static_cast<CursorRecord *>(value);
    if (--cursor->refcnt > 0) {
        return 0;
    }
    UnrealizeOn(cursor, ScreenInfo.numScreens);
    // A private image is the second half of the cursor's block; a shared one is freed with the
    // last cursor that uses it, and otherwise stays with the share list.
    ReleaseCursorBits(cursor->bits);
    ServerFree(cursor);
    return 0;
}

void HoldCursor(CursorRecord *cursor) {
    if (cursor != nullptr) {
        ++cursor->refcnt;
    }
}

void ReleaseCursor(CursorRecord *cursor) {
    if (cursor != nullptr) {
        (void)FreeCursor(cursor, 0);
    }
}
