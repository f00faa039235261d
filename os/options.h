// The command line and the option file: the server's start-up values.
#pragma once

#include <cstdint>

// The values the options set. The core reads them when it builds a generation; each is
// reset to its default only at process start.

// Display number text: configuration item 41 in decimal, or the digits of ":N".
extern const char *display;
// The argument count and vector the last ParseArgumentsWithConfig was given (after the
// option file was expanded); ServerArgv[0] is the program's name.
extern int ServerArgc;
extern char **ServerArgv;

// Options whose values live beside their readers, which the parser writes:
// "-a" (acceleration numerator, denominator 1) and "-t" (threshold) in defaultPointerControl;
// "c"/"-c" (key click), "-f" (bell volume) and "r"/"-r" (auto-repeat, on at every parse) in
// defaultKeyboardControl; "-pn" in PartialNetwork and "-to" (seconds) in ConnectionTimeOut.

// "-ac": access control is off at every reset and any client may change the host list.
extern bool defeatAccessControl;
// "bc": bug compatibility.
extern bool bugCompatibility;
// "-bs", "-su": no backing store, no save-unders.
extern bool disableBackingStore;
extern bool disableSaveUnders;
// The backing store of windows created without one: NotUseful (0), or WhenMapped (1)
// with "-wm".
extern int DefaultBackingStore;
// "-cc": default colour visual class, -1 for none.
extern int defaultColorVisualClass;
// "-co": the colour-name database file.
extern const char *rgbPath;
// "-dpi": screen resolution in dots per inch, 0 to take it from the display.
extern int monitorResolution;
// "-fc", "-fn", "-fp": the cursor font, the default text font and the default font path.
extern const char *defaultCursorFont;
extern const char *defaultTextFont;
extern const char *defaultFontPath;
// Whether "-fp" gave defaultFontPath.
extern bool defaultFontPathGiven;
// Screen saver: "-logo"/"nologo" (on), "v"/"-v" blanking preferred (1) or not (0), "-s"
// time-out and "-p" pattern interval in milliseconds (600000 each).
extern bool logoScreenSaver;
extern int defaultScreenSaverBlanking;
extern std::int32_t defaultScreenSaverTime;
extern std::int32_t defaultScreenSaverInterval;
// "-terminate": the server ends instead of resetting when the last client leaves (also
// set from configuration item 32 by the Windows start-up).
extern bool TerminateAtReset;
// "-tst": the testing extensions are left out.
extern bool noTestExtensions;
// A word beginning with "tty": the terminal the server was started from; nothing else.
extern const char *serverTerminalName;

// Replaces every "-config" file pair by the words of the file (comments from a word
// beginning with '#' to the end of its line dropped), looking at the first inserted word
// again, so an option file may name another. A file that cannot be opened or read, a file
// that names itself (directly or through others) and nesting deeper than 16 files are
// fatal. argv may be replaced by a vector the server owns from then on.
void ExpandConfigArguments(int &argc, char **&argv);
// Sets the display number text from configuration item 41, then ParseServerArguments.
void ParseArgumentsWithConfig(int argc, char **argv);
// Parses argv[1..argc-1]. "-help" prints the usage text and exits with status 0; a word
// no parser takes prints it and exits with status 1; a missing option value prints it and
// leaves the value alone.
void ParseServerArguments(int argc, char **argv);
// Writes the usage text to the log, and to the standard error stream.
void PrintUsage();

// The command-line parts of the layers above, which register them at start-up: the device
// layer's options (ProcessDeviceArgument, offered every word first; PrintDeviceUsage, after
// the last usage line) and the keyboard extension's (ParseXkbArgument, PrintXkbUsage). A
// parser returns the count of words it used, 0 for a word that is not its option, a negative
// value for a malformed one. The defaults take no word and print nothing.
struct ArgumentHooks {
    int (*processDeviceArgument)(int argc, char **argv, int index);
    void (*printDeviceUsage)();
    int (*parseXkbArgument)(int argc, char **argv, int index);
    void (*printXkbUsage)();
};
extern ArgumentHooks argumentHooks;

// The "hp-hostname-1" record libXfont2 sends to font servers (its client hook
// set_font_authorizations): built once in a static block; returns the record count 1.
int BuildFontServerHostAuth(char **authorizations, int *authlen, void *client);
