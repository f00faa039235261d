#include "windows/host/log_file.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <qlmcfg.h>
#include <windows.h>

#include "os/log.h"
#include "windows/host/resources.h"

char ProductCaption[256] = "";
char LanguageLibraryName[256] = "";

namespace {

// Lines above this level are not written; every caller uses level 1.
constexpr int kLogLevel = 5;
// A line is formatted into this many bytes, "\r\n" and the terminator included.
constexpr std::size_t kLineSize = 512;
// Loaded strings hold at most 255 characters.
constexpr int kStringSize = 256;

// Where the log goes when item 8 is not set. The product's ".\logfile.txt" means the file
// "logfile.txt" in the current folder; on this system that is written without the prefix.
constexpr const char *kDefaultLogFile = "logfile.txt";

const char *const kStatusReasons[] = {
    "No error accessing registry.", "Cannot use registry under Win32s.",
    "Unable to load SETSTORE.DLL.", "Unable to find GetCfgKeyPath() routine in DLL.",
    "Registry key does not exist.", "No InstalledPath value in registry.",
};

// Copies at most size - 1 characters and terminates.
void CopyText(const char *text, char *buffer, int size) {
    if (size <= 0) {
        return;
    }
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
}

// The kind of argument one printf conversion takes from the argument list.
enum class ArgumentKind {
    Int,
    Long,
    LongLong,
    Size,
    IntMax,
    PtrDiff,
    Double,
    LongDouble,
    String,
    WideString,
    Pointer
};

// Past a width or precision: '*' takes an int argument, digits take none.
const char *SkipCount(const char *p, std::vector<ArgumentKind> &kinds) {
    if (*p == '*') {
        kinds.push_back(ArgumentKind::Int);
        return p + 1;
    }
    while (*p >= '0' && *p <= '9') {
        ++p;
    }
    return p;
}

// The arguments a printf format consumes, in order; false for a format that could make
// printf write memory or that this reader does not understand (%n, positional arguments,
// unknown conversions).
bool FormatArguments(const char *format, std::vector<ArgumentKind> &kinds) {
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
            ++p;
        }
        p = SkipCount(p, kinds);
        if (*p == '$') {
            return false;
        }
        if (*p == '.') {
            p = SkipCount(p + 1, kinds);
        }
        int longs = 0;
        char size = 0;
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) {
            if (*p == 'l') {
                ++longs;
            } else if (*p == 'q' || *p == 'L') {
                longs = 2;
                size = 'L';
            } else if (*p != 'h') {
                size = *p;
            }
            ++p;
        }
        switch (*p) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            kinds.push_back(size == 'z'   ? ArgumentKind::Size
                            : size == 'j' ? ArgumentKind::IntMax
                            : size == 't' ? ArgumentKind::PtrDiff
                            : longs >= 2  ? ArgumentKind::LongLong
                            : longs == 1  ? ArgumentKind::Long
                                          : ArgumentKind::Int);
            break;
        case 'c':
            kinds.push_back(longs > 0 ? ArgumentKind::Long : ArgumentKind::Int);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            kinds.push_back(size == 'L' ? ArgumentKind::LongDouble : ArgumentKind::Double);
            break;
        case 's':
            kinds.push_back(longs > 0 ? ArgumentKind::WideString : ArgumentKind::String);
            break;
        case 'p':
            kinds.push_back(ArgumentKind::Pointer);
            break;
        default:
            return false;
        }
    }
    return true;
}

// A translation replaces the original only when it takes the same arguments in the same
// order; otherwise the caller's arguments would be read as something they are not.
bool ConversionsMatch(const char *original, const char *translation) {
    std::vector<ArgumentKind> wanted;
    std::vector<ArgumentKind> offered;
    return FormatArguments(original, wanted) && FormatArguments(translation, offered) &&
           wanted == offered;
}

// Loads a string of the language library (loaded for this lookup and freed after it).
// The number of characters, 0 without a library or string.
int LoadLanguageString(UINT id, char *buffer, int size) {
    if (LanguageLibraryName[0] == '\0') {
        return 0;
    }
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(LanguageLibraryName);
    SetErrorMode(previous);
    if (reinterpret_cast<std::uintptr_t>(library) < 32) {
        return 0;
    }
    int length = LoadStringA(library, id, buffer, size);
    FreeLibrary(library);
    return length;
}

void Localize(const char *text, std::span<const char *const> table, UINT base, char *buffer,
              int size) {
    if (size <= 0) {
        return;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (std::strcmp(text, table[i]) != 0) {
            continue;
        }
        char translation[kStringSize];
        int limit = size < kStringSize ? size : kStringSize;
        if (LoadLanguageString(static_cast<UINT>(base + i), translation, limit) > 0 &&
            ConversionsMatch(text, translation)) {
            CopyText(translation, buffer, size);
            return;
        }
        break;
    }
    CopyText(text, buffer, size);
}

