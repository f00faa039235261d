// The font library's record types (FontRec, FontInfoRec, CharInfoRec, FontPropRec) for C++ code
// that also sees <windows.h>: the library's header names a field and parameters "private", a C++
// keyword, and the X protocol headers under it declare a BOOL of their own.
#pragma once

#include <cstddef>

#define private fontPrivateField
#define BOOL XProtocolBOOL
#include <X11/fonts/fontstruct.h>
#undef BOOL
#undef private
