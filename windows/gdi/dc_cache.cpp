// The device-context cache.
#include "windows/gdi/dc_cache.h"

#include <cstdint>

#include "os/log.h"
#include "windows/gdi/pixmap.h"
#include "windows/host/winmain.h"

namespace {

constexpr int kEntries = 6;
constexpr int kRetained = 3;
constexpr int kTextValid = 0x01;
constexpr int kBackgroundValid = 0x02;
constexpr int kModeValid = 0x08;

WindowDCSlot slots[2];
bool caching = false;
PixmapDCEntry tables[2][kEntries];
PixmapDCEntry *current = nullptr;
int currentIndex = -1;
HRGN sharedBitmapClipRgn = nullptr;

int TableOf(int depth) {
    return depth == 1 ? 0 : 1;
}

void ForgetSlot(WindowDCSlot &slot) {
    slot = WindowDCSlot{};
}

void ReleaseSlot(WindowDCSlot &slot) {
    if (slot.state != 0 && slot.dc != nullptr) {
        ReleaseDC(slot.window, slot.dc);
    }
    ForgetSlot(slot);
}

WindowDCSlot *SlotInUse(HDC dc) {
    for (WindowDCSlot &slot : slots) {
        if (slot.state == 2 && slot.dc == dc && dc != nullptr) {
            return &slot;
        }
    }
    return nullptr;
}

// The entry of either table with this DC: the current entry first.
PixmapDCEntry *EntryOf(HDC dc) {
    if (dc == nullptr) {
        return nullptr;
    }
    if (current != nullptr && current->dc == dc) {
        return current;
    }
    for (auto &table : tables) {
        for (PixmapDCEntry &entry : table) {
            if (entry.dc == dc) {
                return &entry;
            }
        }
    }
    return nullptr;
}

// Selects the saved bitmap back into the entry's DC and forgets the bitmap.
void TakeBitmapOut(PixmapDCEntry &entry) {
    if (entry.savedBitmap == nullptr) {
        LogPrintf("DC Caching: %s\n", "orig_bitmap==0");
    } else {
        SelectObject(entry.dc, entry.savedBitmap);
    }
    entry.bitmap = nullptr;
    entry.clipRegion = nullptr;
}

// Takes the bitmap out of the retained entry of the table that holds it; true when found.
bool TakeOutOfTable(int table, HBITMAP bitmap) {
    for (int i = 0; i < kRetained; ++i) {
        PixmapDCEntry &entry = tables[table][i];
        if (entry.dc != nullptr && entry.bitmap == bitmap) {
            TakeBitmapOut(entry);
            return true;
        }
    }
    return false;
}

void ApplyClipMode(PixmapDCEntry &entry, int clipMode) {
    if (clipMode == 1 && entry.bitmap != nullptr) {
        if (entry.clipRegion != sharedBitmapClipRgn || sharedBitmapClipRgn == nullptr) {
            BITMAP bm{};
            GetObject(entry.bitmap, sizeof bm, &bm);
            SetRectRgn(sharedBitmapClipRgn, 0, 0, bm.bmWidth, bm.bmHeight);
            SelectClipRgn(entry.dc, sharedBitmapClipRgn);
            entry.clipRegion = sharedBitmapClipRgn;
        }
    } else if (clipMode == 2) {
        entry.clipRegion = nullptr;
        SelectClipRgn(entry.dc, nullptr);
    }
}

void SelectBitmapInto(PixmapDCEntry &entry, HBITMAP bitmap) {
    HGDIOBJ replaced = SelectObject(entry.dc, bitmap);
    if (entry.savedBitmap == nullptr) {
        entry.savedBitmap = static_cast<HBITMAP>(replaced);
    }
    entry.bitmap = bitmap;
    entry.clipRegion = nullptr;
}

HDC OpenPixmapDCEntry(int depth, HBITMAP bitmap, PixmapDCEntry &entry, int clipMode) {
    HDC dc;
    if (depth == 1) {
        dc = CreateCompatibleDC(nullptr);
    } else {
        HWND desktop = GetDesktopWindow();
        HDC screen = GetCachedDC(desktop);
        dc = CreateCompatibleDC(screen);
        ReleaseCachedDC(desktop, screen);
    }
    if (dc == nullptr) {
        entry = PixmapDCEntry{};
        return nullptr;
    }
    entry = PixmapDCEntry{};
    entry.dc = dc;
    entry.state = 2;
    if (bitmap == nullptr) {
        return dc;
    }
    TakeOutOfTable(1 - TableOf(depth), bitmap);
    entry.bitmap = bitmap;
    entry.savedBitmap = static_cast<HBITMAP>(SelectObject(dc, bitmap));
    if (clipMode == 1 || clipMode == 2) {
        ApplyClipMode(entry, clipMode);
    }
    return dc;
}

void DeleteEntryDC(PixmapDCEntry &entry) {
    if (entry.savedBitmap != nullptr) {
        SelectObject(entry.dc, entry.savedBitmap);
    }
    if (entry.savedObject != nullptr) {
        SelectObject(entry.dc, entry.savedObject);
    }
    DeleteDC(entry.dc);
    entry = PixmapDCEntry{};
}

void ReleaseEntry(PixmapDCEntry &entry, int index) {
    if (index < kRetained) {
        entry.state = 1;
    } else {
        DeleteEntryDC(entry);
    }
}

} // namespace

