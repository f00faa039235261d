// The Windows side's part in the core, os/ and drawing/: those layers call up only through hook
// tables of their own, each with a default that does the least; this fills them with the host's
// operations. The server's start-up (WinMain), the unit-test executables and the fuzz targets
// call it before anything else; calling it again changes nothing.
#pragma once

void RegisterHostHooks();
