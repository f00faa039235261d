// Device contexts: the handle table, display and memory DCs, their attributes, object
// selection, SaveDC/RestoreDC and where a DC draws.
#include "platform/gdi/dc.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <strings.h>

#include "platform/gdi/display.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/printer.h"
#include "platform/gdi/window_area.h"
#include "platform/testing/display.h"
#include "platform/user/window_dc.h"

namespace platform {

namespace {

constexpr std::uint32_t kSlotBits = 16;
constexpr std::uint32_t kMaximumSlots = (1u << kSlotBits) - 1;

struct Slot {
    std::uint32_t generation = 0; // 1 to 0x7FFF; bumped at each release
    std::unique_ptr<DCRecord> record;
};

std::vector<Slot> slots;

HDC MakeHandle(std::uint32_t slot, std::uint32_t generation) {
    // Slot 0 is never handed out, so no handle is null.
    return reinterpret_cast<HDC>(static_cast<std::uintptr_t>((generation << kSlotBits) | slot));
}

int OpenDCCount() {
    int count = 0;
    for (const Slot &slot : slots) {
        count += slot.record != nullptr && slot.record->kind == DCKind::Display;
    }
    return count;
}

void Retain(HGDIOBJ handle) {
    if (GdiObject *object = LookupObject(handle)) {
        ++object->selectCount;
    }
}

void Release(HGDIOBJ handle) {
    if (GdiObject *object = LookupObject(handle); object != nullptr && object->selectCount > 0) {
        --object->selectCount;
    }
}

void RetainState(const DCState &state) {
    Retain(state.bitmap);
    Retain(state.brush);
    Retain(state.pen);
    Retain(state.font);
}

void ReleaseState(const DCState &state) {
    Release(state.bitmap);
    Release(state.brush);
    Release(state.pen);
    Release(state.font);
}

// Makes the bitmap the DC's own (the one DC a bitmap may be in) or gives it up.
void ClaimBitmap(HDC hdc, HBITMAP handle, bool claim) {
    GdiObject *object = LookupObject(handle);
    if (object == nullptr || object->stock) {
        return;
    }
    if (auto *bitmap = std::get_if<BitmapObject>(&object->data)) {
        if (claim) {
            bitmap->selectedInto = hdc;
        } else if (bitmap->selectedInto == hdc) {
            bitmap->selectedInto = nullptr;
        }
    }
}

HDC DisplayDC(HWND hwnd, bool wholeWindow) {
    if (hwnd != nullptr && hwnd != GetDesktopWindow() && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    DCRecord *record = NewDC(DCKind::Display);
    if (record == nullptr) {
        return nullptr;
    }
    record->hwnd = hwnd;
    record->wholeWindow = wholeWindow;
    return record->hdc;
}

// The surface a DC draws into and the surface position of its (0, 0); base is the region it
// may draw into before its clip region (a memory DC's is the bitmap's bounds, left null).
bool BaseSurface(DCRecord &dc, DrawTarget &target, const RegionData *&base) {
    target.surface = nullptr;
    target.bitmap = nullptr;
    target.origin = POINT{0, 0};
    target.clip.rects.clear();
    base = nullptr;
    if (dc.kind == DCKind::Display) {
        Surface &screen = ScreenSurface();
        std::uint64_t generation = WindowLayoutGeneration();
        if (!dc.area || dc.areaGeneration != generation || dc.areaScreen.cx != screen.width ||
            dc.areaScreen.cy != screen.height) {
            dc.area = WindowDrawingArea(dc.hwnd, dc.wholeWindow);
            dc.areaGeneration = generation;
            dc.areaScreen = SIZE{screen.width, screen.height};
            ++dc.areaStamp;
        }
        if (!dc.area) {
            return false;
        }
        target.surface = &screen;
        target.origin = dc.area->origin;
        base = &dc.area->visible;
        return true;
    }
    BitmapObject *bitmap = LookupObjectOf<BitmapObject>(dc.state.bitmap);
    if (bitmap == nullptr) {
        return false;
    }
    if (bitmap->dibSection) {
        SyncDibSectionIn(*bitmap);
    }
    target.surface = &bitmap->surface;
    target.bitmap = bitmap;
    return true;
}

// The region a DC may draw into before its clip region, in surface coordinates.
bool BaseArea(DCRecord &dc, DrawTarget &target) {
    const RegionData *base = nullptr;
    if (!BaseSurface(dc, target, base)) {
        return false;
    }
    target.clip =
        base != nullptr ? *base : RectRegion(0, 0, target.surface->width, target.surface->height);
    return true;
}

// The DC's clip combined with rgn by mode; the DC without a clip region counts as unclipped.
int CombineClip(DCRecord &dc, const RegionData *region, int mode) {
    if (mode == RGN_COPY) {
        if (region == nullptr) {
            dc.state.clip.reset();
            return SIMPLEREGION;
        }
        dc.state.clip = *region;
        return RegionType(*region);
    }
    if (region == nullptr) {
        return ERROR;
    }
    if (!dc.state.clip) {
        // No clip region: the whole of what the DC can draw into, in DC coordinates.
        DrawTarget base;
        if (!BaseArea(dc, base)) {
            return ERROR;
        }
        OffsetRegion(base.clip, -base.origin.x, -base.origin.y);
        dc.state.clip = std::move(base.clip);
    }
    dc.state.clip = CombineRegions(*dc.state.clip, *region, mode);
    return RegionType(*dc.state.clip);
}

} // namespace

HDC DCFromHandle16(std::uint16_t handle16) {
    if (handle16 == 0 || handle16 >= slots.size() || slots[handle16].record == nullptr) {
        return nullptr;
    }
    return slots[handle16].record->hdc;
}

DCRecord *LookupDC(HDC hdc) {
    auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hdc));
    std::uint32_t index = value & kMaximumSlots;
    if (index == 0 || index >= slots.size()) {
        return nullptr;
    }
    Slot &slot = slots[index];
    if (slot.record == nullptr || slot.record->hdc != hdc) {
        return nullptr;
    }
    return slot.record.get();
}

