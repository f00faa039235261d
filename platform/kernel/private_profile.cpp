// GetPrivateProfileStringA: one entry of an initialisation file ("[section]" lines, then
// "key=value" lines; names compared without regard to case). A file named without a folder is
// looked for in the Windows directory.
#include <cstring>
#include <fstream>
#include <string>

#include <strings.h>
#include <winprofile.h>

#include <windows.h>

namespace {

std::string Trimmed(const std::string &text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string ProfilePath(const char *fileName) {
    if (std::strchr(fileName, '/') != nullptr || std::strchr(fileName, '\\') != nullptr) {
        return fileName;
    }
    char folder[MAX_PATH];
    UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) {
        return fileName;
    }
    return std::string(folder) + "/" + fileName;
}

// The value of the key in the section, when the file has it.
bool FindEntry(const std::string &path, const char *section, const char *key, std::string &value) {
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    std::string line;
    bool inSection = false;
    while (std::getline(file, line)) {
        std::string text = Trimmed(line);
        if (text.empty() || text[0] == ';') {
            continue;
        }
        if (text[0] == '[') {
            std::size_t close = text.find(']');
            inSection = close != std::string::npos &&
                        strcasecmp(Trimmed(text.substr(1, close - 1)).c_str(), section) == 0;
            continue;
        }
        std::size_t equals = text.find('=');
        if (inSection && equals != std::string::npos &&
            strcasecmp(Trimmed(text.substr(0, equals)).c_str(), key) == 0) {
            value = Trimmed(text.substr(equals + 1));
            return true;
        }
    }
    return false;
}

} // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                      DWORD size, LPCSTR fileName) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::string value = defaultValue != nullptr ? defaultValue : "";
    if (section != nullptr && key != nullptr && fileName != nullptr) {
        (void)FindEntry(ProfilePath(fileName), section, key, value);
    }
    const std::size_t length = value.size() < size ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}
