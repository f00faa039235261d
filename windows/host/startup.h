// The start-up before ServerMain (log file, banner, network, configuration) and the
// configuration groups that the configuration panel asks to be re-read.
#pragma once

#include <cstdint>

#include <windows.h>

// Configuration items that the host integration and the GDI layer keep in globals. Each is
// read at start-up and again when the configuration panel asks for its group; 0 means the
// item is not set (defaults as noted). Items narrower than 32 bits keep only their low bits.
struct HostConfiguration {
    int singleWindow;               // 1: 1 = single-window mode (groups 3, 4)
    int altKeys;                    // 5: bit 0 left Alt to X, bit 1 right Alt (group 2)
    std::uint16_t motifWmInfo;      // 6: _MOTIF_WM_INFO on the root in multi-window mode
    int clipboardSelection;         // 7: atom of the mirrored selection; unset = 1 (PRIMARY)
    std::uint16_t emulate3Buttons;  // 10: left + right together give button 2 (group 1)
    std::uint16_t emulate3Timeout;  // 11: ms a first press waits for the other (group 1)
    int gdiResourceLevel;           // 21: GDI object budget level 0 to 5 (group 4)
    int focusFollowsActivation;     // 22: multi-window focus and colormap policy (group 4)
    int grabFollowsPointer;         // 40: grab window follows the pointer (group 4)
    std::uint16_t windowsPlacement; // 42: Windows places new top-level windows (group 4)
    int paintDesktopRoot;           // 44: root background on the desktop (multi-window)
    std::uint8_t honourPlaneMask;   // 53: keep GC plane masks (group 4)
    int f10ToX;                     // 59: F10 goes to X (group 2)
    int noTitle;                    // 65: single-window frame without caption (groups 3, 4)
    int scrollBars;                 // 70: scroll bars on the single-window frame (groups 3, 4)
    std::uint16_t xWindowManager;   // 71: an X window manager may take over
    int limitMaximize;              // 72: maximised size limited to the display
    int cursorOutline;              // 74: outlined monochrome cursors (Win32s only; group 4)
    std::uint16_t keepOnScreen;     // 78: keep top-level windows inside the display
    int edgeScroll;                 // 85: bit 0 single-window, bit 1 multi-window (groups 3, 4)
    int numLock;                    // 90: 0 leave, 1 force on, 2 force off (group 2)
    int noLookahead;                // 112: request look-ahead off (group 4)
    int noScrollMerge;              // 113: scroll merging off (group 4)
};

extern HostConfiguration hostConfiguration;

// The number of the registered window message "ORBWorksUpdateConfiguration" (0 before the
// start-up registered it). wParam of the message selects the group; lParam is not used.
extern UINT ConfigurationMessage;

// Configuration groups (wParam of the configuration message).
constexpr WPARAM ConfigAllGroups = 0;     // groups 1 to 4 in order
constexpr WPARAM ConfigMouseGroup = 1;    // items 10, 11
constexpr WPARAM ConfigKeyboardGroup = 2; // items 5, 90 (applied at once), 59
constexpr WPARAM ConfigWindowGroup = 3;   // items 85, 70, 65, 1
constexpr WPARAM ConfigOtherGroup = 4; // group 3's items, then 42, 22, 7, 32, 15, 40, 74, 53, 21,
                                       // 112, 113
constexpr WPARAM ConfigShutdown = 5;   // terminate the server, close the log
constexpr WPARAM ConfigStartTrace = 7; // start the protocol trace
constexpr WPARAM ConfigStopTrace = 8;  // stop the protocol trace

// Runs once, from WinMain: product caption, log file, banner, network, the configuration
// message, every configuration item kept in globals, the language library and the colour
// database file. False: the process ends (the log file could not be opened).
[[nodiscard]] bool StartUpServer(HINSTANCE instance, const char *commandLine);

// Acts on a configuration message: re-reads the group, or shuts down, or starts or stops the
// trace; any other group only logs "UpdateConfiguration: invalid parameter %x\n".
void UpdateConfiguration(WPARAM group);

// The group readers.
void ReadMouseConfiguration();
void ReadKeyboardConfiguration();
void ReadWindowConfiguration();
void ReadOtherConfiguration();

// Writes the banner describing the system to the log (the lines of strings 253 to 262 and an
// empty line).
void LogBanner(const char *commandLine);
