// <windows.h> without the few macros whose names the server uses for things of its own.
//
// Windows defines CreateWindow (as CreateWindowA), Yield() (as nothing) and the resource
// types RT_FONT and RT_CURSOR as macros; the server's CreateWindow, Yield, RT_FONT and
// RT_CURSOR are its own function and resource types. A header that declares one of those
// names includes this one first: <windows.h> is then read once, before the name, and its
// macro is gone everywhere the name is used (a later #include <windows.h> adds nothing). The
// server calls the Windows ones by their explicit names (CreateWindowExA).
#pragma once

#include <windows.h>

#undef CreateWindow
#undef Yield
#undef RT_FONT
#undef RT_CURSOR
