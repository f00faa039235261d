// The system's default language.
#include <cerrno>
#include <cstdlib>
#include <optional>

#include <windows.h>

#include "platform/testing/kernel.h"

namespace {

// United States English, as a Western system reports it.
constexpr LANGID kDefaultLanguage = 0x0409;

std::optional<LANGID> testLanguage;

// TESSELLAN_LANGUAGE: the language id, decimal or "0x" hexadecimal (0x0411 Japanese).
LANGID SettingLanguage() {
    const char *text = std::getenv("TESSELLAN_LANGUAGE");
    if (text == nullptr || *text == '\0') {
        return kDefaultLanguage;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long value = std::strtoul(text, &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || value == 0 || value > 0xFFFF) {
        return kDefaultLanguage;
    }
    return static_cast<LANGID>(value);
}

} // namespace

LANGID WINAPI GetSystemDefaultLangID() {
    return testLanguage ? *testLanguage : SettingLanguage();
}

namespace platform::testing {

void SetSystemLanguage(LANGID language) {
    testLanguage = language;
}

void ResetSystemLanguage() {
    testLanguage.reset();
}

} // namespace platform::testing
