#include "platform/loader/string_table.h"

#include <cstring>
#include <map>
#include <string>

namespace platform {

namespace {

using StringTable = std::map<UINT, std::string>;

std::map<HINSTANCE, StringTable> &Tables() {
    static std::map<HINSTANCE, StringTable> tables;
    return tables;
}

} // namespace

void RegisterStringTable(HINSTANCE instance, std::span<const StringResource> table) {
    StringTable copy;
    for (const StringResource &entry : table) {
        copy[entry.id] = entry.text != nullptr ? entry.text : "";
    }
    Tables()[instance] = std::move(copy);
}

void UnregisterStringTable(HINSTANCE instance) {
    Tables().erase(instance);
}

} // namespace platform

// Copies at most bufferMax - 1 characters and always terminates; the result is the number
// of characters copied, 0 when the module or the string does not exist.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = '\0';
    auto module = platform::Tables().find(instance);
    if (module == platform::Tables().end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    auto entry = module->second.find(id);
    if (entry == module->second.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::size_t length = entry->second.size();
    if (length > static_cast<std::size_t>(bufferMax - 1)) {
        length = static_cast<std::size_t>(bufferMax - 1);
    }
    std::memcpy(buffer, entry->second.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}
