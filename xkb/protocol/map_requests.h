// The keyboard map reply of GetMap, shared with GetKbdByName: the ranges of a whole
// description, the sizing of a reply whose ranges are chosen, and its writer.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "xkb/keymap/keyboard.h"
#include "wire/xkb.h"

// Adds the components of `which` (map part bits) to rep->present with the ranges of the whole
// description: key types from 0 with all types, per-key components from the minimum key code
// over every key, virtual modifiers 0xffff. Other fields are left as they are.
void XkbSetFullMapRanges(const XkbKeyboard *d, unsigned which, wire::xkb::GetMapReply *rep);

// Sizes a reply whose present bits and ranges (inside the description's key range and type
// count) are filled: a component whose count is 0 or whose data the description lacks is
// dropped (its present bit cleared, its first, count and total set to 0); totalTypes, the other
// totals and rep->length (2 + data bytes / 4) are set. Returns the data length in bytes, which
// always fits the reply's length field.
std::uint32_t XkbSizeMapReply(const XkbKeyboard *d, wire::xkb::GetMapReply *rep);

// Writes rep, sized by XkbSizeMapReply and with response_type, deviceID and sequence filled, in
// host order, then its data, to the client; both are byte-swapped here for a client of the
// other byte order (rep itself is not changed). BadAlloc when the data buffer cannot be had and
// BadImplementation when the data written differs from the sized length or counts (a log line;
// nothing is sent in either case); otherwise the client's connection status.
[[nodiscard]] int XkbSendMap(ClientPtr client, const XkbKeyboard *d, const wire::xkb::GetMapReply *rep);
