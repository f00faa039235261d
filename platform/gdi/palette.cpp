// Logical palettes and the system palette of the palette display.
//
// The display keeps palette indexes in its pixels; the colour shown for a pixel is looked up
// in the system palette when the screen is presented, so changing a hardware entry changes
// every pixel already drawn with it. The system palette has the 20 static colours split
// between its ends (SYSPAL_STATIC) or only black and white fixed (SYSPAL_NOSTATIC). A palette
// realized in the foreground takes the free hardware entries in order, starting after the low
// static colours; PC_EXPLICIT entries name their hardware index instead and take none. A
// palette realized in the background maps each entry to the nearest colour already shown.
#include "platform/gdi/palette.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/display.h"
#include "platform/gdi/surface.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

// Palette handles carry a type tag of their own, so they never equal another object's handle.
constexpr std::uint32_t kPaletteTag = 0x08000000;
constexpr std::uint32_t kSlotMask = 0xFFFF;
constexpr std::uint32_t kMaximumEntries = 1024;

struct PaletteRecord {
    HPALETTE handle;
    std::vector<PALETTEENTRY> entries;
    std::vector<int> hardware; // the hardware index of each entry after realization; -1 none
    bool inForeground;         // realized in the foreground and not displaced since
};

struct Slot {
    std::uint32_t generation = 0; // 1 to 0x7FF
    std::unique_ptr<PaletteRecord> record;
};

struct Selection {
    HPALETTE palette;
    bool forceBackground;
};

// The static colours: the first ten at the low end, the last ten at the high end.
constexpr std::array<PALETTEENTRY, 20> kStaticColours = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

struct PaletteState {
    std::vector<Slot> slots;
    std::array<PALETTEENTRY, kPaletteSize> system{};
    std::array<HPALETTE, kPaletteSize> owner{}; // the palette that took each hardware entry
    UINT use = SYSPAL_STATIC;
    std::map<HDC, Selection> selections;
    HPALETTE defaultPalette = nullptr;
};

PaletteState &State();

COLORREF EntryColour(const PALETTEENTRY &entry);

// The display shows what the system palette holds: the screen's pixels are hardware indexes
// looked up there.
void ShowSystemPalette(const PaletteState &state) {
    std::array<COLORREF, 256> &shown = SystemPalette();
    for (int i = 0; i < kPaletteSize; ++i) {
        shown[static_cast<std::size_t>(i)] = EntryColour(state.system[static_cast<std::size_t>(i)]);
    }
}

void PutStaticColours(PaletteState &state) {
    for (int i = 0; i < 10; ++i) {
        state.system[i] = kStaticColours[i];
        state.system[kPaletteSize - 10 + i] = kStaticColours[10 + i];
    }
}

HPALETTE MakeHandle(std::uint32_t slot, std::uint32_t generation) {
    return reinterpret_cast<HPALETTE>(
        static_cast<std::uintptr_t>(kPaletteTag | (generation << 16) | slot));
}

PaletteRecord *LookupPalette(const void *handle) {
    auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
    if ((value & 0xF8000000) != kPaletteTag || handle == nullptr) {
        return nullptr;
    }
    PaletteState &state = State();
    std::uint32_t index = value & kSlotMask;
    if (index == 0 || index >= state.slots.size()) {
        return nullptr;
    }
    Slot &slot = state.slots[index];
    if (slot.record == nullptr || static_cast<const void *>(slot.record->handle) != handle) {
        return nullptr;
    }
    return slot.record.get();
}

