// The pixmap requests (CreatePixmap, FreePixmap) and the pixmap resource's delete function.
#pragma once

#include "core/client.h"

int ProcCreatePixmap(ClientPtr client);
int ProcFreePixmap(ClientPtr client);
int SProcCreatePixmap(ClientPtr client);
