// The headers every request and reply starts with, which xcb-proto leaves to the transport,
// in the form of the generated layouts (wire/xproto.h). A request's length of 0 announces,
// for a client that enabled BIG-REQUESTS, the big form: a 32-bit length after the header that
// counts its own extra 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/protocol/byte_order.h"

namespace wire::header {

#pragma pack(push, 1)

struct Request {
    std::uint8_t major_opcode{};
    std::uint8_t data{}; // the minor opcode of an extension request, or a field of the request
    std::uint16_t length{};

    static constexpr std::size_t kSize = 4;
    // The header at bytes, which hold at least kSize.
    [[nodiscard]] static Request Read(const void *bytes) {
        Request header;
        std::memcpy(static_cast<void *>(&header), bytes, sizeof header);
        return header;
    }
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
    }
};

struct BigRequest {
    std::uint8_t major_opcode{};
    std::uint8_t data{};
    std::uint16_t zero_length{}; // 0: the length is the next field
    std::uint32_t length{};

    static constexpr std::size_t kSize = 8;
    // The header at bytes, which hold at least kSize.
    [[nodiscard]] static BigRequest Read(const void *bytes) {
        BigRequest header;
        std::memcpy(static_cast<void *>(&header), bytes, sizeof header);
        return header;
    }
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
        SwapCard32At(b + 4);
    }
};

// A reply's first 8 bytes: its type (1 for a reply) and its length in 4-byte units beyond
// the first 32 bytes.
struct Reply {
    std::uint8_t response_type{};
    std::uint8_t data{};
    std::uint16_t sequence{};
    std::uint32_t length{};

    static constexpr std::size_t kSize = 8;
    // The header at bytes, which hold at least kSize.
    [[nodiscard]] static Reply Read(const void *bytes) {
        Reply header;
        std::memcpy(static_cast<void *>(&header), bytes, sizeof header);
        return header;
    }
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
        SwapCard32At(b + 4);
    }
};

#pragma pack(pop)

static_assert(sizeof(Request) == Request::kSize);
static_assert(offsetof(Request, length) == 2);
static_assert(sizeof(BigRequest) == BigRequest::kSize);
static_assert(offsetof(BigRequest, length) == 4);
static_assert(sizeof(Reply) == Reply::kSize);
static_assert(offsetof(Reply, length) == 4);

} // namespace wire::header
