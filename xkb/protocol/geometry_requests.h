// The geometry reply of GetGeometry, shared with GetKbdByName: its sizing and its writer.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/input/input_device.h"
#include "xkb/keymap/geometry.h"
#include "wire/xkb.h"

// Fills the reply's found flag, name, size, counts, colour indexes and length (4-byte units of
// data) for the geometry, or for none (found false, the requested name, everything else 0). The
// caller filled type, device id and sequence number.
void XkbSizeGeometryReply(const XkbGeometry *geom, wire::xkb::GetGeometryReply *reply, Atom name);

// Writes the reply sized by XkbSizeGeometryReply and its data (swapped here, the reply in
// place, for a client of the other byte order); with freeAfter the geometry is released
// afterwards whatever the result. Success; BadAlloc when the data cannot be allocated;
// BadImplementation, with nothing sent, when the data written differs from the length.
[[nodiscard]] int XkbSendGeometry(ClientPtr client, XkbGeometry *geom, wire::xkb::GetGeometryReply *reply,
                                  bool freeAfter);

// The device's geometry named name (0: the keyboard's own), read from the "-xkbmap" file when
// it is the keyboard's geometry name and none is loaded yet (it then stays in the
// description); null otherwise. *freeAfter says whether the caller must release the result.
[[nodiscard]] XkbGeometry *XkbFindGeometry(InputDevice *device, Atom name, bool *freeAfter);
