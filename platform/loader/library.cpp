#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

#include "platform/kernel/process.h"
#include "platform/loader/string_table.h"
#include "platform/testing/libraries.h"

namespace platform {

using testing::LibraryDouble;
using testing::LibraryExport;

namespace {

// Handles of loaded libraries: well above 32 and the program's own instance.
constexpr std::uintptr_t kFirstLibraryHandle = 0x10000000;
constexpr std::uintptr_t kLibraryHandleStep = 0x10000;

struct LoadedLibrary {
    std::string name;
    LibraryDouble library;
    int references;
};

struct LibraryState {
    std::map<std::string, LibraryDouble> doubles;
    std::map<std::string, int> loadCounts;
    std::map<HMODULE, LoadedLibrary> loaded;
    std::uintptr_t nextHandle = kFirstLibraryHandle;
    UINT errorMode = 0;
};

LibraryState &State() {
    static LibraryState state;
    return state;
}

// "C:\\Dir\\Foo" and "foo.DLL" name the same library.
std::string NormalizeName(const std::string &fileName) {
    std::size_t slash = fileName.find_last_of("\\/");
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    for (char &c : base) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (base.find('.') == std::string::npos) {
        base += ".dll";
    }
    return base;
}

LoadedLibrary *FindLoaded(HMODULE module) {
    auto it = State().loaded.find(module);
    return it == State().loaded.end() ? nullptr : &it->second;
}

} // namespace

namespace testing {

void RegisterLibraryDouble(const std::string &fileName, LibraryDouble library) {
    State().doubles[NormalizeName(fileName)] = std::move(library);
}

void UnregisterLibraryDouble(const std::string &fileName) {
    State().doubles.erase(NormalizeName(fileName));
}

void ResetLibraryDoubles() {
    for (auto &[module, loaded] : State().loaded) {
        UnregisterStringTable(module);
    }
    State().doubles.clear();
    State().loadCounts.clear();
    State().loaded.clear();
    ResetBuiltInDoubles();
}

int LibraryLoadCount(const std::string &fileName) {
    auto it = State().loadCounts.find(NormalizeName(fileName));
    return it == State().loadCounts.end() ? 0 : it->second;
}

bool LibraryIsLoaded(const std::string &fileName) {
    std::string name = NormalizeName(fileName);
    for (const auto &[module, loaded] : State().loaded) {
        if (loaded.name == name) {
            return true;
        }
    }
    return false;
}

} // namespace testing

} // namespace platform

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    using namespace platform;
    if (fileName == nullptr || fileName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = NormalizeName(fileName);
    for (auto &[module, loaded] : State().loaded) {
        if (loaded.name == name) {
            ++loaded.references;
            ++State().loadCounts[name];
            return module;
        }
    }
    std::optional<LibraryDouble> library;
    auto registered = State().doubles.find(name);
    if (registered != State().doubles.end()) {
        library = registered->second;
    } else {
        library = testing::OfferedLibraryDouble(name);
    }
    if (!library) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto module = reinterpret_cast<HMODULE>(State().nextHandle);
    State().nextHandle += kLibraryHandleStep;
    State().loaded[module] = LoadedLibrary{name, *library, 1};
    ++State().loadCounts[name];
    RegisterStringTable(module, library->strings);
    return module;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    using namespace platform;
    LoadedLibrary *loaded = FindLoaded(module);
    if (loaded == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--loaded->references == 0) {
        UnregisterStringTable(module);
        State().loaded.erase(module);
    }
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    using namespace platform;
    LoadedLibrary *loaded = FindLoaded(module);
    if (loaded == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A value below 0x10000 in place of the name is an ordinal, as in Windows.
    auto asNumber = reinterpret_cast<std::uintptr_t>(procName);
    for (const LibraryExport &entry : loaded->library.exports) {
        bool match = asNumber < 0x10000
                         ? entry.name == nullptr && entry.ordinal == asNumber
                         : entry.name != nullptr && std::strcmp(entry.name, procName) == 0;
        if (match && entry.proc != nullptr) {
            return entry.proc;
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    using namespace platform;
    if (moduleName == nullptr) {
        return ProgramInstance();
    }
    std::string name = NormalizeName(moduleName);
    for (const auto &[module, loaded] : State().loaded) {
        if (loaded.name == name) {
            return module;
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Only recorded: the layer never shows the system's error boxes.
UINT WINAPI SetErrorMode(UINT mode) {
    UINT previous = platform::State().errorMode;
    platform::State().errorMode = mode;
    return previous;
}
