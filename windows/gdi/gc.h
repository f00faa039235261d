// The GDI back end's GC: WCreateGC is the screen's ScreenCreateGC procedure.
#pragma once

struct GCRecord;

// Installs the back end's GCFuncs and GCOps in a new GC. Always true.
[[nodiscard]] bool WCreateGC(GCRecord *gc);
// Releases the GDI objects a GC holds (the GC itself stays).
void WDestroyGC(GCRecord *gc);
