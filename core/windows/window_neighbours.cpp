// Least forms of what the window code needs of modules that are not built yet. Each is a weak
// definition: the module's own definition replaces it when that module is linked in.
#include "core/windows/window_neighbours.h"

#include "core/drawable.h"
#include "core/time.h"
#include "core/windows/window_internal.h"

[[gnu::weak]] CursorRecord *rootCursor = nullptr;

// FIXME: pixmaps are counted once their records exist; until then no window can hold one (no
// pixmap resource can be made), so there is nothing to count.
void HoldPixmap(PixmapRecord *) {
}

void ReleasePixmap(PixmapRecord *) {
}

DrawableHeader *PixmapDrawable(PixmapRecord *pixmap) {
    // A pixmap record begins with its drawable header, as a window record does.
    return reinterpret_cast<DrawableHeader *>(pixmap);
}
