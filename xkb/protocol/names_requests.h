// The sizing and the writer of the names reply, shared by GetNames and GetKbdByName. A reply
// is sized once and the writer builds exactly that many bytes of data, or sends nothing.
#pragma once

#include "core/client.h"
#include "xkb/keymap/keyboard.h"
#include "wire/xkb.h"

// The names components (which). The data after GetNames' and SetNames' fixed part carries, in
// this order and only for the bits set in which: the keycodes, geometry, symbols, physical
// symbols, types and compatibility names (one atom each), the key type names, the level counts
// (one byte per type, padded to 4) and level names, the indicator, virtual modifier and group
// names (one atom per set bit of their masks), the key names (4 bytes each), the key aliases
// (8 bytes each) and the radio-group names. The bits (XKB_KEYCODES_NAME_MASK ...) are the
// protocol's, XKB_ALL_NAMES_MASK the description's (xkb/keymap/keyboard.h).

// Decides which of the components asked for in reply->which the description can send (the
// others are cleared from which) and sets the reply's counts and masks from the description:
// nTypes, nKTLevels, indicators, virtualMods, groupNames, nKeyAliases and nRadioGroups. The
// caller fills which, firstKey and nKeys (key names outside the description's key range are
// not sent), then the length is set in 4-byte units beyond the first 32 bytes.
void XkbSizeNamesReply(const XkbKeyboard *xkb, wire::xkb::GetNamesReply *reply);

// Writes the reply sized by XkbSizeNamesReply (type, sequence number, device id, minimum and
// maximum key codes filled by the caller) and its data from the description. The reply is
// swapped in place for a client of the other byte order. Answers Success; BadAlloc when the
// data cannot be allocated; BadImplementation, with nothing sent, when the data written does
// not match the length.
[[nodiscard]] int XkbSendNames(ClientPtr client, const XkbKeyboard *xkb, wire::xkb::GetNamesReply *reply);
