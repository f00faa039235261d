// WinExec and the Windows folder.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>

#include <windows.h>

#include "platform/config/store.h"
#include "platform/kernel/process.h"
#include "platform/kernel/process_handle.h"
#include "platform/testing/kernel.h"

extern char **environ;

namespace {

std::vector<platform::testing::StartedProgram> &Started() {
    static std::vector<platform::testing::StartedProgram> started;
    return started;
}

} // namespace

namespace platform {

// Words of a Windows command line: blanks and tabs separate words, double quotes group
// (their blanks are kept), a backslash before a quote makes it a literal quote, and 2n
// backslashes before a quote give n.
std::vector<std::string> SplitCommandLine(const char *line) {
    std::vector<std::string> words;
    const char *p = line;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        std::string word;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                std::size_t slashes = 0;
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
                if (*p == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        word += '"';
                        ++p;
                    }
                } else {
                    word.append(slashes, '\\');
                }
                continue;
            }
            if (*p == '"') {
                quoted = !quoted;
                ++p;
                continue;
            }
            word += *p++;
        }
        words.push_back(word);
    }
    return words;
}

} // namespace platform

namespace platform {

UINT StartProgram(const std::string &commandLine, std::vector<std::string> words,
                  UINT showCommand) {
    ReapEndedChildren();
    Started().push_back({commandLine, words, showCommand});
    if (words.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    // A Windows path names the program: its separators are this system's.
    for (char &c : words[0]) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        return error == ENOENT || error == ENOTDIR || error == EACCES ? ERROR_FILE_NOT_FOUND : 0;
    }
    ReapLater(pid);
    return 33;
}

} // namespace platform

UINT WINAPI WinExec(LPCSTR commandLine, UINT showCommand) {
    if (commandLine == nullptr) {
        return 0;
    }
    return platform::StartProgram(commandLine, platform::SplitCommandLine(commandLine),
                                  showCommand);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    std::string folder;
    const char *setting = std::getenv("TESSELLAN_WINDOWS_DIR");
    if (setting != nullptr && *setting != '\0') {
        folder = setting;
    } else {
        folder = platform::config::InstalledFolder();
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        return 0;
    }
    if (buffer == nullptr || folder.size() >= size) {
        return static_cast<UINT>(folder.size() + 1);
    }
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}

namespace platform::testing {

std::vector<StartedProgram> StartedPrograms() {
    return Started();
}

void ForgetStartedPrograms() {
    Started().clear();
}

} // namespace platform::testing
