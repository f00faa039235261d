// XKB start-up settings and the keyboard extension's command-line options.
#pragma once

#include <cstdint>

#include "core/input/xkb_hooks.h" // XkbEnabled

// Start-up settings, fixed once the command line is parsed.
extern const char *XkbBaseDirectoryOption;  // "-xkbdir", null for the built-in directory
extern const char *XkbInitialMapName;       // "-xkbmap", null for none
extern const char *XkbDatabaseName;         // "-xkbdb"; kept, nothing reads it
extern bool XkbLoadInitialMap;              // cleared by "-noloadxkb"
extern bool XkbWantAccessXKeys;             // "+accessx" sets, "-accessx" clears
extern std::uint16_t XkbAccessXTimeout;     // seconds (120); "+accessx" value 1
extern std::uint32_t XkbAccessXTimeoutMask; // 0x1e; "+accessx" value 2 (hexadecimal)
extern bool XkbAccessXFeedback;             // on; "+accessx" value 3
extern std::uint16_t XkbAccessXOptions;     // 0x0cef; "+accessx" value 4 into bits 0-7
extern int XkbDefaultRepeatDelay;           // milliseconds, "-ar1" (660)
extern int XkbDefaultRepeatInterval;        // milliseconds, "-ar2" (40)

// The XKB data directory: "-xkbdir", else the setting TESSELLAN_XKBDIR, else
// /usr/share/X11/xkb.
[[nodiscard]] const char *XkbBaseDirectory();
// The server's own XKB data (key codes "qlm", keymap "qlm", compat "default"), which the
// keymap compiler searches before the base directory: the setting TESSELLAN_XKBDATA, else the
// folder the server was built with. Empty when neither holds keycodes/qlm.
[[nodiscard]] const char *XkbOwnDataDirectory();
// The debugging flags (the debugging request sets them; they choose the compiler's warning
// level).
extern unsigned XkbDebugFlags;
// The debugging controls (set with the flags; bit 0 also disables lock actions).
extern unsigned XkbDebugControls;

// The number of words used by the XKB option at argv[index] (1 to 5), 0 when the word is
// no XKB option, -1 when an option lacks its value (the caller prints the usage text).
int ParseXkbArgument(int argc, char **argv, int index);
// Logs the XKB lines of the usage text.
void PrintXkbUsage();

// Fills the core's hook tables with the keyboard extension's entry points: the input and
// event paths (core/input/xkb_hooks.h) and the command-line options (os/options.h). Called
// from the extension's start-up, and before main (the options are parsed before any
// start-up); calling it again changes nothing.
void XkbRegisterCoreHooks();