HPALETTE NewPalette(PaletteState &state, const PALETTEENTRY *entries, std::uint32_t count) {
    if (state.slots.empty()) {
        state.slots.resize(1);
    }
    std::uint32_t index = 1;
    while (index < state.slots.size() && state.slots[index].record != nullptr) {
        ++index;
    }
    if (index == state.slots.size()) {
        if (index > kSlotMask) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        state.slots.emplace_back();
    }
    Slot &slot = state.slots[index];
    slot.generation = slot.generation % 0x7FF + 1;
    slot.record = std::make_unique<PaletteRecord>();
    slot.record->handle = MakeHandle(index, slot.generation);
    slot.record->entries.assign(entries, entries + count);
    slot.record->hardware.assign(count, -1);
    slot.record->inForeground = false;
    return slot.record->handle;
}

PaletteState &State() {
    static PaletteState state;
    if (state.defaultPalette == nullptr) {
        PutStaticColours(state);
        ShowSystemPalette(state);
        state.defaultPalette = NewPalette(state, kStaticColours.data(), kStaticColours.size());
    }
    return state;
}

// Hardware entries a foreground palette may take.
int FirstFreeEntry(const PaletteState &state) {
    return state.use == SYSPAL_NOSTATIC ? 1 : 10;
}
int LastFreeEntry(const PaletteState &state) {
    return state.use == SYSPAL_NOSTATIC ? kPaletteSize - 2 : kPaletteSize - 11;
}

int Distance(const PALETTEENTRY &a, BYTE red, BYTE green, BYTE blue) {
    int dr = a.peRed - red;
    int dg = a.peGreen - green;
    int db = a.peBlue - blue;
    return dr * dr + dg * dg + db * db;
}

