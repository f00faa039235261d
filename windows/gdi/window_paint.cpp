#include "windows/gdi/window_paint.h"

bool WSaveScreen(ScreenRec *screen, int on) {
    return true;
}

void WPointerNonInterestBox(ScreenRec *screen, Box *box) {
}

bool WRealizeFont(ScreenRec *screen, FontRecord *font) {
    return true;
}

bool WUnrealizeFont(ScreenRec *screen, FontRecord *font) {
    return true;
}

// FIXME: painting comes with the device contexts of X windows; until then there is nothing to
// paint into.
void WPaintWindow(WindowRecord *window, Region *region, int what) {
}
