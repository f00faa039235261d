// The user and installation folders of the configuration store.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qlmcfg.h>

#include "platform/config/store.h"

namespace platform::config {

namespace {

std::string userFolderOverride;
std::string installedFolderOverride;

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string HomeFolder() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    const passwd *entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

int CopyOut(const std::string &text, char *buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    if (text.empty() || text.size() >= static_cast<std::size_t>(size)) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

} // namespace

std::string UserFolder() {
    std::string folder = userFolderOverride;
    if (folder.empty()) {
        const char *setting = std::getenv("TESSELLAN_USER_DIR");
        if (setting != nullptr && *setting != '\0') {
            folder = setting;
        } else {
            std::string home = HomeFolder();
            if (home.empty()) {
                return "";
            }
            folder = WithSlash(home) + ".tessellan";
        }
    }
    folder = WithSlash(folder);
    std::string bare = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
    if (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST) {
        // Every reader of a setting asks for the folder: the failure is told once a folder.
        static std::string reported;
        if (bare != reported) {
            reported = bare;
            Note("platform: cannot make the user folder %s: %s\n", bare.c_str(),
                 std::strerror(errno));
        }
        return "";
    }
    struct stat info {};
    if (stat(bare.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return "";
    }
    return folder;
}

std::string InstalledFolder() {
    if (!installedFolderOverride.empty()) {
        return WithSlash(installedFolderOverride);
    }
    const char *setting = std::getenv("TESSELLAN_INSTALL_DIR");
    if (setting != nullptr && *setting != '\0') {
        return WithSlash(setting);
    }
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    std::string executable(path, static_cast<std::size_t>(length));
    std::size_t slash = executable.rfind('/');
    return slash == std::string::npos ? "" : executable.substr(0, slash + 1);
}

void SetUserFolderOverride(const std::string &folder) {
    userFolderOverride = folder;
    ForgetCachedItems();
}

bool UserFolderOverridden() {
    return !userFolderOverride.empty();
}

void SetInstalledFolderOverride(const std::string &folder) {
    installedFolderOverride = folder;
}

} // namespace platform::config

int WINAPI GetInstalledPath(LPSTR buffer, int size) {
    return platform::config::CopyOut(platform::config::InstalledFolder(), buffer, size);
}

int WINAPI GetUserPath(LPSTR buffer, int size) {
    return platform::config::CopyOut(platform::config::UserFolder(), buffer, size);
}