// Held while the log is open: a named mutex for the log file's full path, owned by the server
// that empties the file at its start.
HANDLE logMutex = nullptr;

void ReleaseLogMutex() {
    if (logMutex != nullptr) {
        ReleaseMutex(logMutex);
        CloseHandle(logMutex);
        logMutex = nullptr;
    }
}

// Whether a live server other than this one already writes the log file (two displays with
// one user folder): it holds the file's mutex. That server's log is then appended to, not
// emptied under it.
bool LogFileTaken(const char *name) {
    if (logMutex != nullptr) {
        return false; // this server's own
    }
    OFSTRUCT parsed{};
    if (OpenFile(name, &parsed, OF_PARSE) == HFILE_ERROR) {
        return false;
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (const char *c = parsed.szPathName; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    }
    char mutexName[40];
    std::snprintf(mutexName, sizeof mutexName, "TessellanLog_%016llx",
                  static_cast<unsigned long long>(hash));
    logMutex = CreateMutexA(nullptr, FALSE, mutexName);
    if (logMutex == nullptr) {
        return false;
    }
    // Given back however the process ends through exit(), as a handle is on Windows.
    static bool releaseAtExit = false;
    if (!releaseAtExit) {
        releaseAtExit = true;
        std::atexit(ReleaseLogMutex);
    }
    if (WaitForSingleObject(logMutex, 0) == WAIT_TIMEOUT) {
        CloseHandle(logMutex);
        logMutex = nullptr;
        return true;
    }
    return false;
}

// Shows a warning box with the product's caption.
void WarningBox(const char *text) {
    MessageBoxA(nullptr, text, ProductCaption, MB_SYSTEMMODAL | MB_ICONEXCLAMATION);
}

// Whether the file lies inside the user folder, the user's own (mode 0700): a link there is
// the user's doing. Elsewhere, in a folder others may write, it may have been planted.
bool InsideUserFolder(const char *name) {
    char user[MAX_PATH] = "";
    char full[MAX_PATH] = "";
    const int userLength = GetUserPath(user, sizeof user);
    const DWORD fullLength = GetFullPathNameA(name, sizeof full, full, nullptr);
    if (userLength <= 0 || userLength >= static_cast<int>(sizeof user) || fullLength == 0 ||
        fullLength >= sizeof full) {
        return false;
    }
    std::string folder = user;
    for (char &c : folder) {
        c = c == '\\' ? '/' : c;
    }
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    std::string file = full;
    for (char &c : file) {
        c = c == '\\' ? '/' : c;
    }
    return file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0;
}

// Whether the name is now a symbolic link.
bool IsLink(const char *name) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(name, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens the log, emptied or to be appended to. Outside the user folder a link under the log's
// name is not followed (its target could be any file of the user): the file is made (or
// emptied) in place without following one, and refused should a link have taken its place
// before it was opened.
HFILE OpenLogAt(const char *name, bool empty) {
    OFSTRUCT info{};
    if (InsideUserFolder(name)) {
        HFILE file = empty ? HFILE_ERROR : OpenFile(name, &info, OF_WRITE | OF_SHARE_DENY_NONE);
        return file != HFILE_ERROR ? file : OpenFile(name, &info, OF_CREATE | OF_SHARE_DENY_NONE);
    }
    HANDLE made = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              empty ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        return HFILE_ERROR;
    }
    CloseHandle(made);
    HFILE file = OpenFile(name, &info, OF_WRITE | OF_SHARE_DENY_NONE);
    if (file != HFILE_ERROR && IsLink(name)) {
        _lclose(file);
        return HFILE_ERROR;
    }
    return file;
}

// What the configuration store said about lines and values it could not take (already on
// standard error) goes into the log too, ahead of the next line written.
void WriteCfgNotes() {
    char note[kLineSize];
    while (LogFileHandle != HFILE_ERROR) {
        int length = TakeCfgNote(note, static_cast<int>(sizeof note) - 2);
        if (length <= 0) {
            return;
        }
        note[length++] = '\r';
        note[length++] = '\n';
        (void)_lwrite(LogFileHandle, note, static_cast<UINT>(length));
    }
}

} // namespace

bool LogLine(int level, const char *format, ...) {
    if (level > kLogLevel) {
        return true;
    }
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    int formatted = std::vsnprintf(line, kLineSize - 2, format, args);
    va_end(args);
    if (formatted < 0) {
        return false;
    }
    std::size_t length = std::strlen(line);
    line[length++] = '\r';
    line[length++] = '\n';
    MirrorLogText(line, length);
    if (LogFileHandle == HFILE_ERROR) {
        return true;
    }
    WriteCfgNotes();
    return _lwrite(LogFileHandle, line, static_cast<UINT>(length)) == length;
}

