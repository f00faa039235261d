// The start-up before ServerMain: the banner, the network start, the configuration message
// and the configuration items kept in globals, read at start-up and again group by group.
#include "windows/host/startup.h"

#include <cstdio>
#include <ctime>

#include <qlmcfg.h>
#include <windows.h>

#include "core/protocol/dispatch.h"
#include "core/protocol/look_ahead.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "os/color_db.h"
#include "os/log.h"
#include "os/options.h"
#include "os/xdmcp_chooser.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/screen.h"
#include "windows/host/color_table.h"
#include "windows/host/instance.h"
#include "windows/host/keyboard_device.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/network.h"
#include "windows/host/pointer_device.h"
#include "windows/host/resources.h"
#include "windows/host/trace.h"
#include "windows/host/window_procs.h"
#include "windows/host/winmain.h"

HostConfiguration hostConfiguration = {};
UINT ConfigurationMessage = 0;

namespace {

constexpr int kLineSize = 512;

// Configured replacements of the built-in default text font and colour database path; the
// command line, parsed later, may replace them again.
char configuredDefaultFont[256] = "";
char configuredColourDatabase[256] = "";

std::uint16_t Low16(int value) {
    return static_cast<std::uint16_t>(value);
}

// Loads a banner string, formats it with the arguments and writes it as one log line.
template <typename... Args> void LogBannerLine(UINT id, Args... args) {
    char line[kLineSize];
    if (LoadLocalizedString(id, line, sizeof line, args...) > 0) {
        LogLine(1, "%s", line);
    }
}

const char *OperatingSystemName(DWORD platformId) {
    switch (platformId) {
    case VER_PLATFORM_WIN32s:
        return "Windows";
    case VER_PLATFORM_WIN32_WINDOWS:
        return "Windows 95";
    case VER_PLATFORM_WIN32_NT:
        return "Windows NT";
    default:
        return "<unknown OS>";
    }
}

// The processor's name for the banner.
void ProcessorName(const SYSTEM_INFO &info, char *buffer, std::size_t size) {
    const char *name = "Unknown CPU";
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
        name = info.wProcessorLevel == 3   ? "Intel 80386"
               : info.wProcessorLevel == 4 ? "Intel 80486"
               : info.wProcessorLevel == 5 ? "Intel Pentium"
                                           : "Unknown Intel";
        break;
    case PROCESSOR_ARCHITECTURE_MIPS:
        name = "MIPS";
        break;
    case PROCESSOR_ARCHITECTURE_ALPHA:
        std::snprintf(buffer, size, "DEC Alpha %d", info.wProcessorLevel);
        return;
    case PROCESSOR_ARCHITECTURE_PPC:
        switch (info.wProcessorLevel) {
        case 1:
            name = "PPC 601";
            break;
        case 3:
            name = "PPC 603";
            break;
        case 4:
            name = "PPC 604";
            break;
        case 6:
            name = "PPC 603+";
            break;
        case 9:
            name = "PPC 604+";
            break;
        case 20:
            name = "PPC 620";
            break;
        default:
            name = "Unknown PPC";
            break;
        }
        break;
    default:
        break;
    }
    std::snprintf(buffer, size, "%s", name);
}

// The window options of group 3 (and the first items of group 4).
void ReadWindowItems() {
    hostConfiguration.edgeScroll = GetPondInt(CFG_EDGE_SCROLL);
    hostConfiguration.scrollBars = GetPondInt(CFG_SCROLL_BARS);
    hostConfiguration.noTitle = GetPondInt(CFG_NO_TITLE);
    hostConfiguration.singleWindow = GetPondInt(CFG_SINGLE_WINDOW);
}

// Items 42, 22 and 7 of group 4.
void ReadPlacementItems() {
    hostConfiguration.windowsPlacement = Low16(GetPondInt(CFG_WINDOWS_PLACEMENT));
    hostConfiguration.focusFollowsActivation = GetPondInt(CFG_FOCUS_FOLLOWS_ACTIVATION);
    int selection = GetPondInt(CFG_CLIPBOARD_SELECTION);
    hostConfiguration.clipboardSelection = selection != 0 ? selection : 1;
}

// Items 32 and 15: the core's reset and bug-compatibility switches, as "-terminate" and
// "bc" set them.
void ReadCoreSwitches() {
    TerminateAtReset = GetPondInt(CFG_TERMINATE_AT_RESET) != 0;
    bugCompatibility = GetPondInt(CFG_BUG_COMPAT) != 0;
}

