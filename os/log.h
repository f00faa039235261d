// The log, audit lines and fatal errors.
#pragma once

#include <cstdarg>

// Set by "-core": a fatal error aborts instead of exiting.
extern bool CoreDump;
// Set by "-audit" (default 1).
extern int AuditTrailLevel;

// Formats one message (after translating the format), turns bare "\n" into "\r\n" and
// appends it to the log file. A message is at most 255 characters; longer ones are cut.
void LogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogVPrintf(const char *format, va_list args);
// As LogPrintf, prefixed "AUDIT: <time>: <pid> <program>: " unless the format begins with a
// blank (a continuation line).
void AuditPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs "\nFatal server error:\n" and the message, shows it, lets the device layer clean up,
// and exits with status 1 (aborts with "-core"). Never returns.
[[noreturn]] void ReportFatalServerError(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
