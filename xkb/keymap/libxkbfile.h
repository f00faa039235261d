// libxkbfile (with libX11's XKB records it reads into and writes from), for the two files
// that call it: the bridge and the keymap loader. Include it after every project header.
//
// Those headers name a few types as the server does (Atom, XkbAction, XkbBehavior) and define
// XkbKeyboard as a constant; they are included here under other names, so that in these files
// Atom, XkbAction, XkbBehavior and XkbKeyboard stay the server's and the library's are
// LibAtom, LibXkbAction and LibXkbBehavior. The library is C: the names do not reach the link.
#pragma once

#include <cstdio>

// clang-format off
#define Atom LibAtom
#define XkbAction LibXkbAction
#define XkbBehavior LibXkbBehavior
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XKBgeom.h>
#include <X11/extensions/XKMformat.h>
#include <X11/extensions/XKBfile.h>
#include <X11/extensions/XKBrules.h>
#include <X11/extensions/XKBconfig.h>
#include <X11/extensions/XKM.h>
#undef Atom
#undef XkbAction
#undef XkbBehavior
#undef XkbKeyboard
// X.h's error and value names would hide the server's.
#undef Success
#undef BadValue
#undef BadMatch
#undef BadAlloc
#undef None
#undef Bool
#undef Status
#undef True
#undef False
// clang-format on
