// ShellExecuteA and WinHelpA: a program started by its file, and the help viewer's calls.
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <windows.h>

#include "platform/kernel/process.h"
#include "platform/testing/kernel.h"

namespace {

std::vector<platform::testing::HelpCall> &HelpCalls() {
    static std::vector<platform::testing::HelpCall> calls;
    return calls;
}

std::string SystemPath(const char *path) {
    std::string converted = path;
    for (char &c : converted) {
        if (c == '\\') {
            c = '/';
        }
    }
    return converted;
}

} // namespace

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR, INT nShowCmd) {
    auto result = [](UINT value) {
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(value));
    };
    if (lpFile == nullptr || *lpFile == '\0') {
        return result(ERROR_FILE_NOT_FOUND);
    }
    if (lpOperation != nullptr && std::string(lpOperation) != "open") {
        return result(SE_ERR_NOASSOC);
    }
    // The file is one word however many blanks its path holds; only the parameters split.
    std::vector<std::string> words{lpFile};
    std::string commandLine = lpFile;
    if (lpParameters != nullptr && *lpParameters != '\0') {
        for (std::string &word : platform::SplitCommandLine(lpParameters)) {
            words.push_back(std::move(word));
        }
        commandLine += ' ';
        commandLine += lpParameters;
    }
    return result(platform::StartProgram(commandLine, std::move(words),
                                         static_cast<UINT>(nShowCmd)));
}

BOOL WINAPI WinHelpA(HWND, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
    const std::string file = lpszHelp != nullptr ? lpszHelp : "";
    struct stat info{};
    const bool exists = !file.empty() && stat(SystemPath(file.c_str()).c_str(), &info) == 0 &&
                        S_ISREG(info.st_mode);
    HelpCalls().push_back({file, uCommand, static_cast<std::uint64_t>(dwData), exists});
    if (!exists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

namespace platform::testing {

std::vector<HelpCall> HelpCallsMade() {
    return HelpCalls();
}

void ForgetHelpCalls() {
    HelpCalls().clear();
}

} // namespace platform::testing