// The rest of group 4: 40, 74 (Win32s only), 53, 21, 112 with 113.
void ReadRemainingOtherItems() {
    hostConfiguration.grabFollowsPointer = GetPondInt(CFG_GRAB_FOLLOWS_POINTER);
    if (Win32sPlatform) {
        hostConfiguration.cursorOutline = GetPondInt(CFG_CURSOR_OUTLINE);
    }
    hostConfiguration.honourPlaneMask =
        static_cast<std::uint8_t>(GetPondInt(CFG_HONOUR_PLANE_MASK));
    hostConfiguration.gdiResourceLevel = GetPondInt(CFG_GDI_RESOURCE_LEVEL);
    hostConfiguration.noLookahead = GetPondInt(CFG_NO_LOOKAHEAD);
    hostConfiguration.noScrollMerge = GetPondInt(CFG_NO_SCROLL_MERGE);
    LoadLookAheadOptions();
}

bool FileExists(const char *path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Writes the colour database from the program's string resources, one line each ended by a
// line feed, into a new file (an existing file, or a link in its place, is never opened). A
// file that cannot be written whole is removed again, so that the next start writes it anew.
bool WriteColourDatabase(HINSTANCE instance, const char *path) {
    std::FILE *file = std::fopen(path, "wx");
    if (file == nullptr) {
        return false;
    }
    bool written = true;
    for (int i = 0; i < COLOUR_DATABASE_STRING_COUNT && written; ++i) {
        char line[256];
        int length = LoadStringA(instance, static_cast<UINT>(COLOUR_DATABASE_FIRST_STRING + i),
                                 line, sizeof line);
        written = std::fwrite(line, 1, static_cast<std::size_t>(length), file) ==
                      static_cast<std::size_t>(length) &&
                  std::fputc('\n', file) != EOF;
    }
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::remove(path);
    }
    return written;
}

} // namespace

void ReadMouseConfiguration() {
    hostConfiguration.emulate3Buttons = Low16(GetPondInt(CFG_EMULATE_3_BUTTONS));
    hostConfiguration.emulate3Timeout = Low16(GetPondInt(CFG_EMULATE_3_TIMEOUT));
    ReadPointerSettings();
}

void ReadKeyboardConfiguration() {
    hostConfiguration.altKeys = GetPondInt(CFG_ALT_KEYS);
    hostConfiguration.numLock = GetPondInt(CFG_NUMLOCK);
    hostConfiguration.f10ToX = GetPondInt(CFG_F10_TO_X);
    // The translators take the new values; the NumLock policy applies at once.
    ReadKeyboardSettings();
}

void ReadWindowConfiguration() {
    int scrollBars = hostConfiguration.scrollBars;
    ReadWindowItems();
    // Scroll bars that come or go change the frame's client area: lay it out again at once.
    HWND frame = mainWindowState.frameWindow;
    if (frame != nullptr && hostConfiguration.scrollBars != scrollBars &&
        RootWindowTable[0] != nullptr) {
        RECT client{};
        GetClientRect(frame, &client);
        ScrollFrameTo(frame, RootWindowTable[0], 0, 0, client);
    }
}

void ReadOtherConfiguration() {
    ReadWindowConfiguration();
    ReadPlacementItems();
    ReadCoreSwitches();
    ReadRemainingOtherItems();
}

void UpdateConfiguration(WPARAM group) {
    switch (group) {
    case ConfigAllGroups:
        ReadMouseConfiguration();
        ReadKeyboardConfiguration();
        ReadWindowConfiguration();
        ReadOtherConfiguration();
        break;
    case ConfigMouseGroup:
        ReadMouseConfiguration();
        break;
    case ConfigKeyboardGroup:
        ReadKeyboardConfiguration();
        break;
    case ConfigWindowGroup:
        ReadWindowConfiguration();
        break;
    case ConfigOtherGroup:
        ReadOtherConfiguration();
        break;
    case ConfigShutdown:
        DispatchException = DispatchException | DispatchTerminate;
        if (instanceRecord != nullptr) {
            instanceRecord->mainWindow = 0;
        }
        CloseLogFile();
        break;
    case ConfigStartTrace:
        static_cast<void>(OpenTraceFile());
        break;
    case ConfigStopTrace:
        static_cast<void>(StopTrace());
        break;
    default:
        LogPrintf("UpdateConfiguration: invalid parameter %x\n", static_cast<unsigned>(group));
        break;
    }
}

