// The store's status record and the library's two interactive services, headless.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qlmcfg.h>

#include "platform/config/store.h"
#include "platform/testing/config.h"
#include "platform/user/hooks.h"

namespace platform::config {

namespace {

std::optional<CfgStatus> testStatus;
CfgStatus status;

void CopyText(char *field, std::size_t size, const std::string &text) {
    std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

} // namespace platform::config

int WINAPI TakeCfgNote(LPSTR buffer, int size) {
    auto note = platform::config::TakeNote();
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    buffer[0] = '\0';
    if (!note) {
        return 0;
    }
    std::size_t length = std::min(note->size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, note->data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// The file store's status; the "key" names the store file, and a store file that does not
// exist is the key that does not exist (reason 4).
CfgStatus *WINAPI GetCfgStatus() {
    using namespace platform::config;
    if (testStatus) {
        status = *testStatus;
        return &status;
    }
    std::memset(&status, 0, sizeof status);
    const passwd *entry = getpwuid(getuid());
    CopyText(status.userName, sizeof status.userName,
             entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "");
    const std::string path = StorePath();
    CopyText(status.registryKey, sizeof status.registryKey, path);
    struct stat info {};
    if (path.empty() || (stat(path.c_str(), &info) != 0 && errno == ENOENT)) {
        status.reason = 4;
    }
    return &status;
}

// The library's system-wide mouse hook: only its handle exists here.
HHOOK WINAPI SetMouseHook() {
    return platform::InstallHook();
}

namespace {

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(dialog, QLM_ABOUT_ICON, STM_SETICON, static_cast<WPARAM>(lParam), 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

void WINAPI QLMAbout(HWND owner, HICON icon, LPARAM) {
    // The texts are the program's: its module holds the template.
    auto module = owner != nullptr
                      ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE))
                      : nullptr;
    if (module == nullptr) {
        module = GetModuleHandleA(nullptr);
    }
    static_cast<void>(DialogBoxParamA(module, MAKEINTRESOURCEA(QLM_ABOUT_DIALOG), owner,
                                      AboutDialogProc, reinterpret_cast<LPARAM>(icon)));
}

namespace platform::testing {

void SetUserFolder(const std::string &folder) {
    config::SetUserFolderOverride(folder);
}

void SetInstalledFolder(const std::string &folder) {
    config::SetInstalledFolderOverride(folder);
}

void SetConfigItem(int item, int value) {
    config::WriteItem(item, std::to_string(value));
}

void SetConfigItem(int item, const std::string &value) {
    config::WriteItem(item, value);
}

void ClearConfigItem(int item) {
    config::WriteItem(item, std::nullopt);
}

std::optional<std::string> ConfigItem(int item) {
    return config::ItemText(item);
}

void SetCfgStatus(const CfgStatus &status) {
    config::testStatus = status;
}

// Only a store in a folder a test gave is removed, never the user's own.
void ResetConfigStore() {
    if (config::UserFolderOverridden()) {
        std::string path = config::StorePath();
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
    config::testStatus.reset();
    config::ForgetNotes();
    config::SetUserFolderOverride("");
    config::SetInstalledFolderOverride("");
    config::ForgetCachedItems();
}

} // namespace platform::testing