BOOL SetDCPoint(HDC hdc, POINT DCState::*point, POINT value, LPPOINT old) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        return FALSE;
    }
    if (old != nullptr) {
        *old = record->state.*point;
    }
    record->state.*point = value;
    return TRUE;
}

BOOL GetDCPoint(HDC hdc, POINT DCState::*point, LPPOINT out) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || out == nullptr) {
        return FALSE;
    }
    *out = record->state.*point;
    return TRUE;
}

DCRecord *NewDC(DCKind kind) {
    if (slots.empty()) {
        slots.resize(1);
    }
    std::uint32_t index = 1;
    while (index < slots.size() && slots[index].record != nullptr) {
        ++index;
    }
    if (index == slots.size()) {
        if (index > kMaximumSlots) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        slots.emplace_back();
    }
    Slot &slot = slots[index];
    slot.generation = slot.generation % 0x7FFF + 1;
    slot.record = std::make_unique<DCRecord>();
    DCRecord *record = slot.record.get();
    record->hdc = MakeHandle(index, slot.generation);
    record->kind = kind;
    record->hwnd = nullptr;
    record->wholeWindow = false;
    record->state.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    record->state.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    record->state.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    if (kind == DCKind::Memory) {
        record->state.bitmap = DefaultBitmap();
    }
    RetainState(record->state);
    return record;
}

void DeleteDCRecord(HDC hdc) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        return;
    }
    ReleaseState(record->state);
    ClaimBitmap(hdc, record->state.bitmap, false);
    for (const DCState &state : record->saved) {
        ReleaseState(state);
    }
    auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hdc));
    slots[value & kMaximumSlots].record.reset();
}

bool ResolveSource(DCRecord &dc, DrawTarget &target) {
    return BaseArea(dc, target);
}

bool ResolveTarget(DCRecord &dc, DrawTarget &target) {
    const RegionData *clip = nullptr;
    if (!ResolveTargetShared(dc, target, clip)) {
        return false;
    }
    target.clip = *clip;
    return true;
}

