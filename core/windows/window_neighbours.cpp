// Least forms of what the window code needs of modules that are not built yet. Each is a weak
// definition: the module's own definition replaces it when that module is linked in.
#include "core/windows/window_neighbours.h"

#include "core/drawable.h"
#include "core/time.h"
#include "core/screen.h"
#include "core/windows/window_internal.h"
#include "windows/gdi/pixmap.h"

[[gnu::weak]] CursorRecord *rootCursor = nullptr;

// A window's background or border pixmap outlives the client's FreePixmap: the window counts
// as one more holder, and the last release destroys it through its screen.
void HoldPixmap(PixmapRecord *pixmap) {
    if (pixmap != nullptr) {
        ++pixmap->refcnt;
    }
}

void ReleasePixmap(PixmapRecord *pixmap) {
    if (pixmap != nullptr && pixmap->drawable.screen->DestroyPixmap != nullptr) {
        (void)pixmap->drawable.screen->DestroyPixmap(pixmap);
    }
}

DrawableHeader *PixmapDrawable(PixmapRecord *pixmap) {
    // A pixmap record begins with its drawable header, as a window record does.
    return reinterpret_cast<DrawableHeader *>(pixmap);
}
