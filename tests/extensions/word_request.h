// An extension request as the dispatcher hands it over: the major and minor opcodes, the length
// in four-byte units and the words after the header, in this machine's byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/client.h"

// Fills `request` and points the client at it.
inline void SetWordRequest(ClientPtr client, std::vector<std::uint8_t> &request, int major,
                           std::uint8_t minor, const std::vector<std::uint32_t> &words) {
    request.assign(4 + words.size() * 4, 0);
    request[0] = static_cast<std::uint8_t>(major);
    request[1] = minor;
    const auto units = static_cast<std::uint16_t>(1 + words.size());
    std::memcpy(&request[2], &units, 2);
    if (!words.empty()) {
        std::memcpy(&request[4], words.data(), words.size() * 4);
    }
    client->requestBuffer = request.data();
    client->req_len = units;
}
