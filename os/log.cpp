#include "os/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <windows.h>

#include "os/log_file.h"
#include "os/options.h"

bool CoreDump = false;
int AuditTrailLevel = 1;

namespace {

void NoFatalCleanUp() {
}

} // namespace

void (*CleanUpAfterFatalErrorHook)() = NoFatalCleanUp;

namespace {

// A formatted message holds at most this many characters, and so does a translation.
constexpr std::size_t kMessageSize = 256;

bool mirrorForced = false;

bool MirrorWanted() {
    static const bool fromEnvironment = std::getenv("TESSELLAN_LOG_STDERR") != nullptr;
    return mirrorForced || fromEnvironment;
}

// The translated format, or the caller's own when it is too long to be any table entry.
const char *TranslatedFormat(const char *format, char *buffer, std::size_t size) {
    if (std::strlen(format) >= size) {
        return format;
    }
    LocalizeErrorFormat(format, buffer, static_cast<int>(size));
    return buffer;
}

const char *ProgramName() {
    const char *name = ServerArgv != nullptr && ServerArgv[0] != nullptr ? ServerArgv[0] : "X";
    const char *slash = std::strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

} // namespace

bool SetLogMirror(bool on) {
    bool previous = mirrorForced;
    mirrorForced = on;
    return previous;
}

void MirrorLogText(const char *text, std::size_t length) {
    if (!MirrorWanted()) {
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') {
            continue;
        }
        std::fputc(text[i], stderr);
    }
    std::fflush(stderr);
}

void LogVPrintf(const char *format, va_list args) {
    char translated[kMessageSize];
    const char *used = TranslatedFormat(format, translated, sizeof translated);
    char message[kMessageSize];
    if (std::vsnprintf(message, sizeof message, used, args) < 0) {
        return;
    }
    // Every character may gain a carriage return.
    char text[2 * kMessageSize];
    std::size_t length = 0;
    for (std::size_t i = 0; message[i] != '\0'; ++i) {
        if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) {
            text[length++] = '\r';
        }
        text[length++] = message[i];
    }
    if (length == 0) {
        return;
    }
    if (LogFileHandle != HFILE_ERROR) {
        (void)_lwrite(LogFileHandle, text, static_cast<UINT>(length));
    }
    MirrorLogText(text, length);
}

void LogPrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintf(format, args);
    va_end(args);
}

void AuditPrintf(const char *format, ...) {
    if (format[0] != ' ') {
        std::time_t now = std::time(nullptr);
        char date[32] = "";
        if (const char *text = std::ctime(&now); text != nullptr) {
            std::snprintf(date, sizeof date, "%.24s", text);
        }
        LogPrintf("AUDIT: %s: %d %s: ", date, static_cast<int>(GetCurrentProcessId()),
                  ProgramName());
    }
    va_list args;
    va_start(args, format);
    LogVPrintf(format, args);
    va_end(args);
}

void ReportFatalServerErrorV(const char *format, va_list args) {
    // A fatal error raised while cleaning up after one must not recurse.
    static bool reporting = false;
    bool first = !reporting;
    reporting = true;

    LogPrintf("\nFatal server error:\n");
    char translated[kMessageSize];
    const char *used = format;
    if (std::strlen(format) < sizeof translated) {
        LocalizeFatalText(format, translated, sizeof translated);
        used = translated;
    }
    char message[kMessageSize];
    if (std::vsnprintf(message, sizeof message, used, args) < 0) {
        message[0] = '\0';
    }
    ShowWarning(message);
    LogPrintf("\n");
    if (first) {
        CleanUpAfterFatalErrorHook();
    }
    std::fflush(stderr);
    if (CoreDump) {
        std::abort();
    }
    std::exit(1);
}

void ReportFatalServerError(const char *format, ...) {
    va_list args;
    va_start(args, format);
    ReportFatalServerErrorV(format, args);
}
