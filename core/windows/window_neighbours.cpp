// What the window code needs of the pixmaps' layout.
#include "core/windows/window_neighbours.h"

#include "core/drawable.h"
#include "core/time.h"
#include "core/windows/window_internal.h"

DrawableHeader *PixmapDrawable(PixmapRecord *pixmap) {
    // A pixmap record begins with its drawable header, as a window record does.
    return reinterpret_cast<DrawableHeader *>(pixmap);
}
