// Test driver: in-process doubles of the optional libraries that LoadLibraryA can find.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/loader/string_table.h"

namespace platform::testing {

// One exported entry point: by name, or by ordinal when name is null.
struct LibraryExport {
    const char *name;
    WORD ordinal;
    FARPROC proc;
};

// A library LoadLibraryA can load. Without a registered double, every library is absent.
struct LibraryDouble {
    std::vector<LibraryExport> exports;
    std::vector<StringResource> strings;
};

// Makes the library loadable under its file name (compared without letter case and
// without folder; ".dll" is implied when the name has no extension). Replaces an earlier
// registration of the same name; a loaded copy keeps working until it is freed.
void RegisterLibraryDouble(const std::string &fileName, LibraryDouble library);
// The library becomes absent again (loaded copies stay until freed).
void UnregisterLibraryDouble(const std::string &fileName);
// Forgets every double and every loaded copy.
void ResetLibraryDoubles();
// How many times LoadLibraryA succeeded for the name, and whether it is loaded now.
int LibraryLoadCount(const std::string &fileName);
bool LibraryIsLoaded(const std::string &fileName);

// The built-in doubles (library_doubles.cpp), offered to LoadLibraryA when the setting
// TESSELLAN_LIBRARIES (names separated by commas or blanks, ".dll" implied) names them:
// "imm32" (the input method manager), "jqt32" (Latin-1 to compound text and back),
// "zerezo32" (the data bridge: echoes what it is given), "odsuphn" (the support library) and
// "radizu32" (the Win32s thunk library). "KERNEL32.DLL" is always there; under a Win32s
// identity it exports UTRegister and UTUnRegister, and UTRegister finds "RADIZU32.DLL" only
// when it is offered. The name is lower case with its extension.
std::optional<LibraryDouble> OfferedLibraryDouble(const std::string &normalizedName);

// The calls the built-in doubles received, one line each (for example "LQInit 1078 0x...",
// "LQMessage 5", "ODSuppOnCommandRange 2003"), oldest first, by library name.
std::vector<std::string> LibraryCalls(const std::string &fileName);
// Forgets the calls, the input method's result, the bridge's waiting bytes and the thunk's
// registration and outcome.
void ResetBuiltInDoubles();

// The input method's result string (ImmGetCompositionStringA with GCS_RESULTSTR), and whether
// ImmGetContext gives a context.
void SetImeResult(const std::string &result);
void SetImeContextAvailable(bool available);

// The Win32s thunk library writes this outcome (success word, error code) into the argument
// block at registration and after each command (default: success 1, error 0).
void SetThunkOutcome(unsigned short success, short error);
// One call of the thunk library: the command (0 for the registration), the first 0x98 bytes
// of the argument block as the library saw them, the offsets of the fields in the
// translation list, and whether the call's buffer was null.
struct ThunkCall {
    unsigned command;
    std::vector<unsigned char> block;
    std::vector<std::size_t> pointerFields;
    bool nullBuffer;
};
std::vector<ThunkCall> ThunkCalls();

} // namespace platform::testing
