// The layer's own view of the running program.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace platform {

// The instance handle WinMain receives (and GetModuleHandleA(nullptr) returns).
HINSTANCE ProgramInstance();
// argv[0] of the process, for the audit lines' program name.
void SetProgramPath(const std::string &path);
const std::string &ProgramPath();

// The words of a Windows command line, as WinExec runs them.
std::vector<std::string> SplitCommandLine(const char *line);

} // namespace platform
