// An extension's request handlers by minor opcode: one table the extension's dispatch entry
// indexes, built at compile time from (minor opcode, handler) pairs so that each handler stands
// beside its opcode's name.
#pragma once

#include <array>
#include <cstddef>

#include "core/client.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"

struct MinorHandler {
    int minor;
    RequestProc proc;
};

// The handlers indexed by minor opcode, Size entries (the highest minor opcode + 1); a minor
// opcode no pair names holds null. A pair outside the table or a minor opcode named twice does
// not compile.
template <std::size_t Size, std::size_t N>
consteval std::array<RequestProc, Size> MinorTable(const MinorHandler (&handlers)[N]) {
    std::array<RequestProc, Size> table{};
    for (const MinorHandler &handler : handlers) {
        if (handler.minor < 0 || static_cast<std::size_t>(handler.minor) >= Size ||
            table[static_cast<std::size_t>(handler.minor)] != nullptr) {
            throw "minor opcode outside the table or named twice";
        }
        table[static_cast<std::size_t>(handler.minor)] = handler.proc;
    }
    return table;
}

// Runs the handler of the current request's minor opcode; one the table lacks is BadRequest.
template <std::size_t Size>
int DispatchMinor(ClientPtr client, const std::array<RequestProc, Size> &table) {
    const std::size_t minor = RequestMinorOpcode(client);
    if (minor >= Size || table[minor] == nullptr) {
        return BadRequest;
    }
    return table[minor](client);
}
