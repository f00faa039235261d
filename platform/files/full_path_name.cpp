// Full path names, made from the text of the name and the current folder alone.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <windows.h>

namespace {

// The current folder, or empty when it cannot be read.
std::string CurrentFolder() {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > 65536) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

} // namespace

DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer,
                              LPSTR *filePart) {
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = fileName;
    if (path[0] != '/') {
        std::string folder = CurrentFolder();
        if (folder.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        path = folder + "/" + path;
    }
    // Components, with "." dropped and ".." taking away the one before it (never the root).
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const std::string &part : parts) {
        full += "/" + part;
    }
    // A name ending in a separator keeps it, as Windows does.
    bool trailing = path.back() == '/' && !parts.empty();
    if (full.empty() || trailing) {
        full += "/";
    }
    if (full.size() + 1 > bufferLength || buffer == nullptr) {
        return static_cast<DWORD>(full.size() + 1);
    }
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart != nullptr) {
        std::size_t last = full.rfind('/');
        *filePart = last + 1 < full.size() ? buffer + last + 1 : nullptr;
    }
    return static_cast<DWORD>(full.size());
}
