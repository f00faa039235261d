// The log file and the messages shown in another language.
#pragma once

#include <windows.h>

#include "os/log_file.h"

// The open log file is os/log_file.h's LogFileHandle (HFILE_ERROR while closed); LogPrintf and
// LogLine append to it.
// The caption of every message box: string 250, the product name. Loaded by the start-up
// before the log file is opened.
extern char ProductCaption[256];
// The language library (configuration item 9), empty unless a test load succeeded.
extern char LanguageLibraryName[256];

// Opens the log file named by configuration item 8 (emptying it), or "logfile.txt" in the
// current folder after a warning box when the item is not set. False, after a warning
// box, when it cannot be opened.
[[nodiscard]] bool OpenLogFile();
// Appends the text ("\n" written as "\r\n") to the configured log file without emptying it,
// for a process that does not keep a log of its own (a second server for a display that is
// already served, whose log may be the running server's). Nothing when it cannot be opened.
void AppendToLogFile(const char *text);
// Closes the log file when it is open.
void CloseLogFile();
// Formats one line (at most 509 characters; longer ones are cut), appends "\r\n" and
// writes it. True when written whole, or when not written because the level is above 5
// or no log file is open; false when the write failed.
bool LogLine(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Reads configuration item 9 and keeps the name when the library can be loaded.
void SelectLanguageLibrary();
// Loads string id (at most 255 characters) from the language library, else from the
// program, and formats it with the arguments into the buffer (size bytes, cut and always
// terminated). A translation whose conversions differ from the program's own string is
// not used. Returns the length written, 0 when the string does not exist (the buffer then
// untouched).
int LoadLocalizedString(UINT id, char *buffer, int size, ...);

// Behind the hooks of os/log_file.h (RegisterHostHooks sets them).
namespace host {
// Writes the text to the log and shows it in a system-modal warning box with the
// product's caption; returns when the box is closed.
void ShowWarning(const char *text);
// Copy into the buffer (size bytes, always terminated) the language library's translation
// of a fixed fatal-error text (string 20000 + its index), or of a log format (20100 +
// index), when the text is in the table and the translation's conversions match the
// original's; else the text itself.
void LocalizeFatalText(const char *text, char *buffer, int size);
void LocalizeErrorFormat(const char *format, char *buffer, int size);
} // namespace host
