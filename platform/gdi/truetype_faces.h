// The system's TrueType faces: the DejaVu families Debian installs (fonts-dejavu-core), found in
// /usr/share/fonts/truetype/dejavu or the folder TESSELLAN_FONTS_DIR names, rasterised
// monochrome with FreeType at the size a LOGFONT asks for.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/raster_font.h"

namespace platform {

struct TrueTypeFamily {
    std::string face;       // "DejaVu Sans"
    BYTE family = 0;        // FF_SWISS, FF_MODERN or FF_ROMAN
    bool fixedPitch = false;
};

// The families whose regular file is present, in a fixed order.
const std::vector<TrueTypeFamily> &TrueTypeFamilies();

// The family for a face compared ignoring case, or null.
const TrueTypeFamily *FindTrueTypeFamily(const char *face);

// The family's font for the request: lfHeight > 0 is the cell height, < 0 the character
// height, 0 a default of 16 pixels; weights of 600 and more take the bold file, lfItalic the
// oblique one when it is installed. Null when the file cannot be rasterised.
RasterFontRef RealizeTrueType(const TrueTypeFamily &family, const LOGFONTA &request);

} // namespace platform
