// The low-bandwidth extension's colormap grabs.
#include "lbx/lbx_colormap.h"

#include <algorithm>

// FIXME: proxies hold colormaps once the extension's colormap grabs exist; until then no
// colormap is ever held, so nothing stalls and there is no proxy to tell of freed cells.
bool LbxStallIfColormapGrabbed(ClientPtr, XID, int) {
    return false;
}

bool LbxColormapGrabbed(ColormapRecord *) {
    return false;
}

void LbxBeginFreedCells(ColormapRecord *) {
}

void LbxAddFreedCell(ColormapRecord *, std::uint32_t) {
}

void LbxEndFreedCells(ColormapRecord *) {
}

void LbxSortPixels(std::uint32_t *pixels, int count) {
    if (count > 0) {
        std::sort(pixels, pixels + count);
    }
}

void LbxClearSmartGrab(ColormapRecord *) {
}
