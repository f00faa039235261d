// The font library's record types (FontRec, FontInfoRec, CharInfoRec, FontPropRec) for C++:
// the library's header names a field and parameters "private", a C++ keyword.
#pragma once

#include <cstddef>

#define private fontPrivateField
#include <X11/fonts/fontstruct.h>
#undef private
