// The Windows entry: the platform flags, the program instance and the values WinMain
// prepares for the server.
#pragma once

#include <windows.h>

// Platform flags, set once by WinMain from GetVersionExA.
extern bool Win32sPlatform;     // platform 0; cleared when the Win32s thunk library fails
extern bool WindowsNTPlatform;  // platform 2
extern bool WindowsNT4Platform; // Windows NT 4

// The program's module instance (string resources, window classes).
extern HINSTANCE serverInstance;
// The three-dimensional dialog control library when it was found; the device layer's
// close unregisters the program from it (ordinal 13).
extern HMODULE ctl3dModule;

// The vendor text of the connection set-up block (string 290) and its length, loaded
// before ServerMain runs, are the core's VendorString and VendorLength.

// The argument vector ServerMain gets: "X", "-ac" when access control is to be off, then
// the words of the command line; never more than this many entries, plus a null.
constexpr int kArgumentVectorSize = 32;

// True unless configuration item 91 is configured, and configured to 0: an unset item
// keeps access control.
bool AccessControlKept();

// Splits commandLine in place into words at white space (quotes mean nothing) and fills
// argv: "X", then "-ac" when disableAccessControl, then the words. Words beyond the vector
// (31, or 30 with "-ac") are logged and left out. Returns the count; argv[count] is null.
int BuildArgumentVector(char *commandLine, bool disableAccessControl,
                        char *(&argv)[kArgumentVectorSize + 1]);

// Win32s only: asks for a message queue of 64 entries, then 56, 48 ... 0 until one request
// succeeds; false when none does.
[[nodiscard]] bool EnlargeMessageQueue();
