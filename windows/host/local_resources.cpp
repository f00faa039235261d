#include "windows/host/local_resources.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <windows.h>

#include <qlmcfg.h>

#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/windows/property.h"
#include "os/alloc.h"
#include "os/log.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/resources.h"

namespace {

constexpr Atom XA_RESOURCE_MANAGER = 23;
constexpr Atom XA_STRING = 31;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A file mapped for reading, unmapped and closed when done.
class MappedFile {
  public:
    explicit MappedFile(HANDLE file) : file_(file) {}
    ~MappedFile() {
        if (view_ != nullptr) {
            UnmapViewOfFile(view_);
        }
        if (mapping_ != nullptr) {
            CloseHandle(mapping_);
        }
        CloseHandle(file_);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const char *Map() {
        mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping_ != nullptr) {
            view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
        }
        return static_cast<const char *>(view_);
    }

  private:
    HANDLE file_;
    HANDLE mapping_ = nullptr;
    void *view_ = nullptr;
};

} // namespace

std::size_t ReadResourceLine(const char *position, const char *end, char *line) {
    while (position < end && IsBlank(*position)) {
        ++position;
    }
    std::size_t length = 0;
    while (position < end && *position != '\n' && *position != '\0' &&
           static_cast<unsigned char>(*position) != 0xFF) {
        if (length < kResourceLineMax) {
            line[length++] = *position;
        }
        ++position;
    }
    while (length > 0 && IsBlank(line[length - 1])) {
        --length;
    }
    line[length] = '\0';
    return length;
}

int LoadLocalResources(WindowRecord *root, bool atStart) {
    if (root == nullptr || (atStart && GetPondInt(CFG_LOAD_LOCAL_RESOURCES) == 0)) {
        return 0;
    }
    char path[261];
    if (GetPondString(CFG_LOCAL_RESOURCES_FILE, path, sizeof path) <= 0 || path[0] == '\0') {
        return 0;
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogPrintf("Unable to open local resource file: '%s'.\n", path);
        return 0;
    }
    MappedFile mapped(file);
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const std::uint64_t size = (std::uint64_t{high} << 32) | low;
    if (low == INVALID_FILE_SIZE || size >= MaxPropertyBytes) {
        LogPrintf("Unable to allocate memory for loading local resources.\n");
        return 0;
    }
    auto *result = static_cast<char *>(ServerAlloc(static_cast<long>(size + 1)));
    if (result == nullptr) {
        LogPrintf("Unable to allocate memory for loading local resources.\n");
        return 0;
    }
    // An empty file has nothing to map: it gives an empty property.
    const char *begin = size != 0 ? mapped.Map() : "";
    if (begin == nullptr) {
        LogPrintf("Unable to map local resource file: '%s'.\n", path);
        ServerFree(result);
        return 0;
    }
    const char *end = begin + size;
    std::size_t used = 0;
    char line[kResourceLineMax + 1];
    for (const char *position = begin; position < end;) {
        const std::size_t length = ReadResourceLine(position, end, line);
        if (line[0] != '!') {
            // Every kept line is at most as long as its source line with its line end (or,
            // for the last line without one, shorter by its trailing blanks or cut).
            std::memcpy(result + used, line, length);
            used += length;
            result[used++] = '\n';
        }
        const void *feed = std::memchr(position, '\n', static_cast<std::size_t>(end - position));
        if (feed == nullptr) {
            break;
        }
        position = static_cast<const char *>(feed);
        while (position < end && (*position == '\n' || *position == '\r')) {
            ++position;
        }
    }
    const int status = ChangeWindowProperty(root, XA_RESOURCE_MANAGER, XA_STRING, 8,
                                            PropModeReplace, static_cast<std::uint32_t>(used),
                                            result, false);
    ServerFree(result);
    return status == Success ? 1 : 0;
}

void RemoveLocalResources(WindowRecord *root) {
    if (root == nullptr) {
        return;
    }
    const char nul = '\0';
    static_cast<void>(ChangeWindowProperty(root, XA_RESOURCE_MANAGER, XA_STRING, 8,
                                           PropModeReplace, 1, &nul, false));
}

int EditLocalResources() {
    char folder[MAX_PATH + 1];
    char editor[256];
    char path[261];
    const UINT folderLength = GetWindowsDirectoryA(folder, sizeof folder);
    if (LoadLocalizedString(IDS_NOTEPAD, editor, sizeof editor) <= 0 ||
        GetPondString(CFG_LOCAL_RESOURCES_FILE, path, sizeof path) <= 0 || path[0] == '\0') {
        return 0;
    }
    std::string command;
    if (folderLength > 0 && folderLength < sizeof folder) {
        command = folder;
        if (command.back() != '\\' && command.back() != '/') {
            command += '\\';
        }
    }
    // The path is one argument even with blanks in it; a quote in it cannot end the word.
    command += editor;
    command += " \"";
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '"') {
            command += '\\';
        }
        command += *p;
    }
    command += '"';
    if (WinExec(command.c_str(), SW_SHOWNORMAL) > 31) {
        return 1;
    }
    char text[512];
    char caption[256] = "";
    if (LoadLocalizedString(IDS_CANNOT_EXECUTE, text, sizeof text, command.c_str()) <= 0) {
        std::strncpy(text, command.c_str(), sizeof text - 1);
        text[sizeof text - 1] = '\0';
    }
    static_cast<void>(LoadLocalizedString(IDS_EMPTY_CAPTION, caption, sizeof caption));
    MessageBoxA(mainWindowState.mainWindow, text, caption, MB_ICONEXCLAMATION);
    return 0;
}
