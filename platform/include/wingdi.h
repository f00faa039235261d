// GDI: device contexts, drawing objects and the batch limit. Declarations only; defined in
// platform/gdi/.
#pragma once

#include "windef.h"

// Sets how many GDI calls may be batched; returns the previous limit (0 on failure). The
// layer draws at once, so the limit is only recorded.
DWORD WINAPI GdiSetBatchLimit(DWORD limit);
