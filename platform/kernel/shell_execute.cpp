// ShellExecuteA: a program started by its file, through the same record as WinExec.
#include <string>

#include <sys/stat.h>

#include <shellapi.h>
#include <windows.h>

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR,
                               INT showCommand) {
    if (file == nullptr || *file == '\0' ||
        (operation != nullptr && std::string(operation) != "open")) {
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(ERROR_FILE_NOT_FOUND));
    }
    std::string path = file;
    for (char &c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    struct stat status{};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(ERROR_FILE_NOT_FOUND));
    }
    // The file is one word of the command line whatever it holds.
    std::string command = "\"" + path + "\"";
    if (parameters != nullptr && *parameters != '\0') {
        command += ' ';
        command += parameters;
    }
    const UINT result = WinExec(command.c_str(), static_cast<UINT>(showCommand));
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(result));
}
