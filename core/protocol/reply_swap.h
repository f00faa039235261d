// Byte swapping of what the window, property, selection, event and device requests send to a
// client of the other byte order: reply swappers (installed in ReplySwapVector by major
// opcode), list writers (set as the client's reply swap procedure before list data) and event
// swappers (EventSwapVector by event code).
#pragma once

#include <cstdint>

#include "core/client.h"

struct ProtocolEvent;

// In-place swaps of count 32-bit or 16-bit units.
void SwapLongs(std::uint32_t *data, unsigned long count);
void SwapShorts(std::uint16_t *data, unsigned long count);

// List writers: swap in place and write (the data is the caller's temporary), or write a
// swapped copy in pieces (the data is the server's and must stay as it is).
void Swap32Write(ClientPtr client, int size, void *data);
void CopySwap32Write(ClientPtr client, int size, void *data);
void CopySwap16Write(ClientPtr client, int size, void *data);
void SwapHostListWrite(ClientPtr client, int size, void *data);

// Reply swappers.
void SGenericReply(ClientPtr client, int size, void *reply);
// Sequence number and length only (replies whose data are bytes or swapped by a list writer).
void SLengthReply(ClientPtr client, int size, void *reply);
void SGetWindowAttributesReply(ClientPtr client, int size, void *reply);
void SGetGeometryReply(ClientPtr client, int size, void *reply);
void SQueryTreeReply(ClientPtr client, int size, void *reply);
void SGetPropertyReply(ClientPtr client, int size, void *reply);
void SListPropertiesReply(ClientPtr client, int size, void *reply);
void SGetSelectionOwnerReply(ClientPtr client, int size, void *reply);
void SInternAtomReply(ClientPtr client, int size, void *reply);
void SGetAtomNameReply(ClientPtr client, int size, void *reply);
void SGetInputFocusReply(ClientPtr client, int size, void *reply);
void STranslateCoordsReply(ClientPtr client, int size, void *reply);
void SQueryBestSizeReply(ClientPtr client, int size, void *reply);
void SGetKeyboardMappingReply(ClientPtr client, int size, void *reply);
void SGetScreenSaverReply(ClientPtr client, int size, void *reply);
void SListHostsReply(ClientPtr client, int size, void *reply);
void SGetModifierMappingReply(ClientPtr client, int size, void *reply);
void SQueryPointerReply(ClientPtr client, int size, void *reply);
void SGetMotionEventsReply(ClientPtr client, int size, void *reply);
void SGetKeyboardControlReply(ClientPtr client, int size, void *reply);
void SGetPointerControlReply(ClientPtr client, int size, void *reply);

// Event swappers: codes 0 (errors) and 2 to 34, one function for all of them (EventSwapVector
// holds it in each of those slots).
void SwapCoreEvent(const ProtocolEvent *from, ProtocolEvent *to);
