// The words of control-socket verbs: numbers in range, window handles, and handles and texts
// written back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/testing/control_socket.h"

namespace platform::testing::verbs {

// A verb's arguments, its name left out.
using Args = std::vector<std::string>;

// A decimal, octal or 0x hexadecimal number within [low, high]; none otherwise.
[[nodiscard]] std::optional<long long> Number(const std::string &text, long long low,
                                              long long high);
// A live window named by its handle's number.
[[nodiscard]] std::optional<HWND> Window(const std::string &text);
// A handle as 0x followed by eight hex digits.
[[nodiscard]] std::string Hex(HWND hwnd);
// A text as a quoted word: quotes, backslashes and control bytes escaped.
[[nodiscard]] std::string Quoted(const std::string &text);
// Bytes written as pairs of hex digits ("-" for none); none when a pair is not two digits.
[[nodiscard]] std::optional<std::string> FromHex(const std::string &hex);
// Whether the verb has from low to high arguments; else the reply says it has not.
bool Need(const Args &args, std::size_t low, std::size_t high, ControlReply &reply);

// A verb whose one argument is a window: the reply says error when the argument names no live
// window or op(window) fails.
template <typename Op>
void WindowVerb(const Args &args, ControlReply &reply, const char *error, Op op) {
    if (!Need(args, 1, 1, reply)) {
        return;
    }
    std::optional<HWND> hwnd = Window(args[0]);
    if (!hwnd || !op(*hwnd)) {
        reply.error = error;
    }
}

} // namespace platform::testing::verbs
