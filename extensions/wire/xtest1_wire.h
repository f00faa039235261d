// Wire layouts of the XTestExtension1 extension, which xcb-proto does not describe, written
// from its protocol document in the form of the generated ones (wire/xproto.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/protocol/byte_order.h"

namespace wire::xtest1 {

#pragma pack(push, 1)

// Followed by nothing: the 64 bytes of actions are part of the request. Their multi-byte
// fields depend on each action's header and are swapped by the extension's code.
struct FakeInputRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint32_t ack{};
    std::uint8_t action_list[64]{};

    static constexpr std::size_t kSize = 72;
    static constexpr std::uint8_t kMinor = 1;
    static constexpr std::uint32_t kWords = 18;
    static void Swap(void *bytes) { SwapCard32At(static_cast<std::uint8_t *>(bytes) + 4); }
};

struct GetInputRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};
    std::uint32_t mode{};

    static constexpr std::size_t kSize = 8;
    static constexpr std::uint8_t kMinor = 2;
    static constexpr std::uint32_t kWords = 2;
    static void Swap(void *bytes) { SwapCard32At(static_cast<std::uint8_t *>(bytes) + 4); }
};

// StopInput (minor 3), Reset (minor 4), QueryInputSize (minor 5): the header only.
struct EmptyRequest {
    std::uint8_t major_opcode{};
    std::uint8_t minor_opcode{};
    std::uint16_t length{};

    static constexpr std::size_t kSize = 4;
    static constexpr std::uint32_t kWords = 1;
    static void Swap(void *) {}
};

struct QueryInputSizeReply {
    std::uint8_t response_type = 1;
    std::uint8_t pad0{};
    std::uint16_t sequence{};
    std::uint32_t length{};
    std::uint32_t size_return{};
    std::uint8_t pad1[20]{};

    static constexpr std::size_t kSize = 32;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
        SwapCard32At(b + 4);
        SwapCard32At(b + 8);
    }
};

// The actions of FakeInput and of the input-action event, told apart by their header byte (the
// low two bits the kind, a delay action 0xF0 and up; the device in the high nibble).
struct KeyAction {
    std::uint8_t header{};
    std::uint8_t keycode{};
    std::uint16_t delay_time{};

    static constexpr std::size_t kSize = 4;
    static void Swap(void *bytes) { SwapCard16At(static_cast<std::uint8_t *>(bytes) + 2); }
};

struct MotionAction {
    std::uint8_t header{};
    std::uint8_t motion_data{}; // x distance in the low nibble, y in the high
    std::uint16_t delay_time{};

    static constexpr std::size_t kSize = 4;
    static void Swap(void *bytes) { SwapCard16At(static_cast<std::uint8_t *>(bytes) + 2); }
};

struct JumpAction {
    std::uint8_t header{};
    std::uint8_t pad0{};
    std::int16_t jumpx{};
    std::int16_t jumpy{};
    std::uint16_t delay_time{};

    static constexpr std::size_t kSize = 8;
    static void Swap(void *bytes) {
        auto *b = static_cast<std::uint8_t *>(bytes);
        SwapCard16At(b + 2);
        SwapCard16At(b + 4);
        SwapCard16At(b + 6);
    }
};

struct DelayAction {
    std::uint8_t header{};
    std::uint8_t pad0[3]{};
    std::uint32_t delay_time{};

    static constexpr std::size_t kSize = 8;
    static void Swap(void *bytes) { SwapCard32At(static_cast<std::uint8_t *>(bytes) + 4); }
};

// The event that carries captured actions; the acknowledge event is the same header with no
// actions.
struct InputActionEvent {
    std::uint8_t response_type{};
    std::uint8_t pad0{};
    std::uint16_t sequence{};
    std::uint8_t actions[28]{};

    static constexpr std::size_t kSize = 32;
    static void Swap(void *bytes) { SwapCard16At(static_cast<std::uint8_t *>(bytes) + 2); }
};

#pragma pack(pop)

static_assert(sizeof(KeyAction) == KeyAction::kSize);
static_assert(offsetof(KeyAction, delay_time) == 2);
static_assert(sizeof(MotionAction) == MotionAction::kSize);
static_assert(offsetof(MotionAction, delay_time) == 2);
static_assert(sizeof(JumpAction) == JumpAction::kSize);
static_assert(offsetof(JumpAction, jumpx) == 2);
static_assert(offsetof(JumpAction, jumpy) == 4);
static_assert(offsetof(JumpAction, delay_time) == 6);
static_assert(sizeof(DelayAction) == DelayAction::kSize);
static_assert(offsetof(DelayAction, delay_time) == 4);
static_assert(sizeof(InputActionEvent) == InputActionEvent::kSize);
static_assert(offsetof(InputActionEvent, actions) == 4);

static_assert(sizeof(FakeInputRequest) == FakeInputRequest::kSize);
static_assert(offsetof(FakeInputRequest, action_list) == 8);
static_assert(sizeof(GetInputRequest) == GetInputRequest::kSize);
static_assert(sizeof(EmptyRequest) == EmptyRequest::kSize);
static_assert(sizeof(QueryInputSizeReply) == QueryInputSizeReply::kSize);

} // namespace wire::xtest1
