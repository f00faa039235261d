#include "core/screen.h"

ScreenInfoRec ScreenInfo = {};
