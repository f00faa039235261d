// Test driver: in-process doubles of the optional libraries that LoadLibraryA can find.
#pragma once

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

} // namespace platform::testing
