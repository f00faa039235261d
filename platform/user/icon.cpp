// Icons by resource number, and the class icon. Nothing draws icons on this machine: the
// handle only names the module's icon.
#include <cstdint>
#include <map>
#include <utility>

#include <windows.h>

#include "platform/user/window.h"

namespace {

std::map<std::pair<HINSTANCE, std::uintptr_t>, HICON> &Icons() {
    static std::map<std::pair<HINSTANCE, std::uintptr_t>, HICON> icons;
    return icons;
}

} // namespace

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    const auto number = reinterpret_cast<std::uintptr_t>(lpIconName);
    if (number == 0 || number > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto &icons = Icons();
    auto found = icons.find({hInstance, number});
    if (found != icons.end()) {
        return found->second;
    }
    HICON icon = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x10000 + icons.size()));
    icons[{hInstance, number}] = icon;
    return icon;
}

ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    platform::WindowRecord *window = platform::LookupWindow(hWnd);
    if (window == nullptr || nIndex != GCLP_HICON) {
        SetLastError(window == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto previous = reinterpret_cast<ULONG_PTR>(window->windowClass->icon);
    window->windowClass->icon = reinterpret_cast<HICON>(dwNewLong);
    return previous;
}
