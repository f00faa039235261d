// Wire layouts of the XC-APPGROUP extension (version 1.0), which xcb-proto does not describe,
// written from its protocol document in the form of the generated ones (wire/xproto.h): one
// packed structure per request and reply, fields at their byte offsets, and the in-place swap
// of a request's fields after its header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/protocol/byte_order.h"

namespace wire::appgroup {

#pragma pack(push, 1)

struct QueryVersionRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint16_t client_major_version{};
    std::uint16_t client_minor_version{};

    static constexpr std::size_t kSize = 8;
    static constexpr std::uint8_t kMinor = 0;
    static constexpr std::uint32_t kWords = 2;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 4);
        SwapCard16At(b + 6);
    }
};

struct QueryVersionReply {
    std::uint8_t response_type = 1;
    std::uint8_t pad0{};
    std::uint16_t sequence{};
    std::uint32_t length{};
    std::uint16_t server_major_version{};
    std::uint16_t server_minor_version{};
    std::uint8_t pad1[20]{};

    static constexpr std::size_t kSize = 32;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
        SwapCard32At(b + 4);
        SwapCard16At(b + 8);
        SwapCard16At(b + 10);
    }
};

// Followed by one 32-bit value per bit of attrib_mask, lowest bit first.
struct CreateRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint32_t app_group{};
    std::uint32_t attrib_mask{};

    static constexpr std::size_t kSize = 12;
    static constexpr std::uint8_t kMinor = 1;
    static constexpr std::uint32_t kWords = 3;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard32At(b + 4);
        SwapCard32At(b + 8);
    }
};

// Destroy (minor 2), GetAttr (minor 3): the request names the application group.
struct GroupRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint32_t app_group{};

    static constexpr std::size_t kSize = 8;
    static constexpr std::uint32_t kWords = 2;
    static void Swap(void *bytes) { SwapCard32At(static_cast<std::uint8_t *>(bytes) + 4); }
};
using DestroyRequest = GroupRequest;
using GetAttrRequest = GroupRequest;

struct GetAttrReply {
    std::uint8_t response_type = 1;
    std::uint8_t pad0{};
    std::uint16_t sequence{};
    std::uint32_t length{};
    std::uint32_t default_root{};
    std::uint32_t root_visual{};
    std::uint32_t default_colormap{};
    std::uint32_t black_pixel{};
    std::uint32_t white_pixel{};
    std::uint8_t single_screen{};
    std::uint8_t app_group_leader{};
    std::uint8_t pad1[2]{};

    static constexpr std::size_t kSize = 32;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
        SwapCard32At(b + 4);
        for (std::size_t at = offsetof(GetAttrReply, default_root);
             at < offsetof(GetAttrReply, single_screen); at += 4) {
            SwapCard32At(b + at);
        }
    }
};

// The application group of the client that owns a resource.
struct QueryRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint32_t resource{};

    static constexpr std::size_t kSize = 8;
    static constexpr std::uint8_t kMinor = 4;
    static constexpr std::uint32_t kWords = 2;
    static void Swap(void *bytes) { SwapCard32At(static_cast<std::uint8_t *>(bytes) + 4); }
};

struct QueryReply {
    std::uint8_t response_type = 1;
    std::uint8_t pad0{};
    std::uint16_t sequence{};
    std::uint32_t length{};
    std::uint32_t app_group{};
    std::uint8_t pad1[20]{};

    static constexpr std::size_t kSize = 32;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
        SwapCard32At(b + 4);
        SwapCard32At(b + 8);
    }
};

// Followed by system_window_len bytes of the window's system handle.
struct CreateAssocRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint32_t window{};
    std::uint16_t window_type{};
    std::uint16_t system_window_len{};

    static constexpr std::size_t kSize = 12;
    static constexpr std::uint8_t kMinor = 5;
    static constexpr std::uint32_t kWords = 3;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard32At(b + 4);
        SwapCard16At(b + 8);
        SwapCard16At(b + 10);
    }
};

struct DestroyAssocRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint32_t window{};

    static constexpr std::size_t kSize = 8;
    static constexpr std::uint8_t kMinor = 6;
    static constexpr std::uint32_t kWords = 2;
    static void Swap(void *bytes) { SwapCard32At(static_cast<std::uint8_t *>(bytes) + 4); }
};

#pragma pack(pop)

static_assert(sizeof(QueryVersionRequest) == QueryVersionRequest::kSize);
static_assert(sizeof(QueryVersionReply) == QueryVersionReply::kSize);
static_assert(sizeof(CreateRequest) == CreateRequest::kSize);
static_assert(sizeof(GroupRequest) == GroupRequest::kSize);
static_assert(sizeof(GetAttrReply) == GetAttrReply::kSize);
static_assert(offsetof(GetAttrReply, single_screen) == 28);
static_assert(sizeof(QueryRequest) == QueryRequest::kSize);
static_assert(sizeof(QueryReply) == QueryReply::kSize);
static_assert(sizeof(CreateAssocRequest) == CreateAssocRequest::kSize);
static_assert(offsetof(CreateAssocRequest, window_type) == 8);
static_assert(sizeof(DestroyAssocRequest) == DestroyAssocRequest::kSize);

} // namespace wire::appgroup
