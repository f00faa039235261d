// The shared swapped entries, and those of the window, atom, property, selection, event, grab,
// screen-saver and host requests: each turns the request of a client of the other byte order
// into the server's order where it lies, then runs the normal handler.
#include "core/protocol/request_swap.h"

#include <cstring>
#include <initializer_list>

#include "core/events/events.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/x_errors.h"

void SwapRequestTail(ClientPtr client, std::uint32_t offset, SwapUnits units) {
    const std::uint64_t end = static_cast<std::uint64_t>(client->req_len) * 4;
    if (units == SwapUnits::None || offset >= end) {
        return;
    }
    const std::uint32_t unit = units == SwapUnits::Longs ? 4 : 2;
    for (std::uint64_t at = offset; at + unit <= end; at += unit) {
        if (unit == 4) {
            SwapCard32At(client->requestBuffer + static_cast<std::uint32_t>(at));
        } else {
            SwapCard16At(client->requestBuffer + static_cast<std::uint32_t>(at));
        }
    }
}

int SwapAndRun(ClientPtr client, std::uint32_t words, LengthTest test,
               std::initializer_list<std::uint32_t> longs,
               std::initializer_list<std::uint32_t> shorts, SwapUnits rest) {
    std::uint8_t *request = client->requestBuffer;
    SwapCard16At(request + 2);
    if (client->req_len < words || (test == LengthTest::Exactly && client->req_len != words)) {
        return BadLength;
    }
    for (std::uint32_t offset : longs) {
        SwapCard32At(request + offset);
    }
    for (std::uint32_t offset : shorts) {
        SwapCard16At(request + offset);
    }
    SwapRequestTail(client, words * 4, rest);
    return ProcVector[request[0]](client);
}

int SProcSimpleReq(ClientPtr client) {
    SwapCard16At(client->requestBuffer + 2);
    return ProcVector[client->requestBuffer[0]](client);
}

int SProcResourceReq(ClientPtr client) {
    return SwapAndRun(client, 2, LengthTest::AtLeast, {4}, {});
}

int SProcCreateWindow(ClientPtr client) {
    return SwapAndRun(client, 8, LengthTest::AtLeast, {4, 8, 24, 28}, {12, 14, 16, 18, 20, 22},
                      SwapUnits::Longs);
}

int SProcChangeWindowAttributes(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::AtLeast, {4, 8}, {}, SwapUnits::Longs);
}

int SProcReparentWindow(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::Exactly, {4, 8}, {12, 14});
}

int SProcConfigureWindow(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::AtLeast, {4}, {8}, SwapUnits::Longs);
}

int SProcInternAtom(ClientPtr client) {
    return SwapAndRun(client, 2, LengthTest::AtLeast, {}, {4});
}

int SProcChangeProperty(ClientPtr client) {
    // The data is swapped by the format byte, over the whole rest of the request; the data
    // length field does not count.
    const std::uint8_t format = client->req_len >= 5 ? client->requestBuffer[16] : 0;
    const SwapUnits rest = format == 16   ? SwapUnits::Shorts
                           : format == 32 ? SwapUnits::Longs
                                          : SwapUnits::None;
    return SwapAndRun(client, 6, LengthTest::AtLeast, {4, 8, 12, 20}, {}, rest);
}

int SProcDeleteProperty(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::Exactly, {4, 8}, {});
}

int SProcGetProperty(ClientPtr client) {
    return SwapAndRun(client, 6, LengthTest::Exactly, {4, 8, 12, 16, 20}, {});
}

int SProcSetSelectionOwner(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::Exactly, {4, 8, 12}, {});
}

int SProcConvertSelection(ClientPtr client) {
    return SwapAndRun(client, 6, LengthTest::Exactly, {4, 8, 12, 16, 20}, {});
}

int SProcSendEvent(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    SwapCard16At(request + 2);
    if (client->req_len != 11) {
        return BadLength;
    }
    SwapCard32At(request + 4);
    SwapCard32At(request + 8);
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
    return SwapAndRun(client, 6, LengthTest::Exactly, {4, 12, 16, 20}, {8});
}

int SProcGrabButton(ClientPtr client) {
    return SwapAndRun(client, 6, LengthTest::Exactly, {4, 12, 16}, {8, 22});
}

int SProcUngrabButton(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::Exactly, {4}, {8});
}

int SProcChangeActivePointerGrab(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::Exactly, {4, 8}, {12});
}

int SProcGrabKeyboard(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::Exactly, {4, 8}, {});
}

int SProcGrabKey(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::Exactly, {4}, {8});
}

int SProcUngrabKey(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::Exactly, {4}, {8});
}

int SProcTranslateCoordinates(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::Exactly, {4, 8}, {12, 14});
}

int SProcQueryBestSize(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::Exactly, {4}, {8, 10});
}

int SProcSetScreenSaver(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::Exactly, {}, {4, 6});
}

int SProcChangeHosts(ClientPtr client) {
    return SwapAndRun(client, 2, LengthTest::AtLeast, {}, {6});
}

int SProcRotateProperties(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::AtLeast, {4}, {8, 10}, SwapUnits::Longs);
}

int SProcGetMotionEvents(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::Exactly, {4, 8, 12}, {});
}

int SProcWarpPointer(ClientPtr client) {
    return SwapAndRun(client, 6, LengthTest::Exactly, {4, 8}, {12, 14, 16, 18, 20, 22});
}

int SProcSetInputFocus(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::Exactly, {4, 8}, {});
}

int SProcChangeKeyboardMapping(ClientPtr client) {
    return SwapAndRun(client, 2, LengthTest::AtLeast, {}, {}, SwapUnits::Longs);
}

int SProcChangeKeyboardControl(ClientPtr client) {
    return SwapAndRun(client, 2, LengthTest::AtLeast, {4}, {}, SwapUnits::Longs);
}

int SProcChangePointerControl(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::Exactly, {}, {4, 6, 8});
}
