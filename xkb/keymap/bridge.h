// The bridge between libxkbfile's keyboard description (libX11's records, its own atoms) and
// the server's: a keymap read from a compiled file becomes an XkbKeyboard, and an XkbKeyboard
// becomes a temporary library description for the library's writers and its configuration
// step.
#pragma once

#include "xkb/keymap/keyboard.h"

struct _XkbDesc;

// A new description holding the components of from, atoms made by name. Every count, index,
// range and offset is checked: null (with a log line) when one is out of bounds, and null when
// memory runs out.
[[nodiscard]] XkbKeyboard *XkbFromLibraryDescription(const _XkbDesc *from);
// A new library description holding the components of from (atoms interned in the library's
// table); null when memory runs out. Free with XkbFreeLibraryDescription.
[[nodiscard]] _XkbDesc *XkbToLibraryDescription(const XkbKeyboard *from);
// Null allowed.
void XkbFreeLibraryDescription(_XkbDesc *desc);
// Makes sure the library's own atom table exists (its reader needs it); once per process.
void XkbInitLibraryAtoms();
