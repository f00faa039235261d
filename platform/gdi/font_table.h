// The system's font table: the raster fonts of the files registered with AddFontResourceA and
// the TrueType faces, the choice of the nearest font for a LOGFONT, and the stock fonts.
#pragma once

#include <windows.h>

#include "platform/gdi/raster_font.h"

namespace platform {

// The font CreateFontIndirectA gives for the request: an exact face first (the raster size
// nearest the height), else a TrueType face of the asked family and pitch, else any font.
// Null only when the system has no font at all.
RasterFontRef MatchFont(const LOGFONTA &request);

// Stock fonts OEM_FIXED_FONT to SYSTEM_FONT, made at first use.
HGDIOBJ StockFont(int index);

// The font a DC draws with (its selected font, or the system font); null when none exists.
RasterFontRef SelectedFont(HFONT font);

} // namespace platform
