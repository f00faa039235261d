#include "platform/user/hooks.h"

#include <cstdint>
#include <set>

#include "platform/testing/user_driver.h"

namespace {

std::set<HHOOK> &Installed() {
    static std::set<HHOOK> installed;
    return installed;
}

} // namespace

namespace platform {

HHOOK InstallHook() {
    static std::uintptr_t next = 0x7000;
    next += 4;
    HHOOK hook = reinterpret_cast<HHOOK>(next);
    Installed().insert(hook);
    return hook;
}

} // namespace platform

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
    if (Installed().erase(hhk) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace platform::testing {

int InstalledHookCount() {
    return static_cast<int>(Installed().size());
}

} // namespace platform::testing
