// FIXME: blanking, the saver window and its cycle come with the screen saver; until then it
// is only ever switched off.
#include "core/screen_saver.h"

int screenIsSaved = ScreenSaverOff;
std::int32_t ScreenSaverTime = 600000;
std::int32_t ScreenSaverInterval = 600000;
int ScreenSaverBlanking = 1;
int ScreenSaverAllowExposures = 1;
ScreenSaverRec savedScreenInfo[MAXSCREENS];

void SetScreenSaverState(int on, int mode) {
    screenIsSaved = on == ScreenSaverForcer ? ScreenSaverOn : on;
}
