// The log, audit lines and fatal errors.
#pragma once

#include <cstdarg>
#include <cstddef>

// Set by "-core": a fatal error aborts instead of exiting.
extern bool CoreDump;
// Set by "-audit" (default 1).
extern int AuditTrailLevel;

// Formats one message (after translating the format through LocalizeErrorFormat), turns
// every "\n" not already preceded by "\r" into "\r\n" and appends it to the log file with
// one write. A message is at most 255 characters; longer ones are cut. Nothing reaches the
// file while no log file is open, and a failed write is ignored.
void LogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogVPrintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
// As LogPrintf, prefixed "AUDIT: <date>: <pid> <program>: " (24-character local date, the
// process id, the program name after its last '/') unless the format begins with a blank
// (a continuation line).
void AuditPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs "\nFatal server error:\n" and the message (translated through LocalizeFatalText),
// shows it in a warning box, lets the device layer clean up and exits with status 1
// (aborts with "-core"). Never returns.
// The device layer's last clean-up before the process ends on a fatal error
// (CleanUpAfterFatalError), which it registers at start-up; the default does nothing.
extern void (*CleanUpAfterFatalErrorHook)();
[[noreturn]] void ReportFatalServerError(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
[[noreturn]] void ReportFatalServerErrorV(const char *format, va_list args)
    __attribute__((format(printf, 1, 0)));

// A developer aid: with the environment variable TESSELLAN_LOG_STDERR set (to anything),
// every text written to the log file is also written to the standard error stream, with
// plain "\n" line ends. SetLogMirror forces the mirror on or off regardless of the
// variable (the usage text uses it to reach the terminal) and returns the previous forced
// state.
bool SetLogMirror(bool on);
// Copies log text to the standard error stream when the mirror is on; else nothing.
void MirrorLogText(const char *text, std::size_t length);
