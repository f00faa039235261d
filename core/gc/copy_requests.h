// The area and plane copy requests (CopyArea, CopyPlane) with their swapped entries.
#pragma once

#include "core/client.h"

int ProcCopyArea(ClientPtr client);
int ProcCopyPlane(ClientPtr client);