void LogBanner(const char *commandLine) {
    std::time_t now = std::time(nullptr);
    char date[32] = "";
    // std::localtime's shared result is safe here: the server has one thread.
    if (const std::tm *local = std::localtime(&now); local != nullptr) {
        // The 24-character form "Wed Jun 30 21:49:08 1993", without a line end. The day is
        // padded with a space; the Windows run-time's strftime has no %e for that.
        if (std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", local) > 8 &&
            date[8] == '0') {
            date[8] = ' ';
        }
    }
    LogBannerLine(IDS_BANNER_STARTED, date);
    LogBannerLine(IDS_BANNER_COMMAND_LINE, commandLine);
    LogBannerLine(IDS_BANNER_SYSTEM);

    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
        long major = static_cast<long>(version.dwMajorVersion);
        long minor = static_cast<long>(version.dwMinorVersion);
        // Windows 95 keeps its major and minor version in the high word of the build.
        long build = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS
                         ? static_cast<long>(LOWORD(version.dwBuildNumber))
                         : static_cast<long>(version.dwBuildNumber);
        const char *name = OperatingSystemName(version.dwPlatformId);
        if (version.dwPlatformId == VER_PLATFORM_WIN32s) {
            LogBannerLine(IDS_BANNER_OS, name, minor, major, build);
        } else {
            LogBannerLine(IDS_BANNER_OS, name, major, minor, build);
        }
    }

    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    char processor[32];
    ProcessorName(system, processor, sizeof processor);
    LogBannerLine(IDS_BANNER_CPU, processor);

    char configuration[kLineSize] = "";
    const CfgStatus *status = GetCfgStatus();
    if (status != nullptr && status->usingRegistry != 0) {
        LoadLocalizedString(IDS_BANNER_REGISTRY, configuration, sizeof configuration,
                            status->registryKey);
    } else {
        LoadLocalizedString(IDS_BANNER_CFG_FILE, configuration, sizeof configuration);
    }
    LogBannerLine(IDS_BANNER_CONFIGURATION, configuration);

    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    if (HDC dc = GetDC(nullptr); dc != nullptr) {
        width = GetDeviceCaps(dc, HORZRES);
        height = GetDeviceCaps(dc, VERTRES);
        bitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
        ReleaseDC(nullptr, dc);
    }
    LogBannerLine(IDS_BANNER_VIDEO, width, height);
    // 32 bits per pixel give 4294967296 colours, more than a 32-bit count holds.
    unsigned long long colours = bitsPerPixel >= 0 && bitsPerPixel < 64 ? 1ull << bitsPerPixel : 0;
    LogBannerLine(IDS_BANNER_COLOURS, colours);
    LogLine(1, "%s", "");
}

bool StartUpServer(HINSTANCE instance, const char *commandLine) {
    RegisterProgramStrings();
    LoadStringA(instance, IDS_PRODUCT_NAME, ProductCaption, sizeof ProductCaption);
    if (!OpenLogFile()) {
        return false;
    }
    LogBanner(commandLine != nullptr ? commandLine : "");

    StartNetwork();
    ConfigurationMessage = RegisterWindowMessageA("ORBWorksUpdateConfiguration");

    ReadWindowItems();
    ReadPlacementItems();
    ReadCoreSwitches();
    ReadRemainingOtherItems();

    if (GetPondString(CFG_DEFAULT_FONT, configuredDefaultFont, sizeof configuredDefaultFont)) {
        defaultTextFont = configuredDefaultFont;
    }
    if (GetPondString(CFG_RGB_DATABASE, configuredColourDatabase,
                      sizeof configuredColourDatabase)) {
        rgbPath = configuredColourDatabase;
    }

    hostConfiguration.xWindowManager = Low16(GetPondInt(CFG_X_WINDOW_MANAGER));
    hostConfiguration.limitMaximize = GetPondInt(CFG_LIMIT_MAXIMIZE);
    hostConfiguration.keepOnScreen = Low16(GetPondInt(CFG_KEEP_ON_SCREEN));
    hostConfiguration.motifWmInfo = Low16(GetPondInt(CFG_MOTIF_WM_INFO));
    ReadXdmcpConfiguration();
    ReadDefaultVisualConfig();
    ReadWhitePixelConfig();
    ReadBackingStoreConfig();
    ReadSaveUnderConfig();
    ReadGdiObjectBudgetConfig();
    ReadPlaneMaskConfig();
    hostConfiguration.paintDesktopRoot = GetPondInt(CFG_PAINT_DESKTOP_ROOT);
    SelectLanguageLibrary();

    // An existing file is left as it is; a missing one gets the built-in database.
    if (rgbPath[0] != '\0' && !FileExists(rgbPath) &&
        WriteColourDatabase(instance, rgbPath)) {
        LogLine(1, "New RGB_DB '%s' file created", rgbPath);
    }
    return true;
}
