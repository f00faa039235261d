// The sizing and the writer of the names reply, shared by GetNames and GetKbdByName. A reply
// is sized once and the writer builds exactly that many bytes of data, or sends nothing.
#pragma once

#include "core/client.h"
#include "xkb/keymap/keyboard.h"
#include "xkb/protocol/names_layouts.h"

// Decides which of the components asked for in reply->which the description can send (the
// others are cleared from which) and sets the reply's counts and masks from the description:
// nTypes, nKTLevels, indicators, virtualMods, groupNames, nKeyAliases and nRadioGroups. The
// caller fills which, firstKey and nKeys (key names outside the description's key range are
// not sent), then the length is set in 4-byte units beyond the first 32 bytes.
void XkbSizeNamesReply(const XkbKeyboard *xkb, xkbGetNamesReply *reply);

// Writes the reply sized by XkbSizeNamesReply (type, sequence number, device id, minimum and
// maximum key codes filled by the caller) and its data from the description. The reply is
// swapped in place for a client of the other byte order. Answers Success; BadAlloc when the
// data cannot be allocated; BadImplementation, with nothing sent, when the data written does
// not match the length.
[[nodiscard]] int XkbSendNames(ClientPtr client, const XkbKeyboard *xkb, xkbGetNamesReply *reply);
