// The writers of the compatibility map and indicator map replies, shared by GetCompatMap,
// GetIndicatorMap and GetKbdByName. A reply is sized once (the Size function) and the writer
// builds exactly that many bytes of data, or sends nothing.
#pragma once

#include "core/client.h"
#include "wire/xkb.h"
#include "xkb/keymap/keyboard.h"

// The reply's length (4-byte units beyond its first 32 bytes) for its nSIRtrn interpretations
// and the group modifiers of groupsRtrn's low four bits.
void XkbSizeCompatMapReply(wire::xkb::GetCompatMapReply *reply);

// Writes the reply (type, sequence number, device id, groupsRtrn, firstSIRtrn, nSIRtrn,
// nTotalSI filled by the caller, length by XkbSizeCompatMapReply) and its data: the
// interpretations firstSIRtrn to firstSIRtrn + nSIRtrn - 1 of the map (null: a map without
// interpretations), then the modifiers of each group of groupsRtrn, lowest first. The reply
// is swapped in place for a client of the other byte order. Answers Success; BadAlloc when
// the data cannot be allocated, BadImplementation (nothing sent) when the interpretations
// named are not in the map or the length does not match the data.
[[nodiscard]] int XkbSendCompatMap(ClientPtr client, const XkbCompatMap *compat,
                                   wire::xkb::GetCompatMapReply *reply);

// The reply's length for one 12-byte map per set bit of which.
void XkbSizeIndicatorMapReply(wire::xkb::GetIndicatorMapReply *reply);

// Writes the reply (type, sequence number, device id, which, realIndicators filled by the
// caller, length by XkbSizeIndicatorMapReply) and, for each set bit of which, lowest first,
// that indicator's map (null maps: all zero). Swapped in place as XkbSendCompatMap; answers
// Success, BadAlloc, or BadImplementation when the length does not match (nothing sent).
[[nodiscard]] int XkbSendIndicatorMap(ClientPtr client, const XkbIndicatorMaps *indicators,
                                      wire::xkb::GetIndicatorMapReply *reply);
