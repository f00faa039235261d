// Window classes: RegisterClassA, RegisterClassExA, UnregisterClassA.
//
// Classes are kept by name alone: the program is one module, so the instance handle a class is
// registered with never tells two classes apart.
#include <cstdint>
#include <memory>
#include <vector>

#include <windows.h>

#include "platform/user/user_atom.h"
#include "platform/user/window.h"

namespace platform {

namespace {

std::vector<std::unique_ptr<WindowClassRecord>> windowClasses;

bool IsIntegerAtom(LPCSTR name) {
    return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF;
}

ATOM ClassNameAtom(LPCSTR name) {
    if (name == nullptr) {
        return 0;
    }
    if (IsIntegerAtom(name)) {
        return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    }
    return FindUserAtom(name);
}

ATOM AddWindowClass(const WNDCLASSEXA &wc) {
    if (wc.lpfnWndProc == nullptr || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
        wc.lpszClassName == nullptr || IsIntegerAtom(wc.lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindWindowClass(wc.lpszClassName) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = AddUserAtom(wc.lpszClassName);
    if (atom == 0) {
        return 0;
    }
    auto record = std::make_unique<WindowClassRecord>();
    record->atom = atom;
    record->name = wc.lpszClassName;
    record->style = wc.style;
    record->wndProc = wc.lpfnWndProc;
    record->clsExtra = wc.cbClsExtra;
    record->wndExtra = wc.cbWndExtra;
    record->instance = wc.hInstance;
    record->icon = wc.hIcon;
    record->iconSmall = wc.hIconSm;
    record->cursor = wc.hCursor;
    record->background = wc.hbrBackground;
    record->classExtra.assign(static_cast<std::size_t>(wc.cbClsExtra), 0);
    record->windowCount = 0;
    windowClasses.push_back(std::move(record));
    return atom;
}

} // namespace

WindowClassRecord *FindWindowClass(LPCSTR name) {
    ATOM atom = ClassNameAtom(name);
    if (atom == 0) {
        return nullptr;
    }
    for (auto &record : windowClasses) {
        if (record->atom == atom) {
            return record.get();
        }
    }
    return nullptr;
}

void ResetWindowClassesForTest() {
    windowClasses.clear();
}

} // namespace platform

ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass) {
    if (lpWndClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = lpWndClass->style;
    wc.lpfnWndProc = lpWndClass->lpfnWndProc;
    wc.cbClsExtra = lpWndClass->cbClsExtra;
    wc.cbWndExtra = lpWndClass->cbWndExtra;
    wc.hInstance = lpWndClass->hInstance;
    wc.hIcon = lpWndClass->hIcon;
    wc.hCursor = lpWndClass->hCursor;
    wc.hbrBackground = lpWndClass->hbrBackground;
    wc.lpszMenuName = lpWndClass->lpszMenuName;
    wc.lpszClassName = lpWndClass->lpszClassName;
    return platform::AddWindowClass(wc);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *lpWndClass) {
    if (lpWndClass == nullptr || lpWndClass->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return platform::AddWindowClass(*lpWndClass);
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
    platform::WindowClassRecord *record = platform::FindWindowClass(lpClassName);
    if (record == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (record->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    auto &classes = platform::windowClasses;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (it->get() == record) {
            classes.erase(it);
            break;
        }
    }
    return TRUE;
}