bool ResolveTargetShared(DCRecord &dc, DrawTarget &target, const RegionData *&clip) {
    const RegionData *base = nullptr;
    if (!BaseSurface(dc, target, base)) {
        return false;
    }
    DCRecord::CompositeClip &composite = dc.composite;
    const SIZE size = {target.surface->width, target.surface->height};
    const bool sameClip = composite.clip.has_value() == dc.state.clip.has_value() &&
                          (!dc.state.clip || RegionsEqual(*composite.clip, *dc.state.clip));
    if (!composite.valid || composite.areaStamp != dc.areaStamp ||
        composite.surface.cx != size.cx || composite.surface.cy != size.cy || !sameClip) {
        composite.region = base != nullptr ? *base : RectRegion(0, 0, size.cx, size.cy);
        if (dc.state.clip) {
            RegionData moved = *dc.state.clip;
            OffsetRegion(moved, target.origin.x, target.origin.y);
            composite.region = CombineRegions(composite.region, moved, RGN_AND);
        }
        composite.clip = dc.state.clip;
        composite.areaStamp = dc.areaStamp;
        composite.surface = size;
        composite.valid = true;
    }
    clip = &composite.region;
    if (dc.kind == DCKind::Display && AnyPixelsSaved()) {
        if (dc.state.clip) {
            RECT box = RegionBox(*dc.state.clip);
            box = RECT{box.left + target.origin.x, box.top + target.origin.y,
                       box.right + target.origin.x, box.bottom + target.origin.y};
            NoteDrawnOn(dc.hwnd, dc.wholeWindow, &box);
        } else {
            NoteDrawnOn(dc.hwnd, dc.wholeWindow, nullptr);
        }
    }
    return true;
}

void FinishTarget(DrawTarget &target) {
    if (target.bitmap != nullptr && target.bitmap->dibSection) {
        SyncDibSectionOut(*target.bitmap);
    }
}

namespace testing {

int OpenDisplayDCCount() {
    return OpenDCCount();
}

} // namespace testing

} // namespace platform

using platform::DCRecord;
using platform::LookupDC;

HDC WINAPI GetDC(HWND hWnd) {
    return platform::DisplayDC(hWnd, false);
}

HDC WINAPI GetWindowDC(HWND hWnd) {
    return platform::DisplayDC(hWnd, true);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    DCRecord *record = LookupDC(hDC);
    if (record == nullptr || record->kind != platform::DCKind::Display || record->hwnd != hWnd) {
        return 0;
    }
    platform::DeleteDCRecord(hDC);
    return 1;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    if (LookupDC(hdc) == nullptr) {
        return 0;
    }
    if (platform::IsPrinterDC(hdc)) {
        return platform::PrinterCaps(index);
    }
    return platform::DisplayCaps(index);
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    if (hdc != nullptr && LookupDC(hdc) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DCRecord *record = platform::NewDC(platform::DCKind::Memory);
    return record == nullptr ? nullptr : record->hdc;
}

BOOL WINAPI DeleteDC(HDC hdc) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::ForgetPrinterDC(hdc);
    platform::DeleteDCRecord(hdc);
    return TRUE;
}

HDC WINAPI CreateDCA(LPCSTR pszDriver, LPCSTR pszDevice, LPCSTR pszPort, const DEVMODEA *) {
    if (pszDriver != nullptr && strcasecmp(pszDriver, "DISPLAY") == 0) {
        return platform::DisplayDC(nullptr, false);
    }
    return platform::CreatePrinterDC(pszDriver, pszDevice, pszPort);
}

