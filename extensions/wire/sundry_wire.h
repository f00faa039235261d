// Wire layouts of the MIT-SUNDRY-NONSTANDARD extension, which xcb-proto does not describe,
// written from its protocol document in the form of the generated ones (wire/xproto.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/protocol/byte_order.h"

namespace wire::sundry {

#pragma pack(push, 1)

struct SetBugModeRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint8_t on_off{};
    std::uint8_t pad0[3]{};

    static constexpr std::size_t kSize = 8;
    static constexpr std::uint8_t kMinor = 0;
    static constexpr std::uint32_t kWords = 2;
    static void Swap(void *) {}
};

struct GetBugModeRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};

    static constexpr std::size_t kSize = 4;
    static constexpr std::uint8_t kMinor = 1;
    static constexpr std::uint32_t kWords = 1;
    static void Swap(void *) {}
};

struct GetBugModeReply {
    std::uint8_t response_type = 1;
    std::uint8_t on_off{};
    std::uint16_t sequence{};
    std::uint32_t length{};
    std::uint8_t pad0[24]{};

    static constexpr std::size_t kSize = 32;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
        SwapCard32At(b + 4);
    }
};

#pragma pack(pop)

static_assert(sizeof(SetBugModeRequest) == SetBugModeRequest::kSize);
static_assert(offsetof(SetBugModeRequest, on_off) == 4);
static_assert(sizeof(GetBugModeRequest) == GetBugModeRequest::kSize);
static_assert(sizeof(GetBugModeReply) == GetBugModeReply::kSize);

} // namespace wire::sundry
