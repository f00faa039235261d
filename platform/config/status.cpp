// The store's status record and the library's two interactive services, headless.
#include <cstring>
#include <optional>

#include <pwd.h>
#include <unistd.h>

#include <qlmcfg.h>

#include "platform/config/store.h"
#include "platform/user/hooks.h"
#include "platform/testing/config.h"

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

// A file store that opened without error; the "key" names the store file.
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
    CopyText(status.registryKey, sizeof status.registryKey, StorePath());
    return &status;
}

// The library's system-wide mouse hook: installed, never called on this machine.
HHOOK WINAPI SetMouseHook() {
    return platform::InstallHook();
}

void WINAPI QLMAbout(HWND owner, HICON icon, LPARAM reserved) {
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
    config::SetUserFolderOverride("");
    config::SetInstalledFolderOverride("");
    config::ForgetCachedItems();
}

} // namespace platform::testing