void InitDCCaches() {
    if (sharedBitmapClipRgn == nullptr) {
        sharedBitmapClipRgn = CreateRectRgn(0, 0, 0, 0);
    }
    ReleaseSlot(slots[0]);
    ReleaseSlot(slots[1]);
    caching = true;
}

void CloseDCCaches() {
    ReleaseSlot(slots[0]);
    ReleaseSlot(slots[1]);
    caching = false;
    for (auto &table : tables) {
        for (PixmapDCEntry &entry : table) {
            if (entry.dc != nullptr) {
                DeleteEntryDC(entry);
            }
            entry = PixmapDCEntry{};
        }
    }
    if (sharedBitmapClipRgn != nullptr) {
        DeleteObject(sharedBitmapClipRgn);
        sharedBitmapClipRgn = nullptr;
    }
    current = nullptr;
    currentIndex = -1;
    DiscardSparePixmap();
}

HDC GetCachedDC(HWND window) {
    if (!caching) {
        return GetDC(window);
    }
    for (WindowDCSlot &slot : slots) {
        if (window != nullptr && slot.state != 0 && slot.window == window) {
            slot.state = 2;
            return slot.dc;
        }
    }
    auto take = [&](WindowDCSlot &slot) -> HDC {
        HDC dc = GetDC(window);
        if (dc == nullptr) {
            return nullptr;
        }
        ForgetSlot(slot);
        slot.window = window;
        slot.dc = dc;
        slot.state = 2;
        return dc;
    };
    if (slots[0].state == 0) {
        return take(slots[0]);
    }
    if (slots[1].state == 0) {
        return take(slots[1]);
    }
    if (slots[1].state == 1) {
        ReleaseSlot(slots[1]);
        return take(slots[1]);
    }
    if (slots[0].state == 1) {
        ReleaseSlot(slots[0]);
        return take(slots[0]);
    }
    return GetDC(window);
}

int ReleaseCachedDC(HWND window, HDC dc) {
    for (WindowDCSlot &slot : slots) {
        if (slot.state != 0 && slot.window == window && slot.dc == dc) {
            slot.state = 1;
            return 0;
        }
    }
    return ReleaseDC(window, dc);
}

void ReleaseCachedDCs(int mode) {
    ReleaseSlot(slots[0]);
    ReleaseSlot(slots[1]);
    if (mode == 1) {
        caching = false;
    } else if (mode == 0) {
        caching = true;
    }
}

void ResetAllClipRgns() {
    HDC reset = nullptr;
    for (WindowDCSlot &slot : slots) {
        if (slot.state == 0 || slot.clipRegion == nullptr) {
            continue;
        }
        slot.clipRegion = nullptr;
        if (slot.window == nullptr) {
            LogPrintf("DC Caching: %s\n", "ResetClipRgn hwnd");
        }
        if (slot.dc != reset) {
            SelectClipRgn(slot.dc, nullptr);
            reset = slot.dc;
        }
    }
    ForgetPixmapDCClipRgns();
}

