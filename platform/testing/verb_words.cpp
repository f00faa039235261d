#include "platform/testing/verb_words.h"

#include <cctype>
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

std::optional<std::string> FromHex(const std::string &hex) {
    if (hex == "-") {
        return std::string();
    }
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto high = static_cast<unsigned char>(hex[i]);
        const auto low = static_cast<unsigned char>(hex[i + 1]);
        if (std::isxdigit(high) == 0 || std::isxdigit(low) == 0) {
            return std::nullopt;
        }
        const char pair[3] = {hex[i], hex[i + 1], '\0'};
        bytes += static_cast<char>(std::strtoul(pair, nullptr, 16));
    }
    return bytes;
}

bool Need(const Args &args, std::size_t low, std::size_t high, ControlReply &reply) {
    if (args.size() < low || args.size() > high) {
        reply.error = "wrong number of arguments";
        return false;
    }
    return true;
}

} // namespace platform::testing::verbs
