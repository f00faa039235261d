// Font path elements as SetFontPath carries them: each name after a byte of its length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> Counted(const std::vector<std::string> &names) {
    std::vector<std::uint8_t> bytes;
    for (const std::string &name : names) {
        bytes.push_back(static_cast<std::uint8_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    return bytes;
}