void ResetClipRgn(HWND window, HDC dc) {
    for (WindowDCSlot &slot : slots) {
        if (slot.state != 0 && slot.dc == dc) {
            if (slot.clipRegion == nullptr) {
                return;
            }
            slot.clipRegion = nullptr;
            if (slot.window == nullptr) {
                LogPrintf("DC Caching: %s\n", "ResetClipRgn hwnd");
            }
            SelectClipRgn(dc, nullptr);
            return;
        }
    }
    SelectClipRgn(dc, nullptr);
}

void SelectClipRgnCached(HDC dc, HRGN region) {
    if (WindowDCSlot *slot = SlotInUse(dc)) {
        if (slot->clipRegion != region) {
            SelectClipRgn(dc, region);
            slot->clipRegion = region;
        }
        return;
    }
    if (PixmapDCEntry *entry = EntryOf(dc)) {
        if (entry->clipRegion != region) {
            SelectClipRgn(dc, region);
            entry->clipRegion = region;
        }
        return;
    }
    SelectClipRgn(dc, region);
}

HGDIOBJ SelectObjectCached(HDC dc, HGDIOBJ object) {
    if (WindowDCSlot *slot = SlotInUse(dc)) {
        if (slot->selectedObject != object) {
            if (SelectObject(dc, object) == nullptr) {
                return nullptr;
            }
            slot->selectedObject = object;
        }
        return object;
    }
    return PixmapDCSelectObject(dc, object);
}

HGDIOBJ PixmapDCSelectObject(HDC dc, HGDIOBJ object) {
    PixmapDCEntry *entry = EntryOf(dc);
    if (entry == nullptr) {
        return SelectObject(dc, object);
    }
    if (entry->selectedObject != object) {
        HGDIOBJ replaced = SelectObject(dc, object);
        if (replaced == nullptr) {
            return nullptr;
        }
        entry->selectedObject = object;
        if (entry->savedObject == nullptr) {
            entry->savedObject = replaced;
        }
    }
    return object;
}

namespace {

// A DC setting the caches keep: where the window slots and the pixmap entries keep it, its
// valid bit, and its setter.
template <typename T> struct CachedSetting {
    T WindowDCSlot::*slotField;
    T PixmapDCEntry::*entryField;
    int bit;
    void (*call)(HDC, T);
};

constexpr CachedSetting<COLORREF> kTextColour{&WindowDCSlot::textColour, &PixmapDCEntry::textColour,
                                              kTextValid,
                                              [](HDC d, COLORREF c) { SetTextColor(d, c); }};
constexpr CachedSetting<COLORREF> kBackgroundColour{
    &WindowDCSlot::backgroundColour, &PixmapDCEntry::backgroundColour, kBackgroundValid,
    [](HDC d, COLORREF c) { SetBkColor(d, c); }};
constexpr CachedSetting<int> kBackgroundMode{&WindowDCSlot::backgroundMode,
                                             &PixmapDCEntry::backgroundMode, kModeValid,
                                             [](HDC d, int m) { SetBkMode(d, m); }};

// The cached form of one setter: the slot or entry with the DC skips an unchanged value.
template <typename T>
void CachedSet(HDC dc, T value, const CachedSetting<T> &setting, bool windowSlots) {
    const auto [slotField, entryField, bit, call] = setting;
    if (windowSlots) {
        if (WindowDCSlot *slot = SlotInUse(dc)) {
            if ((slot->validBits & bit) == 0 || slot->*slotField != value) {
                call(dc, value);
                slot->*slotField = value;
                slot->validBits |= bit;
            }
            return;
        }
    }
    PixmapDCEntry *entry = nullptr;
    if (current != nullptr && current->dc == dc) {
        entry = current;
    } else {
        for (auto &table : tables) {
            for (int i = 0; i < kRetained; ++i) {
                if (table[i].dc == dc && dc != nullptr) {
                    entry = &table[i];
                }
            }
        }
    }
    if (entry == nullptr) {
        call(dc, value);
        return;
    }
    if ((entry->validBits & bit) == 0 || entry->*entryField != value) {
        call(dc, value);
        entry->*entryField = value;
        entry->validBits = static_cast<std::uint16_t>(entry->validBits | bit);
    }
}

} // namespace