int NearestSystemEntry(const PaletteState &state, BYTE red, BYTE green, BYTE blue) {
    int best = 0;
    int bestDistance = Distance(state.system[0], red, green, blue);
    for (int i = 1; i < kPaletteSize; ++i) {
        int distance = Distance(state.system[i], red, green, blue);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int ExplicitIndex(const PALETTEENTRY &entry) {
    return (entry.peRed | (entry.peGreen << 8)) % kPaletteSize;
}

bool IsStaticEntry(const PaletteState &state, int index) {
    return index < FirstFreeEntry(state) || index > LastFreeEntry(state);
}

// Whether a DC of the window realizes its palette in the foreground: the window must be the
// active one or inside it.
bool InActiveWindow(HWND hwnd) {
    HWND active = GetActiveWindow();
    return hwnd != nullptr && active != nullptr && TopLevelOf(hwnd) == active;
}

void ForgetDeadSelections(PaletteState &state) {
    for (auto it = state.selections.begin(); it != state.selections.end();) {
        if (LookupDC(it->first) == nullptr) {
            it = state.selections.erase(it);
        } else {
            ++it;
        }
    }
}

UINT RealizeInForeground(PaletteState &state, PaletteRecord &palette) {
    bool takesEntries = false;
    for (const PALETTEENTRY &entry : palette.entries) {
        if ((entry.peFlags & PC_EXPLICIT) == 0) {
            takesEntries = true;
        }
    }
    bool alreadyShown = palette.inForeground;
    for (std::size_t j = 0; j < palette.entries.size() && alreadyShown; ++j) {
        int index = palette.hardware[j];
        alreadyShown = index >= 0 && (state.owner[index] == palette.handle ||
                                      (palette.entries[j].peFlags & PC_EXPLICIT) != 0 ||
                                      IsStaticEntry(state, index));
    }
    if (alreadyShown) {
        return 0;
    }
    if (takesEntries) {
        // A new foreground palette gets every free hardware entry.
        state.owner.fill(nullptr);
        for (Slot &slot : state.slots) {
            if (slot.record != nullptr) {
                slot.record->inForeground = false;
            }
        }
    }
    palette.inForeground = true;
    UINT changed = 0;
    int next = FirstFreeEntry(state);
    for (std::size_t j = 0; j < palette.entries.size(); ++j) {
        const PALETTEENTRY &entry = palette.entries[j];
        if ((entry.peFlags & PC_EXPLICIT) != 0) {
            palette.hardware[j] = ExplicitIndex(entry);
            continue;
        }
        if ((entry.peFlags & (PC_RESERVED | PC_NOCOLLAPSE)) == 0) {
            // A plain colour the display already shows as a static colour uses that entry.
            int nearest = NearestSystemEntry(state, entry.peRed, entry.peGreen, entry.peBlue);
            if (IsStaticEntry(state, nearest) &&
                Distance(state.system[nearest], entry.peRed, entry.peGreen, entry.peBlue) == 0) {
                palette.hardware[j] = nearest;
                continue;
            }
        }
        if (next > LastFreeEntry(state)) {
            palette.hardware[j] =
                NearestSystemEntry(state, entry.peRed, entry.peGreen, entry.peBlue);
            continue;
        }
        PALETTEENTRY &shown = state.system[next];
        if (shown.peRed != entry.peRed || shown.peGreen != entry.peGreen ||
            shown.peBlue != entry.peBlue) {
            ++changed;
        }
        shown = {entry.peRed, entry.peGreen, entry.peBlue, 0};
        state.owner[next] = palette.handle;
        palette.hardware[j] = next++;
    }
    return changed;
}

void RealizeInBackground(PaletteState &state, PaletteRecord &palette) {
    for (std::size_t j = 0; j < palette.entries.size(); ++j) {
        const PALETTEENTRY &entry = palette.entries[j];
        if ((entry.peFlags & PC_EXPLICIT) != 0) {
            palette.hardware[j] = ExplicitIndex(entry);
        } else if (palette.hardware[j] < 0 || state.owner[palette.hardware[j]] != palette.handle) {
            palette.hardware[j] =
                NearestSystemEntry(state, entry.peRed, entry.peGreen, entry.peBlue);
        }
    }
}

COLORREF EntryColour(const PALETTEENTRY &entry) {
    return RGB(entry.peRed, entry.peGreen, entry.peBlue);
}

} // namespace

bool IsPaletteHandle(HGDIOBJ handle) {
    return LookupPalette(handle) != nullptr;
}

bool DeletePaletteObject(HGDIOBJ handle) {
    PaletteRecord *palette = LookupPalette(handle);
    PaletteState &state = State();
    if (palette == nullptr || palette->handle == state.defaultPalette) {
        return false;
    }
    ForgetDeadSelections(state);
    for (const auto &[hdc, selection] : state.selections) {
        if (selection.palette == palette->handle) {
            return false;
        }
    }
    for (HPALETTE &owner : state.owner) {
        if (owner == palette->handle) {
            owner = nullptr;
        }
    }
    auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
    state.slots[value & kSlotMask].record.reset();
    return true;
}

bool UnrealizePaletteObject(HGDIOBJ handle) {
    PaletteRecord *palette = LookupPalette(handle);
    if (palette == nullptr) {
        return false;
    }
    palette->hardware.assign(palette->entries.size(), -1);
    palette->inForeground = false;
    for (HPALETTE &owner : State().owner) {
        if (owner == palette->handle) {
            owner = nullptr;
        }
    }
    return true;
}

COLORREF SystemPaletteColour(BYTE index) {
    return EntryColour(State().system[index]);
}

HPALETTE SelectedPalette(HDC hdc) {
    PaletteState &state = State();
    auto it = state.selections.find(hdc);
    if (it == state.selections.end() || LookupDC(hdc) == nullptr ||
        LookupPalette(it->second.palette) == nullptr) {
        return state.defaultPalette;
    }
    return it->second.palette;
}

LRESULT SendQueryNewPalette(HWND hwnd) {
    return SendMessageA(hwnd, WM_QUERYNEWPALETTE, 0, 0);
}

namespace testing {

void ResetPalettes() {
    PaletteState &state = State();
    HPALETTE keep = state.defaultPalette;
    for (Slot &slot : state.slots) {
        if (slot.record != nullptr && slot.record->handle != keep) {
            slot.record.reset();
        }
    }
    state.system = {};
    PutStaticColours(state);
    state.owner.fill(nullptr);
    state.use = SYSPAL_STATIC;
    state.selections.clear();
    ShowSystemPalette(state);
}

} // namespace testing

} // namespace platform

