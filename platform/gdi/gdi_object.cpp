// DeleteObject and UnrealizeObject over GDI's kinds of objects.
#include <windows.h>

#include "platform/gdi/palette.h"

// FIXME: brushes, pens, bitmaps, regions and fonts join here as GDI makes them; so far the
// only GDI objects are palettes.
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    if (platform::DeletePaletteObject(ho)) {
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI UnrealizeObject(HGDIOBJ h) {
    if (platform::UnrealizePaletteObject(h)) {
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
