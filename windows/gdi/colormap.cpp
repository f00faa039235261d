#include "windows/gdi/colormap.h"

// FIXME: the palettes come with the colormaps on the Windows palette; until then a true-colour
// display needs none and a palette display keeps its system palette, which is never looked at.
bool InitPalettes(int defaultClass) {
    return true;
}

void ClosePalettes() {
}

void CheckSystemPalette() {
}