HPALETTE WINAPI CreatePalette(const LOGPALETTE *plpal) {
    if (plpal == nullptr || plpal->palVersion != 0x300 || plpal->palNumEntries == 0 ||
        plpal->palNumEntries > platform::kMaximumEntries) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return platform::NewPalette(platform::State(), plpal->palPalEntry, plpal->palNumEntries);
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBackground) {
    if (platform::LookupDC(hdc) == nullptr || platform::LookupPalette(hPal) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    platform::PaletteState &state = platform::State();
    platform::ForgetDeadSelections(state);
    HPALETTE previous = platform::SelectedPalette(hdc);
    state.selections[hdc] = {hPal, bForceBackground != FALSE};
    return previous;
}

UINT WINAPI RealizePalette(HDC hdc) {
    platform::DCRecord *dc = platform::LookupDC(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    if (!platform::DisplayHasPalette()) {
        return 0;
    }
    platform::PaletteState &state = platform::State();
    platform::PaletteRecord *palette = platform::LookupPalette(platform::SelectedPalette(hdc));
    auto it = state.selections.find(hdc);
    bool forceBackground = it != state.selections.end() && it->second.forceBackground;
    bool foreground = !forceBackground && dc->kind == platform::DCKind::Display &&
                      platform::InActiveWindow(dc->hwnd);
    if (!foreground || palette->handle == state.defaultPalette) {
        platform::RealizeInBackground(state, *palette);
        return 0;
    }
    UINT changed = platform::RealizeInForeground(state, *palette);
    platform::ShowSystemPalette(state);
    if (changed != 0) {
        HWND realizer = dc->hwnd;
        for (HWND window : platform::TopLevelWindows()) {
            SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(realizer), 0);
        }
    }
    return changed;
}

BOOL WINAPI AnimatePalette(HPALETTE hPal, UINT iStartIndex, UINT cEntries,
                           const PALETTEENTRY *ppe) {
    platform::PaletteRecord *palette = platform::LookupPalette(hPal);
    if (palette == nullptr || ppe == nullptr ||
        static_cast<std::uint64_t>(iStartIndex) + cEntries > palette->entries.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::PaletteState &state = platform::State();
    for (UINT k = 0; k < cEntries; ++k) {
        std::size_t j = iStartIndex + k;
        PALETTEENTRY &entry = palette->entries[j];
        if ((entry.peFlags & PC_RESERVED) == 0) {
            continue;
        }
        entry.peRed = ppe[k].peRed;
        entry.peGreen = ppe[k].peGreen;
        entry.peBlue = ppe[k].peBlue;
        int index = palette->hardware[j];
        if (platform::DisplayHasPalette() && index >= 0 && state.owner[index] == hPal) {
            state.system[index] = {entry.peRed, entry.peGreen, entry.peBlue, 0};
        }
    }
    platform::ShowSystemPalette(state);
    return TRUE;
}

UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                              const PALETTEENTRY *pPalEntries) {
    platform::PaletteRecord *palette = platform::LookupPalette(hpal);
    if (palette == nullptr || pPalEntries == nullptr || iStart >= palette->entries.size()) {
        return 0;
    }
    UINT count = std::min<UINT>(cEntries, static_cast<UINT>(palette->entries.size()) - iStart);
    for (UINT k = 0; k < count; ++k) {
        palette->entries[iStart + k] = pPalEntries[k];
    }
    return count;
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                              LPPALETTEENTRY pPalEntries) {
    platform::PaletteRecord *palette = platform::LookupPalette(hpal);
    if (palette == nullptr) {
        return 0;
    }
    if (pPalEntries == nullptr) {
        return static_cast<UINT>(palette->entries.size());
    }
    if (iStart >= palette->entries.size()) {
        return 0;
    }
    UINT count = std::min<UINT>(cEntries, static_cast<UINT>(palette->entries.size()) - iStart);
    for (UINT k = 0; k < count; ++k) {
        pPalEntries[k] = palette->entries[iStart + k];
    }
    return count;
}

UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries,
                                    LPPALETTEENTRY pPalEntries) {
    if (platform::LookupDC(hdc) == nullptr || !platform::DisplayHasPalette()) {
        return 0;
    }
    if (pPalEntries == nullptr) {
        return platform::kPaletteSize;
    }
    if (iStart >= static_cast<UINT>(platform::kPaletteSize)) {
        return 0;
    }
    platform::PaletteState &state = platform::State();
    UINT count = std::min<UINT>(cEntries, platform::kPaletteSize - iStart);
    for (UINT k = 0; k < count; ++k) {
        pPalEntries[k] = state.system[iStart + k];
    }
    return count;
}

