// Swapped entries (SwappedProcVector) of the window, atom, property, selection, event, grab,
// best-size, screen-saver and host requests, and the two shared entries (SProcSimpleReq,
// SProcResourceReq) that many requests use.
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

int SProcCreateWindow(ClientPtr client);
int SProcChangeWindowAttributes(ClientPtr client);
int SProcReparentWindow(ClientPtr client);
int SProcConfigureWindow(ClientPtr client);
int SProcInternAtom(ClientPtr client);
int SProcChangeProperty(ClientPtr client);
int SProcDeleteProperty(ClientPtr client);
int SProcGetProperty(ClientPtr client);
int SProcSetSelectionOwner(ClientPtr client);
int SProcConvertSelection(ClientPtr client);
int SProcSendEvent(ClientPtr client);
int SProcGrabPointer(ClientPtr client);
int SProcGrabButton(ClientPtr client);
int SProcUngrabButton(ClientPtr client);
int SProcChangeActivePointerGrab(ClientPtr client);
int SProcGrabKeyboard(ClientPtr client);
int SProcGrabKey(ClientPtr client);
int SProcUngrabKey(ClientPtr client);
int SProcTranslateCoordinates(ClientPtr client);
int SProcQueryBestSize(ClientPtr client);
int SProcSetScreenSaver(ClientPtr client);
int SProcChangeHosts(ClientPtr client);
int SProcRotateProperties(ClientPtr client);
int SProcGetMotionEvents(ClientPtr client);
int SProcWarpPointer(ClientPtr client);
int SProcSetInputFocus(ClientPtr client);
int SProcChangeKeyboardMapping(ClientPtr client);
int SProcChangeKeyboardControl(ClientPtr client);
int SProcChangePointerControl(ClientPtr client);
