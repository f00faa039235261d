// The swapped entries of the window, property, selection, event, grab, screen-saver and host
// requests: each turns the request of a client of the other byte order into the server's order
// where it lies, then runs the normal handler.
#include "core/protocol/request_swap.h"

#include <cstring>
#include <initializer_list>

#include "core/protocol/dispatch.h"
#include "core/events/events.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/x_errors.h"

namespace {

enum class Test { AtLeast, Exactly };
enum class Rest { None, Longs, Shorts };

void Swap16At(std::uint8_t *request, std::uint32_t offset) {
    std::uint16_t value;
    std::memcpy(&value, request + offset, sizeof value);
    SwapShorts(&value, 1);
    std::memcpy(request + offset, &value, sizeof value);
}

void Swap32At(std::uint8_t *request, std::uint32_t offset) {
    std::uint32_t value;
    std::memcpy(&value, request + offset, sizeof value);
    SwapLongs(&value, 1);
    std::memcpy(request + offset, &value, sizeof value);
}

// Swaps units of 2 or 4 bytes from offset to the end of the request.
void SwapRest(ClientPtr client, std::uint32_t offset, Rest rest) {
    const std::uint64_t end = static_cast<std::uint64_t>(client->req_len) * 4;
    if (rest == Rest::None || offset >= end) {
        return;
    }
    const std::uint32_t unit = rest == Rest::Longs ? 4 : 2;
    for (std::uint64_t at = offset; at + unit <= end; at += unit) {
        if (unit == 4) {
            Swap32At(client->requestBuffer, static_cast<std::uint32_t>(at));
        } else {
            Swap16At(client->requestBuffer, static_cast<std::uint32_t>(at));
        }
    }
}

// The length field first, then the length test against the fixed size in words, the fixed
// fields, the rest after the fixed part, and the normal handler of the request's opcode.
int SwapAndRun(ClientPtr client, std::uint32_t words, Test test,
               std::initializer_list<std::uint32_t> longs,
               std::initializer_list<std::uint32_t> shorts, Rest rest = Rest::None) {
    std::uint8_t *request = client->requestBuffer;
    Swap16At(request, 2);
    if (client->req_len < words || (test == Test::Exactly && client->req_len != words)) {
        return BadLength;
    }
    for (std::uint32_t offset : longs) {
        Swap32At(request, offset);
    }
    for (std::uint32_t offset : shorts) {
        Swap16At(request, offset);
    }
    SwapRest(client, words * 4, rest);
    return ProcVector[request[0]](client);
}

} // namespace

int SProcCreateWindow(ClientPtr client) {
    return SwapAndRun(client, 8, Test::AtLeast, {4, 8, 24, 28}, {12, 14, 16, 18, 20, 22},
                      Rest::Longs);
}

int SProcChangeWindowAttributes(ClientPtr client) {
    return SwapAndRun(client, 3, Test::AtLeast, {4, 8}, {}, Rest::Longs);
}

int SProcReparentWindow(ClientPtr client) {
    return SwapAndRun(client, 4, Test::Exactly, {4, 8}, {12, 14});
}

int SProcConfigureWindow(ClientPtr client) {
    return SwapAndRun(client, 3, Test::AtLeast, {4}, {8}, Rest::Longs);
}

int SProcChangeProperty(ClientPtr client) {
    // The data is swapped by the format byte, over the whole rest of the request; the data
    // length field does not count.
    const std::uint8_t format = client->req_len >= 5 ? client->requestBuffer[16] : 0;
    const Rest rest = format == 16 ? Rest::Shorts : format == 32 ? Rest::Longs : Rest::None;
    return SwapAndRun(client, 6, Test::AtLeast, {4, 8, 12, 20}, {}, rest);
}

int SProcDeleteProperty(ClientPtr client) {
    return SwapAndRun(client, 3, Test::Exactly, {4, 8}, {});
}

int SProcGetProperty(ClientPtr client) {
    return SwapAndRun(client, 6, Test::Exactly, {4, 8, 12, 16, 20}, {});
}

int SProcSetSelectionOwner(ClientPtr client) {
    return SwapAndRun(client, 4, Test::Exactly, {4, 8, 12}, {});
}

int SProcConvertSelection(ClientPtr client) {
    return SwapAndRun(client, 6, Test::Exactly, {4, 8, 12, 16, 20}, {});
}

int SProcSendEvent(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    Swap16At(request, 2);
    if (client->req_len != 11) {
        return BadLength;
    }
    Swap32At(request, 4);
    Swap32At(request, 8);
    const std::uint8_t code = request[12] & 0x7f;
    EventSwapProc swapper = EventSwapVector[code];
    if (swapper == nullptr || swapper == NotImplementedEvent) {
        client->errorValue = request[12];
        return BadValue;
    }
    ProtocolEvent event;
    std::memcpy(&event, request + 12, sizeof event);
    ProtocolEvent swapped{};
    swapper(&event, &swapped);
    std::memcpy(request + 12, &swapped, sizeof swapped);
    return ProcVector[request[0]](client);
}

int SProcGrabPointer(ClientPtr client) {
    return SwapAndRun(client, 6, Test::Exactly, {4, 12, 16, 20}, {8});
}

int SProcGrabButton(ClientPtr client) {
    return SwapAndRun(client, 6, Test::Exactly, {4, 12, 16}, {8, 22});
}

int SProcUngrabButton(ClientPtr client) {
    return SwapAndRun(client, 3, Test::Exactly, {4}, {8});
}

int SProcChangeActivePointerGrab(ClientPtr client) {
    return SwapAndRun(client, 4, Test::Exactly, {4, 8}, {12});
}

int SProcGrabKeyboard(ClientPtr client) {
    return SwapAndRun(client, 4, Test::Exactly, {4, 8}, {});
}

int SProcGrabKey(ClientPtr client) {
    return SwapAndRun(client, 4, Test::Exactly, {4}, {8});
}

int SProcUngrabKey(ClientPtr client) {
    return SwapAndRun(client, 3, Test::Exactly, {4}, {8});
}

int SProcTranslateCoordinates(ClientPtr client) {
    return SwapAndRun(client, 4, Test::Exactly, {4, 8}, {12, 14});
}

int SProcQueryBestSize(ClientPtr client) {
    return SwapAndRun(client, 3, Test::Exactly, {4}, {8, 10});
}

int SProcSetScreenSaver(ClientPtr client) {
    return SwapAndRun(client, 3, Test::Exactly, {}, {4, 6});
}

int SProcChangeHosts(ClientPtr client) {
    return SwapAndRun(client, 2, Test::AtLeast, {}, {6});
}

int SProcRotateProperties(ClientPtr client) {
    return SwapAndRun(client, 3, Test::AtLeast, {4}, {8, 10}, Rest::Longs);
}
