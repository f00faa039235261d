#include "windows/host/ime.h"

#include "os/log.h"

bool imeSupport = false;

namespace {

HMODULE immModule = nullptr;
FARPROC immGetContext = nullptr;
FARPROC immGetCompositionString = nullptr;
FARPROC immReleaseContext = nullptr;

void ForgetEntries() {
    immGetContext = nullptr;
    immGetCompositionString = nullptr;
    immReleaseContext = nullptr;
}

} // namespace

void LoadImeSupport() {
    UINT previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    immModule = LoadLibraryA("IMM32.DLL");
    SetErrorMode(previousMode);
    if (immModule == nullptr) {
        LogPrintf("Unable to load IMM32.DLL -- No IME Support available.\n");
        return;
    }
    immGetContext = GetProcAddress(immModule, "ImmGetContext");
    immGetCompositionString = GetProcAddress(immModule, "ImmGetCompositionStringA");
    immReleaseContext = GetProcAddress(immModule, "ImmReleaseContext");
    if (immGetContext == nullptr || immGetCompositionString == nullptr ||
        immReleaseContext == nullptr) {
        FreeLibrary(immModule);
        immModule = nullptr;
        ForgetEntries();
        LogPrintf("Unable to get procedure addresses from IMM32.DLL -- No IME Support "
                  "available.\n");
        return;
    }
    imeSupport = true;
    LogPrintf("IMM32.DLL Successfully loaded -- IME support is available.\n");
}

void StartImeServer() {
    if (immModule == nullptr) {
        return;
    }
    // FIXME: on Chinese, Japanese and Korean systems (GetSystemDefaultLangID) start
    // "zivezaza -display <host>:<display>" hidden, once WinExec exists.
}

void FreeImeSupport() {
    if (immModule != nullptr) {
        FreeLibrary(immModule);
        immModule = nullptr;
    }
    ForgetEntries();
    imeSupport = false;
}