void host::ShowWarning(const char *text) {
    LogLine(1, "%s", text);
    WarningBox(text);
}

bool OpenLogFile() {
    char name[128] = "";
    if (!GetPondString(CFG_LOG_FILE, name, sizeof name) || name[0] == '\0') {
        const CfgStatus *status = GetCfgStatus();
        int reason = status != nullptr ? static_cast<int>(status->reason) : 0;
        const char *reasonText = reason >= 0 && reason < static_cast<int>(std::size(kStatusReasons))
                                     ? kStatusReasons[reason]
                                     : "";
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Configuration Access Error -- QLMCFG Status:\n"
                      "   Using Registry: %s\n"
                      "   Reason        : %s\n"
                      "   User Name     : %s\n"
                      "   Registry Key  :%s\n\n"
                      "Cannot use configured logfile.  Using \".\\logfile.txt\" instead.",
                      status != nullptr && status->usingRegistry ? "TRUE" : "FALSE", reasonText,
                      status != nullptr ? status->userName : "",
                      status != nullptr ? status->registryKey : "");
        LogLine(1, "%s", text);
        WarningBox(text);
        CopyText(kDefaultLogFile, name, sizeof name);
    }
    HFILE file = HFILE_ERROR;
    if (LogFileTaken(name)) {
        file = OpenLogAt(name, false);
        if (file != HFILE_ERROR) {
            (void)_llseek(file, 0, FILE_END);
        }
    }
    if (file == HFILE_ERROR) {
        file = OpenLogAt(name, true);
    }
    if (file != HFILE_ERROR) {
        LogFileHandle = file;
        WriteCfgNotes();
        return true;
    }
    char format[kStringSize];
    LocalizeErrorFormat("Failed to open logfile: %s\n", format, sizeof format);
    char text[kLineSize];
    std::snprintf(text, sizeof text, format, name);
    LogLine(1, "%s", text);
    WarningBox(text);
    return false;
}

void AppendToLogFile(const char *text) {
    char name[128] = "";
    if (!GetPondString(CFG_LOG_FILE, name, sizeof name) || name[0] == '\0') {
        CopyText(kDefaultLogFile, name, sizeof name);
    }
    HFILE file = OpenLogAt(name, false);
    if (file == HFILE_ERROR) {
        return;
    }
    (void)_llseek(file, 0, FILE_END);
    for (const char *line = text; *line != '\0';) {
        const char *end = std::strchr(line, '\n');
        std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
        (void)_lwrite(file, line, static_cast<UINT>(length));
        if (end == nullptr) {
            break;
        }
        (void)_lwrite(file, "\r\n", 2);
        line = end + 1;
    }
    _lclose(file);
}

void CloseLogFile() {
    WriteCfgNotes();
    if (LogFileHandle != HFILE_ERROR) {
        _lclose(LogFileHandle);
        LogFileHandle = HFILE_ERROR;
    }
    ReleaseLogMutex();
}

void SelectLanguageLibrary() {
    char name[sizeof LanguageLibraryName] = "";
    LanguageLibraryName[0] = '\0';
    if (!GetPondString(CFG_LANGUAGE_DLL, name, sizeof name) || name[0] == '\0') {
        return;
    }
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(name);
    SetErrorMode(previous);
    if (reinterpret_cast<std::uintptr_t>(library) >= 32) {
        CopyText(name, LanguageLibraryName, sizeof LanguageLibraryName);
        FreeLibrary(library);
    }
}

void host::LocalizeFatalText(const char *text, char *buffer, int size) {
    Localize(text, FatalTextTable(), IDS_FATAL_TEXT_BASE, buffer, size);
}

void host::LocalizeErrorFormat(const char *format, char *buffer, int size) {
    Localize(format, ErrorFormatTable(), IDS_ERROR_FORMAT_BASE, buffer, size);
}

int LoadLocalizedString(UINT id, char *buffer, int size, ...) {
    RegisterProgramStrings();
    char original[kStringSize];
    int originalLength = LoadStringA(GetModuleHandleA(nullptr), id, original, sizeof original);
    char translation[kStringSize];
    const char *format = originalLength > 0 ? original : nullptr;
    if (LoadLanguageString(id, translation, sizeof translation) > 0 &&
        ConversionsMatch(originalLength > 0 ? original : "", translation)) {
        format = translation;
    }
    if (format == nullptr || size <= 0) {
        return 0;
    }
    va_list args;
    va_start(args, size);
    int formatted = std::vsnprintf(buffer, static_cast<std::size_t>(size), format, args);
    va_end(args);
    if (formatted < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int>(std::strlen(buffer));
}