void SetTextColorCached(HDC dc, COLORREF colour) {
    CachedSet(dc, colour, kTextColour, true);
}
void SetBkColorCached(HDC dc, COLORREF colour) {
    CachedSet(dc, colour, kBackgroundColour, true);
}
void SetBkModeCached(HDC dc, int mode) {
    CachedSet(dc, mode, kBackgroundMode, true);
}
void PixmapDCSetTextColor(HDC dc, COLORREF colour) {
    CachedSet(dc, colour, kTextColour, false);
}
void PixmapDCSetBkColor(HDC dc, COLORREF colour) {
    CachedSet(dc, colour, kBackgroundColour, false);
}
void PixmapDCSetBkMode(HDC dc, int mode) {
    CachedSet(dc, mode, kBackgroundMode, false);
}

namespace {

// Selects the palette into the DC (and realises it, but under Win32s) unless the cache's record
// of the DC, when it has one, says it is there already; the record then holds it.
template <typename Record>
HPALETTE SelectPaletteRecorded(HDC dc, Record *record, HPALETTE palette, int forceBackground) {
    if (record != nullptr) {
        if (record->palette == palette && record->forceBackground == forceBackground) {
            return palette;
        }
        record->palette = palette;
        record->forceBackground = forceBackground;
    }
    HPALETTE previous = SelectPalette(dc, palette, forceBackground != 0 ? TRUE : FALSE);
    if (!Win32sPlatform) {
        (void)RealizePalette(dc);
    }
    return previous;
}

} // namespace

HPALETTE SelectPaletteCached(HDC dc, HPALETTE palette, int forceBackground) {
    WindowDCSlot *slot = SlotInUse(dc);
    if (slot == nullptr) {
        return PixmapDCSelectPalette(dc, palette, forceBackground);
    }
    return SelectPaletteRecorded(dc, slot, palette, forceBackground);
}

HPALETTE PixmapDCSelectPalette(HDC dc, HPALETTE palette, int forceBackground) {
    return SelectPaletteRecorded(dc, EntryOf(dc), palette, forceBackground);
}

HDC GetPixmapDC(int depth, HBITMAP bitmap, int clipMode) {
    int t = TableOf(depth);
    PixmapDCEntry *table = tables[t];
    for (int i = 0; i < kRetained; ++i) {
        PixmapDCEntry &entry = table[i];
        current = &entry;
        currentIndex = i;
        if (entry.state == 1 && entry.bitmap == bitmap) {
            entry.state = 2;
            ApplyClipMode(entry, clipMode);
            return entry.dc;
        }
        if (entry.state == 0) {
            HDC dc = OpenPixmapDCEntry(depth, bitmap, entry, clipMode);
            if (dc == nullptr) {
                current = nullptr;
                currentIndex = -1;
            }
            return dc;
        }
        if (entry.state == 2 && bitmap != nullptr && entry.bitmap == bitmap) {
            TakeBitmapOut(entry);
        }
    }
    PixmapDCEntry *taken = nullptr;
    for (int i = 0; i < kEntries; ++i) {
        PixmapDCEntry &entry = table[i];
        if (entry.state == 1) {
            taken = &entry;
            currentIndex = i;
            break;
        }
        if (entry.state == 0) {
            current = &entry;
            currentIndex = i;
            HDC dc = OpenPixmapDCEntry(depth, bitmap, entry, clipMode);
            if (dc == nullptr) {
                current = nullptr;
                currentIndex = -1;
            }
            return dc;
        }
    }
    if (taken == nullptr) {
        LogPrintf("DC Caching: Not enough Pixmap DC table entries\n");
        current = nullptr;
        currentIndex = -1;
        return nullptr;
    }
    current = taken;
    taken->state = 2;
    if (bitmap == nullptr) {
        return taken->dc;
    }
    if (taken->bitmap != bitmap) {
        TakeOutOfTable(1 - t, bitmap);
        SelectBitmapInto(*taken, bitmap);
    }
    ApplyClipMode(*taken, clipMode);
    return taken->dc;
}

