// What the fuzz targets need of the server besides the code under test. The allocator's only
// outside call is the fatal-error report, which in the server pulls in the log file, the
// message box and the device clean-up; here it just stops the run, as a crash would.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "os/log.h"

void ReportFatalServerErrorV(const char *format, va_list args) {
    std::fprintf(stderr, "\nFatal server error:\n");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    std::abort();
}

void ReportFatalServerError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    ReportFatalServerErrorV(format, args);
}
