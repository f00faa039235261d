#include "os/log.h"

#include <cstdio>
#include <cstdlib>

bool CoreDump = false;
int AuditTrailLevel = 1;

// FIXME: route through the log file, localisation and the warning box.
void LogVPrintf(const char *format, va_list args) {
    std::vfprintf(stderr, format, args);
}

void LogPrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintf(format, args);
    va_end(args);
}

void AuditPrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintf(format, args);
    va_end(args);
}

void ReportFatalServerError(const char *format, ...) {
    LogPrintf("\nFatal server error:\n");
    va_list args;
    va_start(args, format);
    LogVPrintf(format, args);
    va_end(args);
    LogPrintf("\n");
    std::fflush(stderr);
    if (CoreDump) {
        std::abort();
    }
    std::exit(1);
}
