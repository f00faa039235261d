// The Windows entry: detects the platform, makes sure one server runs per display, sets up
// the optional libraries, builds the argument vector and runs the server.
#include "windows/host/winmain.h"

#include <cctype>
#include <cstring>

#include <qlmcfg.h>
#include <windows.h>

#include "core/protocol/connection_setup.h"
#include "core/server_main.h"
#include "os/log.h"
#include "os/wait.h"
#include "os/xdmcp.h"
#include "windows/host/hooks.h"
#include "windows/host/ime.h"
#include "windows/host/instance.h"
#include "windows/host/local_bridge.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/pointer_capture.h"
#include "windows/host/resources.h"
#include "windows/host/startup.h"
#include "windows/host/system_menu.h"
#include "windows/host/x_windows.h"

bool Win32sPlatform = false;
bool WindowsNTPlatform = false;
bool WindowsNT4Platform = false;
HINSTANCE serverInstance = nullptr;
HMODULE ctl3dModule = nullptr;

namespace {

char programName[] = "X";
char accessControlOff[] = "-ac";
// String 291, the default XDMCP display class.
char displayClass[256] = "";

template <typename Proc> Proc Entry(HMODULE module, UINT ordinal) {
    FARPROC proc = GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(ordinal)));
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

void ReadPlatformVersion() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) {
        return;
    }
    Win32sPlatform = version.dwPlatformId == VER_PLATFORM_WIN32s;
    WindowsNTPlatform = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    WindowsNT4Platform = WindowsNTPlatform && version.dwMajorVersion == 4;
}

} // namespace

// Win32s gives a 16-bit message queue of 8 entries unless asked: ask for 64, then 8 fewer
// each time, down to 0.
bool EnlargeMessageQueue() {
    for (int size = 64; size >= 0; size -= 8) {
        if (SetMessageQueue(size)) {
            return true;
        }
    }
    return false;
}

namespace {

// CTL3D32 gives dialogs their three-dimensional look: register the program (ordinal 12),
// then switch on automatic subclassing (ordinal 16).
void RegisterCtl3d(HINSTANCE instance) {
    ctl3dModule = LoadLibraryA("CTL3D32.DLL");
    if (ctl3dModule == nullptr) {
        return;
    }
    using Ctl3dProc = BOOL(WINAPI *)(HINSTANCE);
    auto registerProgram = Entry<Ctl3dProc>(ctl3dModule, 12);
    if (registerProgram != nullptr && registerProgram(instance)) {
        if (auto autoSubclass = Entry<Ctl3dProc>(ctl3dModule, 16)) {
            autoSubclass(instance);
        }
    }
}

void LogString(UINT id) {
    char text[256];
    if (LoadLocalizedString(id, text, sizeof text) > 0) {
        LogLine(1, "%s", text);
    }
}

// "0", "-0", "0x0" and the like: a configured zero, as opposed to text that is no number.
bool IsZeroText(const char *text) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    if (*text == '-' || *text == '+') {
        ++text;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2] != '\0') {
        text += 2;
    }
    bool digits = false;
    while (*text == '0') {
        digits = true;
        ++text;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    return digits && *text == '\0';
}

} // namespace

// Host access control stays on unless the configuration explicitly says 0: an unset item
// does not open the server to every host.
bool AccessControlKept() {
    char text[32];
    if (GetPondString(CFG_KEEP_ACCESS_CONTROL, text, sizeof text) == 0) {
        return true;
    }
    return GetPondInt(CFG_KEEP_ACCESS_CONTROL) != 0 || !IsZeroText(text);
}

int BuildArgumentVector(char *commandLine, bool disableAccessControl,
                        char *(&argv)[kArgumentVectorSize + 1]) {
    int argc = 0;
    argv[argc++] = programName;
    if (disableAccessControl) {
        argv[argc++] = accessControlOff;
    }
    char *p = commandLine != nullptr ? commandLine : programName + 1;
    while (*p != '\0') {
        while (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        char *word = p;
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (*p != '\0') {
            *p++ = '\0';
        }
        if (argc < kArgumentVectorSize) {
            argv[argc++] = word;
        } else {
            LogPrintf("Too many words on the command line: \"%s\" ignored\n", word);
        }
    }
    argv[argc] = nullptr;
    return argc;
}

// 0 when the server ends in order; 1 when it cannot start (the display is already served, the
// log file cannot be opened, the window classes cannot be registered). A fatal error ends the
// process with 1 from ReportFatalServerError.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
    // The core, os/ and drawing/ reach the Windows side only through these.
    RegisterHostHooks();
    serverInstance = instance;
    RegisterProgramStrings();
    ReadPlatformVersion();
    if (Win32sPlatform) {
        if (!EnlargeMessageQueue()) {
            return 1;
        }
    } else {
        GdiSetBatchLimit(100);
    }
    // From here on an interrupt, termination or hang-up only sets the dispatch loop's flags:
    // the server ends (or resets) through its own exit, which gives back the display's record
    // and mutex, the control socket and the temporary font folder.
    InstallServerSignalHandlers();
    if (CheckInstance(commandLine)) {
        return 1;
    }
    mainWindowState.desktopWindow = GetDesktopWindow();
    RegisterCtl3d(instance);
    (void)InitDeviceHook();
    // Every early end below gives the display back at once rather than leaving the record
    // in use for the next server to find stale.
    if (!StartUpServer(instance, commandLine)) {
        ReleaseInstance();
        return 1;
    }
    LogInstanceNotes();
    if (Win32sPlatform && LOBYTE(LOWORD(GetVersion())) < 3) {
        LogString(IDS_NEED_WINDOWS_3);
        ReleaseInstance();
        return 1;
    }
    if (!RegisterMainWindowClass(instance) ||
        (!Win32sPlatform && !RegisterGrabWindowClass(instance))) {
        LogString(IDS_NO_RESOURCES);
        ReleaseInstance();
        return 1;
    }
    LoadTextConversion();
    LoadImeSupport();
    StartImeServer();
    VendorLength = LoadLocalizedString(IDS_VENDOR, VendorString, sizeof VendorString);
    if (LoadLocalizedString(IDS_XDMCP_CLASS, displayClass, sizeof displayClass) > 0) {
        DefaultDisplayClass = displayClass;
    }
    LoadSupportLibrary();

    char *argv[kArgumentVectorSize + 1];
    bool disableAccessControl = !AccessControlKept();
    if (disableAccessControl) {
        LogPrintf("Warning: configuration item 91 is 0: \"-ac\" turns host access control "
                  "off\n");
    }
    int argc = BuildArgumentVector(commandLine, disableAccessControl, argv);
    ServerMain(argc, argv);

    FreeSupportLibrary();
    FreeImeSupport();
    FreeTextConversion();
    ReleaseInstance();
    return 0;
}
