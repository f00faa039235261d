// Test driver: the kernel's clock, identity, named objects and waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace platform::testing {

// Named objects of this process get their own names, apart from real servers and other
// test processes of the same user ("" = the user's ordinary names).
void SetObjectNamespace(const std::string &name);
// Removes the names of every named object this process opened (open handles and views
// keep working).
void RemoveNamedObjects();

// Finite waits (WaitForSingleObject) longer than this many milliseconds end after it
// instead, so that a test can see a 60-second wait time out. 0 = no limit.
void LimitWaitTimeouts(DWORD milliseconds);

// GetTickCount adds this offset (on top of the setting TESSELLAN_TICK_OFFSET).
void SetTickOffset(DWORD offset);
// GetTickCount answers value until ThawTickCount; AdvanceTickCount moves a frozen clock.
void FreezeTickCount(DWORD value);
void AdvanceTickCount(DWORD milliseconds);
void ThawTickCount();
// Each reading of a frozen clock moves it on by this many milliseconds afterwards (0: none),
// so that code that polls the clock in a loop sees time pass. Thawing resets it to 0.
void SetFrozenTickStep(DWORD milliseconds);

// GetVersionExA and GetVersion answer this identity until ResetWindowsVersion (which
// returns to the setting TESSELLAN_WINDOWS_VERSION or NT 5.0).
void SetWindowsVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build);
void ResetWindowsVersion();

// GetSystemDefaultLangID answers this language until ResetSystemLanguage (which returns to
// the setting TESSELLAN_LANGUAGE or 0x0409).
void SetSystemLanguage(LANGID language);
void ResetSystemLanguage();

// The last limit given to GdiSetBatchLimit (0 before any call).
DWORD GdiBatchLimit();

// SetMessageQueue succeeds for sizes 1 to largest (default 120; a negative value restores it)
// and records every size asked for; this forgets the requests and the size set.
void LimitMessageQueueSize(int largest);
std::vector<int> MessageQueueRequests();
// The size the last successful SetMessageQueue set (8, 16-bit Windows' default, before).
int MessageQueueSize();

// Programs started with WinExec, in order: the command line as given, its words and the show
// command (also when the start failed).
struct StartedProgram {
    std::string commandLine;
    std::vector<std::string> words;
    UINT showCommand;
};
std::vector<StartedProgram> StartedPrograms();
void ForgetStartedPrograms();
// ShellExecuteA records its starts among these too (the file, then the parameters' words).

// WinHelpA calls, in order: the help file, command and data, and whether the file existed.
struct HelpCall {
    std::string file;
    UINT command;
    std::uint64_t data;
    bool opened;
};
std::vector<HelpCall> HelpCallsMade();
void ForgetHelpCalls();

} // namespace platform::testing
