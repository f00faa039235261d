#include "os/log_file.h"

#include <cstdio>

#include "os/log.h"

HFILE LogFileHandle = HFILE_ERROR;

namespace {

void CopyText(const char *text, char *buffer, int size) {
    if (size > 0) {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
    }
}

} // namespace

constinit LogHooks logHooks = {
    [](const char *text) { LogPrintf("%s", text); },
    CopyText,
    CopyText,
};

void ShowWarning(const char *text) {
    logHooks.showWarning(text);
}

void LocalizeFatalText(const char *text, char *buffer, int size) {
    logHooks.localizeFatalText(text, buffer, size);
}

void LocalizeErrorFormat(const char *format, char *buffer, int size) {
    logHooks.localizeErrorFormat(format, buffer, size);
}
