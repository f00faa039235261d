// The screen saver's state and settings.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "wire/xproto_constants.h" // ForceScreenSaver modes (ScreenSaverReset ...)

struct ScreenRec;

// Values of screenIsSaved (and of SetScreenSaverState's on argument, which also takes
// ScreenSaverForcer).
constexpr int ScreenSaverOn = 0;
constexpr int ScreenSaverOff = 1;
constexpr int ScreenSaverForcer = 2;
constexpr int ScreenSaverCycle = 3;
// SetScreenSaverState's mode is one of the ForceScreenSaver modes (ScreenSaverReset,
// ScreenSaverActive).

extern int screenIsSaved;

// The current settings: time-out and pattern interval in milliseconds, blanking preferred,
// exposures allowed. ServerMain reloads them from their start-up values at each generation.
extern std::int32_t ScreenSaverTime;
extern std::int32_t ScreenSaverInterval;
extern int ScreenSaverBlanking;
extern int ScreenSaverAllowExposures;

// An extension's own saver: (screen, what, forced) -> handled.
using ExternalScreenSaverProc = bool (*)(ScreenRec *screen, int what, bool forced);

// Values of ScreenSaverRec::blanked.
constexpr std::uint8_t SCREEN_IS_BLANKED = 0;
constexpr std::uint8_t SCREEN_ISNT_SAVED = 1;
constexpr std::uint8_t SCREEN_IS_TILED = 2;
constexpr std::uint8_t SCREEN_IS_BLACK = 3;

// The saver of one screen: its window (null when none), the window's id (one per generation,
// reused), the external saver (null: none) and the blanked state.
struct ScreenSaverRec {
    WindowRecord *window;
    XID windowId;
    ExternalScreenSaverProc externalScreenSaver;
    std::uint8_t blanked;
};
extern ScreenSaverRec savedScreenInfo[MAXSCREENS];

// Switches the saver on (or forced on) or off; mode ScreenSaverReset or ScreenSaverActive.
void SetScreenSaverState(int on, int mode);
