// Swapped entries (SwappedProcVector) of the window, atom, property, selection, event, grab,
// best-size, screen-saver and host requests, and the two shared entries (SProcSimpleReq,
// SProcResourceReq) that many requests use.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/client.h"

// How SwapAndRun tests the request's length against its fixed size, and what it swaps after
// the fixed part.
enum class LengthTest { AtLeast, Exactly };
enum class SwapUnits { None, Longs, Shorts };

// Swaps units of 2 or 4 bytes from offset to the end of the request.
void SwapRequestTail(ClientPtr client, std::uint32_t offset, SwapUnits units);
// The swapped entry of most requests: the length field first, then the length test against the
// fixed size in words (BadLength), the 32-bit and 16-bit fields at the offsets, the units after
// the fixed part, and the normal handler of the request's opcode.
int SwapAndRun(ClientPtr client, std::uint32_t words, LengthTest test,
               std::initializer_list<std::uint32_t> longs,
               std::initializer_list<std::uint32_t> shorts, SwapUnits rest = SwapUnits::None);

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