void ReleasePixmapDC(HDC dc, int depth) {
    if (dc == nullptr) {
        return;
    }
    PixmapDCEntry *table = tables[TableOf(depth)];
    if (current != nullptr && current->dc == dc) {
        if (current->state != 2) {
            LogPrintf("DC Caching: DC not in use\n");
            return;
        }
        int index = static_cast<int>(current - table);
        if (index < 0 || index >= kEntries) {
            // The entry is in the other depth's table.
            index = static_cast<int>(current - tables[1 - TableOf(depth)]);
        }
        if (index != currentIndex) {
            LogPrintf("DC Caching: %s\n", "RecentIndex not match");
        }
        ReleaseEntry(*current, index);
        return;
    }
    for (int i = 0; i < kEntries; ++i) {
        PixmapDCEntry &entry = table[i];
        if (entry.dc != dc) {
            continue;
        }
        if (entry.state != 2) {
            LogPrintf("DC Caching: dc not in use\n");
            return;
        }
        ReleaseEntry(entry, i);
        return;
    }
    LogPrintf("DC Caching: Cannot find DC 0x%x to free\n",
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(dc)));
}

void DeselectBitmapFromPixmapDCs(HBITMAP bitmap, int depth) {
    if (depth == 0 || depth == 1) {
        if (TakeOutOfTable(0, bitmap) || depth != 0) {
            return;
        }
    }
    TakeOutOfTable(1, bitmap);
}

void DeselectBitmapFromCurrentPixmapDC(HBITMAP bitmap) {
    if (current != nullptr && current->dc != nullptr && current->bitmap == bitmap) {
        TakeBitmapOut(*current);
    }
}

void DeselectFontsFromPixmapDCs() {
    for (auto &table : tables) {
        for (int i = 0; i < kRetained; ++i) {
            PixmapDCEntry &entry = table[i];
            if (entry.dc != nullptr && entry.savedObject != nullptr) {
                SelectObject(entry.dc, entry.savedObject);
                entry.savedObject = nullptr;
                entry.selectedObject = nullptr;
            }
        }
    }
}

void DeselectFontFromPixmapDCs(HGDIOBJ font) {
    for (auto &table : tables) {
        for (int i = 0; i < kRetained; ++i) {
            PixmapDCEntry &entry = table[i];
            if (entry.dc != nullptr && entry.savedObject != nullptr &&
                entry.selectedObject == font) {
                SelectObject(entry.dc, entry.savedObject);
                entry.savedObject = nullptr;
                entry.selectedObject = nullptr;
            }
        }
    }
}

HGDIOBJ SelectBitmapIntoDC(HDC dc, HBITMAP bitmap) {
    PixmapDCEntry *entry = EntryOf(dc);
    if (bitmap == nullptr || (entry != nullptr && entry->bitmap == bitmap)) {
        return nullptr;
    }
    if (!TakeOutOfTable(0, bitmap)) {
        TakeOutOfTable(1, bitmap);
    }
    if (entry == nullptr) {
        return SelectObject(dc, bitmap);
    }
    HGDIOBJ replaced = entry->bitmap;
    SelectBitmapInto(*entry, bitmap);
    return replaced;
}

void ForgetPixmapDCClipRgns() {
    for (auto &table : tables) {
        for (int i = 0; i < kRetained; ++i) {
            table[i].clipRegion = nullptr;
        }
    }
}

const WindowDCSlot &WindowDCSlotAt(int index) {
    return slots[index];
}

const PixmapDCEntry &PixmapDCEntryAt(int depth, int index) {
    return tables[TableOf(depth)][index];
}

bool DCCachingOn() {
    return caching;
}
