// The font library's headers, for the few files of fonts/ that call the library. Its records
// name a field "private", a C++ keyword: the headers are read with that word renamed (the
// layout is the same). Nothing outside fonts/ includes this.
#pragma once

#include <cstdarg>
#include <cstdint>

#include <X11/X.h>
#include <X11/Xdefs.h>
#include <X11/Xfuncproto.h>
#include <X11/Xmd.h>
#include <X11/Xproto.h>

// The library's headers declare C functions without a C linkage block of their own.
#define private elementPrivate
extern "C" {
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>
}
#undef private
