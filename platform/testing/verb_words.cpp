#include "platform/testing/verb_words.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform::testing::verbs {

std::optional<long long> Number(const std::string &text, long long low, long long high) {
    if (text.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char *end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<HWND> Window(const std::string &text) {
    std::optional<long long> value = Number(text, 1, 0xFFFFFFFFll);
    if (!value || !IsWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*value)))) {
        return std::nullopt;
    }
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*value));
}

std::string Hex(HWND hwnd) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(hwnd)));
    return text;
}

std::string Quoted(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace platform::testing::verbs
