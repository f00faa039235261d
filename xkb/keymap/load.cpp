// Keymap loading through the keymap compiler. The compiler is started directly with an
// argument vector (never through a command interpreter), reads its source from a file in the
// server's private folder and writes the compiled keymap there; its messages go to the log.
// Every file the server makes there is created exclusively and removed after use.
#include "xkb/keymap/load.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <windows.h>

#include "os/alloc.h"
#include "os/connection.h"
#include "os/log.h"
#include "xkb/input/indicators.h"
#include "xkb/init.h"
#include "xkb/utils.h"

namespace {

constexpr std::size_t kPathLimit = 1024;
constexpr DWORD kCompilerTimeLimit = 10000; // ms

const char *const kMessageStart = "The XKEYBOARD keymap compiler (xkbcomp) reports:";
const char *const kMessagePrefix = "> ";
const char *const kMessageEnd = "Errors from xkbcomp are not fatal to the X server";

std::string privateDirectory;
unsigned fileCounter = 0;

bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/';
}

std::string MakeSafe(std::string name) {
    for (char &c : name) {
        if (!NameCharacter(c)) {
            c = '_';
        }
    }
    return name;
}

// A new file name in the private folder (not created).
std::string PrivateFileName(const char *stem, const char *suffix) {
    return XkbPrivateDirectory() + "/" + stem + "-" + std::to_string(++fileCounter) + suffix;
}

// Windows command-line quoting of one argument, so that the platform splits it back into the
// same word.
std::string QuoteArgument(const std::string &word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
        return word;
    }
    std::string quoted = "\"";
    std::size_t slashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            quoted.append(slashes * 2 + 1, '\\');
        } else {
            quoted.append(slashes, '\\');
        }
        slashes = 0;
        quoted += c;
    }
    quoted.append(slashes * 2, '\\');
    quoted += '"';
    return quoted;
}

// Logs the compiler's messages, then removes their file.
void LogMessages(const std::string &path) {
    if (std::FILE *file = std::fopen(path.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::size_t length = std::strlen(line);
            if (length > 0 && line[length - 1] != '\n') {
                LogPrintf("%s\n", line);
            } else {
                LogPrintf("%s", line);
            }
        }
        std::fclose(file);
    }
    std::remove(path.c_str());
}

bool CompilerIsTrusted(const std::string &path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        LogPrintf("Could not invoke keymap compiler\n");
        return false;
    }
    using std::filesystem::perms;
    if ((status.permissions() & (perms::group_write | perms::others_write)) != perms::none) {
        LogPrintf("The keymap compiler %s may be changed by other users; it is not run\n",
                  path.c_str());
        return false;
    }
    return true;
}

// The server's own data folder goes first on the compiler's include path; the base directory
// (-R, the compiler's current folder) and the compiler's default folder follow.
void AddOwnDataDirectory(std::vector<std::string> *words) {
    if (*XkbOwnDataDirectory() != '\0') {
        words->push_back(std::string("-I") + XkbOwnDataDirectory());
    }
}

void RemoveAtExit() {
    XkbRemovePrivateDirectory();
}

} // namespace

void XkbFreeComponentNames(KeymapComponentNames *names) {
    if (names == nullptr) {
        return;
    }
    for (char **name : {&names->keymap, &names->keycodes, &names->types, &names->compat,
                        &names->symbols, &names->geometry}) {
        ServerFree(*name);
        *name = nullptr;
    }
}

std::string XkbCompilerPath() {
    const char *setting = std::getenv("TESSELLAN_XKBCOMP");
    return setting != nullptr && *setting != '\0' ? setting : "/usr/bin/xkbcomp";
}

int XkbCompilerWarningLevel(unsigned debugFlags) {
    if (debugFlags < 2) {
        return 1;
    }
    return debugFlags > 9 ? 10 : static_cast<int>(debugFlags);
}

const std::string &XkbPrivateDirectory() {
    if (!privateDirectory.empty()) {
        return privateDirectory;
    }
    char temp[kPathLimit] = {};
    DWORD length = GetTempPathA(sizeof temp, temp);
    std::string base = length > 0 && length < sizeof temp ? temp : ".";
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) {
        base.pop_back();
    }
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = base + "/tessellanx-xkb-" + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(GetTickCount() + attempt);
        // CreateDirectoryA fails for a name that exists: a folder someone else made is
        // never taken.
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            privateDirectory = candidate;
            static bool cleanupRegistered = false;
            if (!cleanupRegistered) {
                cleanupRegistered = std::atexit(RemoveAtExit) == 0;
            }
            return privateDirectory;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    LogPrintf("Cannot create the keymap folder in %s\n", base.c_str());
    return privateDirectory;
}