int WINAPI SaveDC(HDC hdc) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        return 0;
    }
    record->saved.push_back(record->state);
    platform::RetainState(record->state);
    return static_cast<int>(record->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || nSavedDC == 0) {
        return FALSE;
    }
    auto depth = static_cast<long>(record->saved.size());
    long index = nSavedDC < 0 ? depth + nSavedDC : static_cast<long>(nSavedDC) - 1;
    if (index < 0 || index >= depth) {
        return FALSE;
    }
    platform::ReleaseState(record->state);
    platform::ClaimBitmap(hdc, record->state.bitmap, false);
    for (long i = index + 1; i < depth; ++i) {
        platform::ReleaseState(record->saved[static_cast<std::size_t>(i)]);
    }
    record->state = std::move(record->saved[static_cast<std::size_t>(index)]);
    record->saved.resize(static_cast<std::size_t>(index));
    // Objects deleted since the save are replaced by the defaults; a bitmap that another DC
    // has taken meanwhile stays there.
    if (platform::LookupObject(record->state.brush) == nullptr) {
        record->state.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        platform::Retain(record->state.brush);
    }
    if (platform::LookupObject(record->state.pen) == nullptr) {
        record->state.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
        platform::Retain(record->state.pen);
    }
    if (platform::LookupObject(record->state.font) == nullptr) {
        record->state.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
        platform::Retain(record->state.font);
    }
    if (record->kind == platform::DCKind::Memory) {
        auto *bitmap = platform::LookupObjectOf<platform::BitmapObject>(record->state.bitmap);
        if (bitmap == nullptr || (bitmap->selectedInto != nullptr && bitmap->selectedInto != hdc)) {
            platform::Release(record->state.bitmap);
            record->state.bitmap = platform::DefaultBitmap();
            platform::Retain(record->state.bitmap);
        }
        platform::ClaimBitmap(hdc, record->state.bitmap, true);
    }
    return TRUE;
}

BOOL WINAPI GetDCOrgEx(HDC hdc, LPPOINT lppt) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || lppt == nullptr) {
        return FALSE;
    }
    if (record->kind == platform::DCKind::Memory) {
        *lppt = {0, 0};
        return TRUE;
    }
    std::optional<platform::WindowDrawArea> area =
        platform::WindowDrawingArea(record->hwnd, record->wholeWindow);
    if (!area) {
        return FALSE;
    }
    *lppt = area->origin;
    return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    DCRecord *record = LookupDC(hdc);
    platform::GdiObject *object = platform::LookupObject(h);
    if (record == nullptr || object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    platform::DCState &state = record->state;
    HGDIOBJ previous = nullptr;
    if (auto *bitmap = std::get_if<platform::BitmapObject>(&object->data)) {
        if (record->kind != platform::DCKind::Memory) {
            return nullptr;
        }
        if (!object->stock && bitmap->selectedInto != nullptr && bitmap->selectedInto != hdc) {
            return nullptr;
        }
        previous = state.bitmap;
        platform::Release(previous);
        platform::ClaimBitmap(hdc, state.bitmap, false);
        state.bitmap = static_cast<HBITMAP>(h);
        platform::ClaimBitmap(hdc, state.bitmap, true);
    } else if (std::holds_alternative<platform::BrushObject>(object->data)) {
        previous = state.brush;
        platform::Release(previous);
        state.brush = static_cast<HBRUSH>(h);
    } else if (std::holds_alternative<platform::PenObject>(object->data)) {
        previous = state.pen;
        platform::Release(previous);
        state.pen = static_cast<HPEN>(h);
    } else if (std::holds_alternative<platform::FontObject>(object->data)) {
        previous = state.font;
        platform::Release(previous);
        state.font = static_cast<HFONT>(h);
    } else {
        // A region is selected as the clip region; the answer is its type.
        auto &region = std::get<platform::RegionObject>(object->data);
        int type = platform::CombineClip(*record, &region.data, RGN_COPY);
        return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(type));
    }
    ++object->selectCount;
    return previous;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        return nullptr;
    }
    switch (type) {
    case OBJ_BITMAP:
        return record->state.bitmap;
    case OBJ_BRUSH:
        return record->state.brush;
    case OBJ_PEN:
        return record->state.pen;
    case OBJ_FONT:
        return record->state.font;
    default:
        return nullptr;
    }
}

// Attribute setters and getters.

namespace {

using platform::DCState;

template <typename T, typename Check>
T SetAttribute(HDC hdc, T DCState::*field, T value, T failure, Check valid) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || !valid(value)) {
        return failure;
    }
    T previous = record->state.*field;
    record->state.*field = value;
    return previous;
}

