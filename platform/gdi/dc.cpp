// Device contexts of the display: the handle table, GetDC, GetWindowDC and ReleaseDC.
#include "platform/gdi/dc.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/display.h"
#include "platform/testing/display.h"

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
        count += slot.record != nullptr;
    }
    return count;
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
    // FIXME: a window's DC is clipped to the window once windows have surfaces; the desktop
    // window's DC is the screen's.
    record->hwnd = hwnd;
    record->wholeWindow = wholeWindow;
    return record->hdc;
}

} // namespace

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
    slot.record->hdc = MakeHandle(index, slot.generation);
    slot.record->kind = kind;
    return slot.record.get();
}

void DeleteDCRecord(HDC hdc) {
    if (LookupDC(hdc) == nullptr) {
        return;
    }
    auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hdc));
    slots[value & kMaximumSlots].record.reset();
}

namespace testing {

int OpenDisplayDCCount() {
    return OpenDCCount();
}

} // namespace testing

} // namespace platform

HDC WINAPI GetDC(HWND hWnd) {
    return platform::DisplayDC(hWnd, false);
}

HDC WINAPI GetWindowDC(HWND hWnd) {
    return platform::DisplayDC(hWnd, true);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    platform::DCRecord *record = platform::LookupDC(hDC);
    if (record == nullptr || record->kind != platform::DCKind::Display || record->hwnd != hWnd) {
        return 0;
    }
    platform::DeleteDCRecord(hDC);
    return 1;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    if (platform::LookupDC(hdc) == nullptr) {
        return 0;
    }
    return platform::DisplayCaps(index);
}