UINT WINAPI GetSystemPaletteUse(HDC hdc) {
    if (platform::LookupDC(hdc) == nullptr) {
        return SYSPAL_ERROR;
    }
    return platform::State().use;
}

UINT WINAPI SetSystemPaletteUse(HDC hdc, UINT use) {
    if (platform::LookupDC(hdc) == nullptr || !platform::DisplayHasPalette() ||
        (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) {
        return SYSPAL_ERROR;
    }
    platform::PaletteState &state = platform::State();
    UINT previous = state.use;
    state.use = use;
    if (use == SYSPAL_NOSTATIC) {
        state.system[0] = {0, 0, 0, 0};
        state.system[platform::kPaletteSize - 1] = {255, 255, 255, 0};
    } else if (previous != SYSPAL_STATIC) {
        platform::PutStaticColours(state);
        for (int i = 0; i < platform::kPaletteSize; ++i) {
            if (platform::IsStaticEntry(state, i)) {
                state.owner[i] = nullptr;
            }
        }
    }
    platform::ShowSystemPalette(state);
    return previous;
}

COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color) {
    if (platform::LookupDC(hdc) == nullptr) {
        return CLR_INVALID;
    }
    platform::PaletteState &state = platform::State();
    bool palette = platform::DisplayHasPalette();
    BYTE kind = static_cast<BYTE>(color >> 24);
    if (kind == 1) {
        platform::PaletteRecord *selected =
            platform::LookupPalette(platform::SelectedPalette(hdc));
        std::size_t j = color & 0xFFFF;
        if (j >= selected->entries.size()) {
            j = 0;
        }
        const PALETTEENTRY &entry = selected->entries[j];
        if (!palette) {
            if ((entry.peFlags & PC_EXPLICIT) == 0) {
                return platform::EntryColour(entry);
            }
            // An explicit entry names a hardware colour: only the 16-colour display has any
            // (its colour registers).
            return platform::CurrentDisplayMode().bitsPerPixel == 4
                       ? platform::ShownColour(
                             static_cast<std::uint8_t>(platform::ExplicitIndex(entry)))
                       : RGB(0, 0, 0);
        }
        if ((entry.peFlags & PC_EXPLICIT) != 0) {
            return platform::EntryColour(state.system[platform::ExplicitIndex(entry)]);
        }
        int index = selected->hardware[j];
        if (index < 0) {
            index = platform::NearestSystemEntry(state, entry.peRed, entry.peGreen, entry.peBlue);
        }
        return platform::EntryColour(state.system[index]);
    }
    COLORREF rgb = color & 0xFFFFFF;
    if (platform::CurrentDisplayMode().bitsPerPixel == 4) {
        return platform::ShownColour(platform::NearestSystemIndex(rgb));
    }
    if (!palette) {
        return rgb;
    }
    return platform::EntryColour(state.system[platform::NearestSystemEntry(
        state, GetRValue(rgb), GetGValue(rgb), GetBValue(rgb))]);
}