void XkbRemovePrivateDirectory() {
    if (privateDirectory.empty()) {
        return;
    }
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(privateDirectory, error)) {
        std::filesystem::remove(entry.path(), error);
    }
    RemoveDirectoryA(privateDirectory.c_str());
    privateDirectory.clear();
}

std::string XkbKeymapOutputName(const char *keymapName) {
    std::string name = keymapName != nullptr && *keymapName != '\0'
                           ? keymapName
                           : std::string("server-") + DisplayNumberText;
    // Only the last component names the output file, so that it lands in the folder itself.
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    name = MakeSafe(name);
    for (char &c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name.empty() ? std::string("server-") + MakeSafe(DisplayNumberText) : name;
}

std::vector<std::string> XkbNamedKeymapArguments(const std::string &keymapName,
                                                 const std::string &outputPath,
                                                 std::string *outputName) {
    if (keymapName.empty() || keymapName.size() >= kPathLimit) {
        return {};
    }
    std::string file = keymapName;
    std::string map;
    const std::size_t open = keymapName.find('(');
    const std::size_t lastOpen = keymapName.rfind('(');
    if (open != std::string::npos) {
        const std::size_t close = keymapName.find(')', lastOpen);
        if (close != std::string::npos) {
            map = keymapName.substr(lastOpen + 1, close - lastOpen - 1);
            file = keymapName.substr(0, open);
        }
    }
    for (const std::string *part : {&file, &map}) {
        for (char c : *part) {
            if (!NameCharacter(c)) {
                return {};
            }
        }
    }
    // A name may not climb out of the keymap folder.
    if (file.empty() || file[0] == '/') {
        return {};
    }
    if (outputName != nullptr) {
        const std::size_t slash = file.rfind('/');
        *outputName = slash == std::string::npos ? file : file.substr(slash + 1);
    }
    const std::string base = XkbBaseDirectory();
    std::vector<std::string> words = {"-w", std::to_string(XkbCompilerWarningLevel(XkbDebugFlags))};
    AddOwnDataDirectory(&words);
    words.insert(words.end(), {"-R" + base, "-xkm"});
    if (!map.empty()) {
        words.push_back("-m");
        words.push_back(map);
    }
    // A keymap file of the server's own is read from its folder (the compiler looks for the
    // source file itself only below -R).
    std::string source = "keymap/" + file;
    if (*XkbOwnDataDirectory() != '\0') {
        std::error_code error;
        const std::string own = std::string(XkbOwnDataDirectory()) + "/" + source;
        if (std::filesystem::is_regular_file(own, error)) {
            source = own;
        }
    }
    words.insert(words.end(), {"-em1", kMessageStart, "-emp", kMessagePrefix, "-eml", kMessageEnd,
                               source, outputPath});
    return words;
}

std::vector<std::string> XkbComponentKeymapArguments(const std::string &outputPath) {
    std::vector<std::string> words = {"-w", std::to_string(XkbCompilerWarningLevel(XkbDebugFlags))};
    AddOwnDataDirectory(&words);
    words.insert(words.end(), {"-R" + std::string(XkbBaseDirectory()), "-xkm", "-", "-em1",
                               kMessageStart, "-emp", kMessagePrefix, "-eml", kMessageEnd,
                               outputPath});
    return words;
}

bool XkbRunCompiler(const std::vector<std::string> &arguments, const char *inputPath) {
    return XkbRunCompilerTo(arguments, inputPath, nullptr);
}

std::string XkbPrivateFileName(const char *stem, const char *suffix) {
    return PrivateFileName(stem, suffix);
}

bool XkbRunCompilerTo(const std::vector<std::string> &arguments, const char *inputPath,
                      const char *outputPath) {
    const std::string compiler = XkbCompilerPath();
    if (!CompilerIsTrusted(compiler) || XkbPrivateDirectory().empty()) {
        return false;
    }
    std::string commandLine = QuoteArgument(compiler);
    for (const std::string &word : arguments) {
        commandLine += ' ';
        commandLine += QuoteArgument(word);
    }
    const std::string messagesPath = PrivateFileName("xkbcomp", ".log");
    HANDLE messages = CreateFileA(messagesPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (messages == INVALID_HANDLE_VALUE) {
        LogPrintf("Could not invoke keymap compiler\n");
        return false;
    }
    HANDLE input = nullptr;
    if (inputPath != nullptr) {
        input = CreateFileA(inputPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (input == INVALID_HANDLE_VALUE) {
            CloseHandle(messages);
            std::remove(messagesPath.c_str());
            LogPrintf("Could not invoke keymap compiler\n");
            return false;
        }
    }
    HANDLE output = messages;
    if (outputPath != nullptr) {
        output = CreateFileA(outputPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (output == INVALID_HANDLE_VALUE) {
            if (input != nullptr) {
                CloseHandle(input);
            }
            CloseHandle(messages);
            std::remove(messagesPath.c_str());
            LogPrintf("Could not invoke keymap compiler\n");
            return false;
        }
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = messages;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessA(compiler.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    if (input != nullptr) {
        CloseHandle(input);
    }
    if (output != messages) {
        CloseHandle(output);
    }
    CloseHandle(messages);
    if (!started) {
        std::remove(messagesPath.c_str());
        LogPrintf("Could not invoke keymap compiler\n");
        return false;
    }
    bool ok = true;
    if (WaitForSingleObject(process.hProcess, kCompilerTimeLimit) != WAIT_OBJECT_0) {
        (void)TerminateProcess(process.hProcess, 1);
        (void)WaitForSingleObject(process.hProcess, INFINITE);
        LogPrintf("The keymap compiler did not finish within %lu s; it was stopped\n",
                  static_cast<unsigned long>(kCompilerTimeLimit / 1000));
        ok = false;
    }
    DWORD exitCode = 1;
    // A listing that finds nothing ends with status 1: only its output counts.
    if (ok && outputPath == nullptr &&
        (!GetExitCodeProcess(process.hProcess, &exitCode) || exitCode != 0)) {
        LogPrintf("The keymap compiler failed (exit status %lu)\n",
                  static_cast<unsigned long>(exitCode));
        ok = false;
    }
    CloseHandle(process.hProcess);
    LogMessages(messagesPath);
    return ok;
}

bool XkbCompileKeymapByName(XkbKeyboard *, const KeymapComponentNames *names, char *nameBuffer,
                            std::size_t bufferSize) {
    if (names == nullptr || names->keymap == nullptr || XkbPrivateDirectory().empty()) {
        return false;
    }
    std::string outputName;
    std::vector<std::string> probe = XkbNamedKeymapArguments(names->keymap, "", &outputName);
    if (probe.empty()) {
        return false;
    }
    outputName = MakeSafe(outputName);
    const std::string outputPath = XkbPrivateDirectory() + "/" + outputName + ".xkm";
    std::remove(outputPath.c_str());
    if (!XkbRunCompiler(XkbNamedKeymapArguments(names->keymap, outputPath, nullptr), nullptr)) {
        std::remove(outputPath.c_str());
        return false;
    }
    if (nameBuffer != nullptr && bufferSize > 0) {
        std::snprintf(nameBuffer, bufferSize, "%s", outputName.c_str());
    }
    return true;
}

bool XkbCompileKeymapFromComponents(XkbKeyboard *d, const KeymapComponentNames *names,
                                    unsigned want, unsigned need, char *nameBuffer,
                                    std::size_t bufferSize) {
    if (nameBuffer != nullptr && bufferSize > 0) {
        nameBuffer[0] = '\0';
    }
    if (XkbPrivateDirectory().empty()) {
        return false;
    }
    const std::string outputName = XkbKeymapOutputName(names->keymap);
    if (XkbPrivateDirectory().size() + outputName.size() + 5 > kPathLimit) {
        return false;
    }
    const std::string outputPath = XkbPrivateDirectory() + "/" + outputName + ".xkm";
    const std::string sourcePath = PrivateFileName("xkb", ".xkb");
    std::FILE *source = std::fopen(sourcePath.c_str(), "wx");
    if (source == nullptr) {
        return false;
    }
    // A name may carry its kind's folder ("keycodes/qlm"): the compiler already looks in
    // that folder, so the prefix is dropped from the source it reads.
    std::string kept[5];
    KeymapComponentNames plain = *names;
    const struct {
        char *KeymapComponentNames::*name;
        const char *folder;
    } kinds[] = {
        {&KeymapComponentNames::keycodes, "keycodes/"},
        {&KeymapComponentNames::types,    "types/"   },
        {&KeymapComponentNames::compat,   "compat/"  },
        {&KeymapComponentNames::symbols,  "symbols/" },
        {&KeymapComponentNames::geometry, "geometry/"},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const char *name = names->*kinds[i].name;
        const std::size_t prefix = std::strlen(kinds[i].folder);
        if (name != nullptr && std::strncmp(name, kinds[i].folder, prefix) == 0 &&
            name[prefix] != '\0') {
            kept[i] = name + prefix;
            plain.*kinds[i].name = kept[i].data();
        }
    }
    bool ok = XkbLibraryWriteKeymapSource(source, plain, d, want, need);
    ok = std::fclose(source) == 0 && ok;
    if (ok) {
        std::remove(outputPath.c_str());
        ok = XkbRunCompiler(XkbComponentKeymapArguments(outputPath), sourcePath.c_str());
    }
    std::remove(sourcePath.c_str());
    if (!ok) {
        std::remove(outputPath.c_str());
        return false;
    }
    if (nameBuffer != nullptr && bufferSize > 0) {
        std::snprintf(nameBuffer, bufferSize, "%s", outputName.c_str());
    }
    return true;
}

std::FILE *XkbOpenCompiledKeymap(const char *name, char *pathBuffer, std::size_t bufferSize) {
    std::string path;
    std::FILE *file = nullptr;
    if (name != nullptr && !XkbPrivateDirectory().empty() &&
        std::strlen(name) + XkbPrivateDirectory().size() + 6 <= kPathLimit &&
        std::strchr(name, '/') == nullptr) {
        path = XkbPrivateDirectory() + "/" + name + ".xkm";
        file = std::fopen(path.c_str(), "rb");
    }
    if (pathBuffer != nullptr && bufferSize > 0) {
        std::snprintf(pathBuffer, bufferSize, "%s", path.c_str());
    }
    return file;
}

unsigned XkbLoadKeymap(InputDevice *device, const KeymapComponentNames *names, unsigned want,
                       unsigned need, XkbLoadResult *result, char *nameBuffer,
                       std::size_t bufferSize) {
    *result = XkbLoadResult{};
    XkbDeviceInfo *info = XkbInfoOf(device);
    XkbKeyboard *current = info != nullptr ? info->desc : nullptr;
    const bool anyComponent = names->keycodes != nullptr || names->types != nullptr ||
                              names->compat != nullptr || names->symbols != nullptr ||
                              names->geometry != nullptr;
    if (!anyComponent) {
        if (names->keymap == nullptr ||
            !XkbCompileKeymapByName(current, names, nameBuffer, bufferSize)) {
            return 0;
        }
    } else if (!XkbCompileKeymapFromComponents(current, names, want, need, nameBuffer,
                                               bufferSize)) {
        return 0;
    }
    char path[kPathLimit];
    std::FILE *file = XkbOpenCompiledKeymap(nameBuffer, path, sizeof path);
    if (file == nullptr) {
        LogPrintf("Couldn't open compiled keymap file %s\n", path);
        return 0;
    }
    std::string error;
    const unsigned missing =
        XkbLibraryReadCompiledKeymap(file, need, want, &result->desc, &result->defined, &error);
    std::fclose(file);
    std::remove(path);
    if (result->desc == nullptr) {
        LogPrintf("Error loading keymap %s\n", path);
        return 0;
    }
    return (want | need) & ~missing;
}

bool XkbReadInitialKeymap(const char *name, XkbKeyboard **desc, unsigned *defined) {
    *desc = nullptr;
    *defined = 0;
    const std::string path = std::string(name) + ".xkm";
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        LogPrintf("Error opening keymap file %s, reverting to defaults\n", name);
        return false;
    }
    std::string error;
    (void)XkbLibraryReadCompiledKeymap(file, 0, XKM_ALL_MASK, desc, defined, &error);
    std::fclose(file);
    if (*desc == nullptr) {
        LogPrintf("Error loading keymap file %s (%s)\n", name, error.c_str());
        LogPrintf("      reverting to defaults\n");
        return false;
    }
    return true;
}

bool XkbComponentsFromRules(InputDevice *, const std::string &rulesFile,
                            const XkbRulesVariables &variables, KeymapComponentNames *names) {
    if (rulesFile.empty()) {
        return false;
    }
    const std::string base = XkbBaseDirectory();
    if (base.size() + rulesFile.size() + 8 > kPathLimit) {
        return false;
    }
    const std::string path = base + "/rules/" + rulesFile;
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    const bool ok =
        XkbLibraryComponentsFromRules(file, variables.model.c_str(), variables.layout.c_str(),
                                      variables.variant.c_str(), variables.options.c_str(), names);
    std::fclose(file);
    return ok;
}

XkbKeyboardConfig *XkbReadKeyboardConfig(std::string &rulesFile, XkbRulesVariables &variables,
                                         KeymapComponentNames *names, InputDevice *device) {
    const std::string base = XkbBaseDirectory();
    const std::string deviceName = device != nullptr && device->name != nullptr ? device->name : "";
    if (base.size() + std::strlen(DisplayNumberText) + deviceName.size() + 11 > kPathLimit) {
        return nullptr;
    }
    const std::string path =
        base + "/X" + DisplayNumberText + "-config" + (deviceName.empty() ? "" : ".") + deviceName;
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return nullptr;
    }
    XkbConfigValues values{};
    XkbKeyboardConfig *config = XkbLibraryParseConfig(file, path.c_str(), &values);
    std::fclose(file);
    if (config == nullptr) {
        return nullptr;
    }
    if (!values.rulesFile.empty()) {
        rulesFile = values.rulesFile;
    }
    bool rulesChanged = false;
    for (auto [from, to] : {
             std::pair{&values.model,   &variables.model  },
             std::pair{&values.layout,  &variables.layout },
             std::pair{&values.variant, &variables.variant},
             std::pair{&values.options, &variables.options}
    }) {
        if (!from->empty()) {
            *to = *from;
            rulesChanged = true;
        }
    }
    if (rulesChanged) {
        XkbRememberRulesNames(variables.model.c_str(), variables.layout.c_str(),
                              variables.variant.c_str(), variables.options.c_str());
    }
    auto take = [](const std::string &value, char **into) {
        if (value.empty()) {
            return;
        }
        ServerFree(*into);
        *into = static_cast<char *>(ServerAlloc(static_cast<long>(value.size() + 1)));
        if (*into != nullptr) {
            std::memcpy(*into, value.c_str(), value.size() + 1);
        }
    };
    take(values.keycodes, &names->keycodes);
    take(values.geometry, &names->geometry);
    take(values.symbols, &names->symbols);
    take(values.types, &names->types);
    take(values.compat, &names->compat);
    return config;
}

bool XkbApplyKeyboardConfig(XkbKeyboardConfig *config, XkbDeviceInfo *info) {
    if (config == nullptr) {
        return true;
    }
    const bool result = XkbLibraryApplyConfig(config, info->desc);
    const XkbConfigValues &values = *XkbLibraryConfigValues(config);
    XkbState &state = info->state;
    if (values.replaceInitialMods) {
        state.lockedMods = values.initialMods;
    } else {
        state.lockedMods = static_cast<std::uint8_t>(state.lockedMods | values.initialMods);
        if (values.initialModsClear != 0) {
            state.lockedMods =
                static_cast<std::uint8_t>(state.lockedMods & ~values.initialModsClear);
        }
    }
    XkbComputeEffectiveState(info);
    XkbRecomputeIndicators(info->device, 0xffffffff, false, nullptr, nullptr);
    InputDevice *device = info->device;
    if (device != nullptr && device->kbdfeed != nullptr) {
        KeyboardControl control = device->kbdfeed->ctrl;
        if (values.clickVolume >= 0) {
            control.click = values.clickVolume;
        }
        if (values.bellVolume >= 0) {
            control.bell = values.bellVolume;
        }
        if (values.bellPitch > 0) {
            control.bellPitch = values.bellPitch;
        }
        if (values.bellDuration > 0) {
            control.bellDuration = values.bellDuration;
        }
        device->kbdfeed->ctrl = control;
        if (device->kbdfeed->CtrlProc != nullptr) {
            device->kbdfeed->CtrlProc(device, &device->kbdfeed->ctrl);
        }
    }
    return result;
}

void XkbFreeKeyboardConfig(XkbKeyboardConfig *config) {
    XkbLibraryFreeConfig(config);
}
