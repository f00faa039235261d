// The pixmap requests (CreatePixmap, FreePixmap) and the pixmap resource's delete function.
#pragma once

#include "core/client.h"

struct PixmapRecord;

// Counted references to a pixmap held besides its resource (a window's background or
// border): the pixmap goes back to its screen when the last one is released. Null is allowed.
void HoldPixmap(PixmapRecord *pixmap);
void ReleasePixmap(PixmapRecord *pixmap);

int ProcCreatePixmap(ClientPtr client);
int ProcFreePixmap(ClientPtr client);
