// The log file as the log writes to it, and what the Windows side adds to a log line: the
// file is opened and closed by it, it translates messages into the configured language and
// shows warnings in a box. It registers logHooks at start-up; without it nothing is
// translated and a warning is only logged.
#pragma once

#include <windows.h>

// The open log file, HFILE_ERROR while none is open.
extern HFILE LogFileHandle;

struct LogHooks {
    void (*showWarning)(const char *text);
    void (*localizeFatalText)(const char *text, char *buffer, int size);
    void (*localizeErrorFormat)(const char *format, char *buffer, int size);
};
extern LogHooks logHooks;

// Logs the text and shows it to the user in a warning box.
void ShowWarning(const char *text);
// The translation of a fatal error's text or of a log format into buffer (size bytes), the
// text itself when there is none.
void LocalizeFatalText(const char *text, char *buffer, int size);
void LocalizeErrorFormat(const char *format, char *buffer, int size);