template <typename T> T GetAttribute(HDC hdc, T DCState::*field, T failure) {
    DCRecord *record = LookupDC(hdc);
    return record == nullptr ? failure : record->state.*field;
}

} // namespace

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    return SetAttribute(hdc, &DCState::textColour, color, CLR_INVALID,
                        [](COLORREF) { return true; });
}
COLORREF WINAPI GetTextColor(HDC hdc) {
    return GetAttribute(hdc, &DCState::textColour, CLR_INVALID);
}
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    return SetAttribute(hdc, &DCState::bkColour, color, CLR_INVALID, [](COLORREF) { return true; });
}
COLORREF WINAPI GetBkColor(HDC hdc) {
    return GetAttribute(hdc, &DCState::bkColour, CLR_INVALID);
}
int WINAPI SetBkMode(HDC hdc, int mode) {
    return SetAttribute(hdc, &DCState::bkMode, mode, 0,
                        [](int m) { return m == OPAQUE || m == TRANSPARENT; });
}
int WINAPI GetBkMode(HDC hdc) {
    return GetAttribute(hdc, &DCState::bkMode, 0);
}
int WINAPI SetROP2(HDC hdc, int rop2) {
    return SetAttribute(hdc, &DCState::rop2, rop2, 0,
                        [](int r) { return r >= R2_BLACK && r <= R2_WHITE; });
}
int WINAPI GetROP2(HDC hdc) {
    return GetAttribute(hdc, &DCState::rop2, 0);
}
int WINAPI SetPolyFillMode(HDC hdc, int mode) {
    return SetAttribute(hdc, &DCState::polyFillMode, mode, 0,
                        [](int m) { return m == ALTERNATE || m == WINDING; });
}
int WINAPI GetPolyFillMode(HDC hdc) {
    return GetAttribute(hdc, &DCState::polyFillMode, 0);
}
int WINAPI SetStretchBltMode(HDC hdc, int mode) {
    return SetAttribute(hdc, &DCState::stretchMode, mode, 0,
                        [](int m) { return m >= BLACKONWHITE && m <= HALFTONE; });
}
int WINAPI GetStretchBltMode(HDC hdc) {
    return GetAttribute(hdc, &DCState::stretchMode, 0);
}

BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return platform::SetDCPoint(hdc, &DCState::brushOrigin, {x, y}, lppt);
}

BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT lppt) {
    return platform::GetDCPoint(hdc, &DCState::brushOrigin, lppt);
}

// Clip regions.

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) {
    return ExtSelectClipRgn(hdc, hrgn, RGN_COPY);
}

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || mode < RGN_AND || mode > RGN_COPY) {
        return ERROR;
    }
    const platform::RegionData *region = nullptr;
    if (hrgn != nullptr) {
        auto *object = platform::LookupObjectOf<platform::RegionObject>(hrgn);
        if (object == nullptr) {
            return ERROR;
        }
        region = &object->data;
    }
    return platform::CombineClip(*record, region, mode);
}

int WINAPI GetClipRgn(HDC hdc, HRGN hrgn) {
    DCRecord *record = LookupDC(hdc);
    auto *object = platform::LookupObjectOf<platform::RegionObject>(hrgn);
    if (record == nullptr || object == nullptr) {
        return -1;
    }
    if (!record->state.clip) {
        return 0;
    }
    object->data = *record->state.clip;
    return 1;
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
    DCRecord *record = LookupDC(hdc);
    platform::DrawTarget target;
    if (record == nullptr || lprect == nullptr || !platform::ResolveTarget(*record, target)) {
        return ERROR;
    }
    RECT box = platform::RegionBox(target.clip);
    if (!target.clip.rects.empty()) {
        box.left -= target.origin.x;
        box.right -= target.origin.x;
        box.top -= target.origin.y;
        box.bottom -= target.origin.y;
    }
    *lprect = box;
    return platform::RegionType(target.clip);
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        return ERROR;
    }
    platform::RegionData rect = platform::RectRegion(left, top, right, bottom);
    return platform::CombineClip(*record, &rect, RGN_AND);
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        return ERROR;
    }
    platform::RegionData rect = platform::RectRegion(left, top, right, bottom);
    return platform::CombineClip(*record, &rect, RGN_DIFF);
}
