// The local resources file: X resources kept in a text file (item 115) that the server puts
// into the RESOURCE_MANAGER property of the root window.
#pragma once

#include <cstddef>

struct WindowRecord;

// The longest line kept, in bytes; longer lines are cut.
constexpr std::size_t kResourceLineMax = 255;

// Loads the file into RESOURCE_MANAGER (STRING, format 8, no PropertyNotify): the lines
// trimmed, comments ("!") and empty lines left out, each ending in a line feed. With the
// at-start flag only when item 116 asks for it. 1 when the property was written, else 0.
int LoadLocalResources(WindowRecord *root, bool atStart);
// Empties RESOURCE_MANAGER to one NUL byte.
void RemoveLocalResources(WindowRecord *root);
// Starts Notepad from the Windows folder on the file; 1 when started, else a message box
// names the command and the result is 0.
int EditLocalResources();
// One line from position up to end (a line feed, a NUL or 0xFF ends it), blanks and tabs
// trimmed at both ends, cut to kResourceLineMax bytes; line has room for kResourceLineMax + 1.
// Returns the line's length.
std::size_t ReadResourceLine(const char *position, const char *end, char *line);
