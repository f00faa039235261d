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

// Starts the program words[0] (a Windows path) with the other words as its arguments, never
// through a command interpreter, and records the start (with the command line as given) for
// the test driver. 33 when started, ERROR_FILE_NOT_FOUND when the program is missing or not
// executable, 0 for other failures.
UINT StartProgram(const std::string &commandLine, std::vector<std::string> words,
                  UINT showCommand);

} // namespace platform
