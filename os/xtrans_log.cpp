// The transport layer's diagnostics go to the server log.
#include <cstdarg>

#include "os/log.h"

extern "C" void TransportVErrorF(const char *format, va_list args) {
    LogVPrintf(format, args);
}
