// The font library's record types (FontRec, FontInfoRec, CharInfoRec, FontPropRec) alone, for
// files that also see <windows.h> or test frameworks: the full library headers
// (fonts/library_headers.h) bring X.h's macros (None, Success...) and the protocol's BOOL and
// INT32, which clash with those. The "private" field is renamed as library_headers.h does, so
// either header may come first.
#pragma once

#include <cstddef>

#define private elementPrivate
#define BOOL XProtocolBOOL
#define INT32 XProtocolINT32
extern "C" {
#include <X11/fonts/fontstruct.h>
}
#undef INT32
#undef BOOL
#undef private
