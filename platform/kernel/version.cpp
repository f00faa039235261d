// The platform's identity and processor, as GetVersionExA, GetVersion and GetSystemInfo
// report them.
#include "platform/kernel/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <unistd.h>

#include <windows.h>

#include "platform/testing/kernel.h"

namespace platform {

namespace {

struct Identity {
    DWORD platformId;
    DWORD major;
    DWORD minor;
    DWORD build;
};

constexpr Identity kDefaultIdentity = {VER_PLATFORM_WIN32_NT, 5, 0, 2195};

std::optional<Identity> testIdentity;

// TESSELLAN_WINDOWS_VERSION = "<platform id>:<major>.<minor>[.<build>]", for example
// "1:4.0.950" for Windows 95 or "2:4.0.1381" for Windows NT 4.0.
std::optional<Identity> ParseIdentity(const char *text) {
    Identity identity{};
    unsigned platformId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
    int used = 0;
    int fields = std::sscanf(text, "%u:%u.%u%n", &platformId, &major, &minor, &used);
    if (fields != 3) {
        return std::nullopt;
    }
    const char *rest = text + used;
    if (*rest == '.') {
        int more = 0;
        if (std::sscanf(rest, ".%u%n", &build, &more) != 1) {
            return std::nullopt;
        }
        rest += more;
    }
    if (*rest != '\0' || platformId > VER_PLATFORM_WIN32_NT || major > 255 || minor > 255 ||
        build > 0xFFFF) {
        return std::nullopt;
    }
    identity = {platformId, major, minor, build};
    return identity;
}

Identity CurrentIdentity() {
    if (testIdentity) {
        return *testIdentity;
    }
    static std::optional<Identity> setting;
    static bool settingRead = false;
    if (!settingRead) {
        settingRead = true;
        const char *text = std::getenv("TESSELLAN_WINDOWS_VERSION");
        if (text != nullptr && *text != '\0') {
            setting = ParseIdentity(text);
            if (!setting) {
                std::fprintf(stderr, "platform: ignoring TESSELLAN_WINDOWS_VERSION=\"%s\"\n", text);
            }
        }
    }
    return setting.value_or(kDefaultIdentity);
}

} // namespace

bool IdentityIsWin32s() {
    return CurrentIdentity().platformId == VER_PLATFORM_WIN32s;
}

namespace testing {

void SetWindowsVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build) {
    testIdentity = Identity{platformId, major, minor, build};
}

void ResetWindowsVersion() {
    testIdentity.reset();
}

} // namespace testing

} // namespace platform

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA versionInformation) {
    if (versionInformation == nullptr ||
        versionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    platform::Identity identity = platform::CurrentIdentity();
    versionInformation->dwMajorVersion = identity.major;
    versionInformation->dwMinorVersion = identity.minor;
    versionInformation->dwBuildNumber = identity.build;
    versionInformation->dwPlatformId = identity.platformId;
    std::memset(versionInformation->szCSDVersion, 0, sizeof versionInformation->szCSDVersion);
    return TRUE;
}

DWORD WINAPI GetVersion() {
    platform::Identity identity = platform::CurrentIdentity();
    DWORD version = identity.major | (identity.minor << 8);
    if (identity.platformId == VER_PLATFORM_WIN32_NT) {
        return version | (identity.build << 16);
    }
    return version | ((identity.build & 0x7FFF) << 16) | 0x80000000;
}

// An Intel processor of the P6 family or later.
void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo) {
    if (systemInfo == nullptr) {
        return;
    }
    std::memset(systemInfo, 0, sizeof *systemInfo);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1) {
        processors = 1;
    }
    if (processors > 32) {
        processors = 32;
    }
    systemInfo->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    systemInfo->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    systemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    systemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
    systemInfo->dwActiveProcessorMask =
        processors == 32 ? 0xFFFFFFFFu : ((DWORD_PTR{1} << processors) - 1);
    systemInfo->dwNumberOfProcessors = static_cast<DWORD>(processors);
    systemInfo->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    systemInfo->dwAllocationGranularity = 65536;
    systemInfo->wProcessorLevel = 6;
    systemInfo->wProcessorRevision = 0;
}
