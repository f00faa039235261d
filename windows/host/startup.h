// The start-up before ServerMain: log file, banner, configuration, network.
#pragma once

#include <windows.h>

// Runs once, from WinMain. False: the process ends (the log file could not be opened).
[[nodiscard]] bool StartUpServer(HINSTANCE instance, const char *commandLine);
