// Swapped entries (SwappedProcVector): the shared ones (SProcSimpleReq, SProcResourceReq,
// SwappedRequest) that most requests use, and those of ChangeProperty and SendEvent.
#pragma once

#include <cstdint>

#include "core/client.h"

// How SwapAndRun tests the request's length against its fixed size, and what it swaps after
// the fixed part.
enum class LengthTest { AtLeast, Exactly };
enum class SwapUnits { None, Longs, Shorts };

// Swaps units of 2 or 4 bytes from offset to the end of the request.
void SwapRequestTail(ClientPtr client, std::uint32_t offset, SwapUnits units);
// The swapped entry of most requests: the length field first, then the length test against the
// fixed part's size in words (BadLength), the fixed part's fields (swap), the units after the
// fixed part, and the normal handler of the request's opcode.
int SwapFixedAndRun(ClientPtr client, std::uint32_t words, LengthTest test,
                    void (*swap)(void *request), SwapUnits rest);

// The same by the request's wire layout (wire/xproto.h and the extensions' layouts): its fixed
// size and the swap of its fields.
template <class Layout>
int SwapAndRun(ClientPtr client, LengthTest test, SwapUnits rest = SwapUnits::None) {
    return SwapFixedAndRun(client, Layout::kWords, test, &Layout::Swap, rest);
}

// The swapped entry of a request that needs nothing beyond SwapAndRun: the dispatch tables hold
// its address, one instance per request layout.
template <class Layout, LengthTest test, SwapUnits rest = SwapUnits::None>
int SwappedRequest(ClientPtr client) {
    return SwapAndRun<Layout>(client, test, rest);
}

// Requests whose only field is a resource id at byte 4 (DestroyWindow, FreePixmap...).
struct ResourceRequestLayout {
    std::uint8_t major_opcode;
    std::uint8_t pad0;
    std::uint16_t length;
    std::uint32_t id;

    static constexpr std::uint32_t kWords = 2;
    static void Swap(void *bytes);
};
static_assert(sizeof(ResourceRequestLayout) == 8);

// Swaps the length field of the current request's header (the first step for a client of the
// other byte order: the length is tested before any other field is swapped).
void SwapRequestLength(ClientPtr client);

// The swapped entry of requests without fields to swap: swaps the length, then runs the
// ProcVector entry of the request's major opcode, which tests the length itself.
int SProcSimpleReq(ClientPtr client);
// The swapped entry of requests whose only field is the 32-bit value at byte 4.
int SProcResourceReq(ClientPtr client);

int SProcChangeProperty(ClientPtr client);
int SProcSendEvent(ClientPtr client);
