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
