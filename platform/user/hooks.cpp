// Hook handles: the hooks that installers (the configuration library's mouse hook) put in,
// until UnhookWindowsHookEx takes them out. Nothing is called through them on this machine.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <windows.h>

#include "platform/user/hooks.h"

namespace platform {

namespace {

struct HookTable {
    std::vector<HHOOK> installed;
    std::uintptr_t next = 0x4000;
};

HookTable &Hooks() {
    static HookTable table;
    return table;
}

} // namespace

HHOOK InstallHook() {
    HookTable &table = Hooks();
    table.next += 4;
    HHOOK hook = reinterpret_cast<HHOOK>(table.next);
    table.installed.push_back(hook);
    return hook;
}

namespace testing {

int InstalledHookCount() {
    return static_cast<int>(Hooks().installed.size());
}

} // namespace testing

} // namespace platform

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
    auto &installed = platform::Hooks().installed;
    auto found = std::find(installed.begin(), installed.end(), hhk);
    if (hhk == nullptr || found == installed.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    installed.erase(found);
    return TRUE;
}
