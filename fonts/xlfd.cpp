// XLFD names to LOGFONTs and Windows font metrics to XLFD names.
#include "fonts/xlfd.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct WeightWord {
    const char *word;
    LONG weight;
};

constexpr WeightWord kWeightsRead[] = {
    {"thin",       100},
    {"extralight", 200},
    {"ultralight", 200},
    {"light",      300},
    {"normal",     400},
    {"regular",    400},
    {"medium",     500},
    {"semibold",   600},
    {"demibold",   600},
    {"bold",       700},
    {"extrabold",  800},
    {"ultrabold",  800},
    {"heavy",      900},
    {"black",      900},
};

constexpr WeightWord kWeightsWritten[] = {
    {"THIN",       100},
    {"EXTRALIGHT", 200},
    {"LIGHT",      300},
    {"NORMAL",     400},
    {"MEDIUM",     500},
    {"SEMIBOLD",   600},
    {"BOLD",       700},
    {"EXTRABOLD",  800},
    {"HEAVY",      900},
};

struct FamilyWord {
    const char *read;
    const char *written;
    BYTE family;
};

constexpr FamilyWord kFamilies[] = {
    {"roman",      "ROMAN",      FF_ROMAN     },
    {"swiss",      "SWISS",      FF_SWISS     },
    {"modern",     "MODERN",     FF_MODERN    },
    {"script",     "SCRIPT",     FF_SCRIPT    },
    {"decorative", "DECORATIVE", FF_DECORATIVE},
};

// The field starting at text, up to the next dash or the end.
std::string Field(const char *&text) {
    const char *end = std::strchr(text, '-');
    std::string field = end != nullptr ? std::string(text, end) : std::string(text);
    text = end != nullptr ? end + 1 : text + std::strlen(text);
    return field;
}

// A decimal field; anything that is not a number (such as "*") reads as 0.
unsigned long Number(const std::string &field) {
    return std::strtoul(field.c_str(), nullptr, 10);
}

void ScreenResolution(int &x, int &y) {
    HDC dc = CreateCompatibleDC(nullptr);
    x = GetDeviceCaps(dc, LOGPIXELSX);
    y = GetDeviceCaps(dc, LOGPIXELSY);
    DeleteDC(dc);
}

const char *WeightWordFor(LONG weight) {
    if (weight == 0) {
        return "*";
    }
    for (const WeightWord &row : kWeightsWritten) {
        if (weight <= row.weight) {
            return row.word;
        }
    }
    return "";
}

const char *FamilyWordFor(BYTE pitchAndFamily) {
    for (const FamilyWord &row : kFamilies) {
        if ((pitchAndFamily & 0xF0) == row.family) {
            return row.written;
        }
    }
    return "DECORATIVE";
}

const char *CharsetFor(BYTE charset) {
    switch (charset) {
    case ANSI_CHARSET:
        return "ISO8859-1";
    case SYMBOL_CHARSET:
        return "MSWINDOWS-SYMBOL";
    default:
        return "MSWINDOWS-OEM";
    }
}

} // namespace

bool XlfdToLogFont(const char *name, LOGFONTA &lf) {
    lf = LOGFONTA{};
    const char *text = std::strchr(name, '-');
    if (text == nullptr) {
        return false;
    }
    int dashes = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        dashes += *p == '-';
    }
    if (dashes != 14) {
        return false;
    }
    ++text;
    (void)Field(text); // foundry
    std::string family = Field(text);
    std::strncpy(lf.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    std::string weight = Field(text);
    for (const WeightWord &row : kWeightsRead) {
        if (weight == row.word) {
            lf.lfWeight = row.weight;
            break;
        }
    }
    lf.lfItalic = Field(text) == "i" ? 1 : 0;
    (void)Field(text); // setwidth
    std::string style = Field(text);
    for (const FamilyWord &row : kFamilies) {
        if (style == row.read) {
            lf.lfPitchAndFamily = row.family;
            break;
        }
    }
    unsigned long pixels = Number(Field(text));
    unsigned long points = Number(Field(text));
    (void)Field(text); // horizontal resolution
    unsigned long resolutionY = Number(Field(text));
    unsigned long height = pixels;
    if (height == 0 && points != 0) {
        if (resolutionY == 0) {
            int unused = 0;
            int logPixelsY = 0;
            ScreenResolution(unused, logPixelsY);
            resolutionY = static_cast<unsigned long>(logPixelsY);
        }
        // Sizes are far below 2^31 in any real name; the product is computed wide.
        height = static_cast<unsigned long>(static_cast<unsigned long long>(points) *
                                            resolutionY / 720);
    }
    lf.lfHeight = static_cast<LONG>(height > 0x7FFFFFFFUL ? 0x7FFFFFFFUL : height);
    std::string spacing = Field(text);
    if (spacing == "p") {
        lf.lfPitchAndFamily |= VARIABLE_PITCH;
    } else if (spacing == "m" || spacing == "c") {
        lf.lfPitchAndFamily |= FIXED_PITCH;
    }
    unsigned long width = Number(Field(text)) / 10;
    lf.lfWidth = static_cast<LONG>(width > 0x7FFFFFFFUL ? 0x7FFFFFFFUL : width);
    std::string registry = Field(text);
    std::string encoding = Field(text);
    if (registry == "iso8859") {
        lf.lfCharSet = ANSI_CHARSET;
    } else if (encoding == "oem") {
        lf.lfCharSet = OEM_CHARSET;
    } else if (encoding == "symbol") {
        lf.lfCharSet = SYMBOL_CHARSET;
    } else {
        lf.lfCharSet = ANSI_CHARSET;
    }
    return true;
}

bool XlfdFromTextMetrics(const TEXTMETRICA &tm, char *face, std::string &name) {
    name.clear();
    for (char *p = face; *p != '\0'; ++p) {
        *p = *p == '-' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    int resolutionX = 0;
    int resolutionY = 0;
    ScreenResolution(resolutionX, resolutionY);
    unsigned long points =
        resolutionY > 0 ? static_cast<unsigned long>(tm.tmHeight) * 72 /
                              static_cast<unsigned long>(resolutionY) * 10
                        : 0;
    char buffer[256];
    int length = std::snprintf(buffer, sizeof buffer, "-MICROSOFT-%s-%s-%s-NORMAL-%s-%ld-%lu-%d-%d-%s-%ld-%s",
                               face, WeightWordFor(tm.tmWeight), tm.tmItalic != 0 ? "I" : "R",
                               FamilyWordFor(tm.tmPitchAndFamily), static_cast<long>(tm.tmHeight),
                               points, resolutionX, resolutionY,
                               (tm.tmPitchAndFamily & 1) != 0 ? "P" : "C",
                               static_cast<long>(tm.tmAveCharWidth) * 10, CharsetFor(tm.tmCharSet));
    if (length < 0 || length >= static_cast<int>(sizeof buffer)) {
        MessageBoxA(nullptr, "System Integreity Violated", "xlfd.c", MB_OK);
        return false;
    }
    name.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

std::vector<std::string> DashFields(const std::string &name) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        std::size_t dash = name.find('-', start);
        fields.push_back(name.substr(start, dash == std::string::npos ? std::string::npos
                                                                       : dash - start));
        if (dash == std::string::npos) {
            break;
        }
        start = dash + 1;
    }
    return fields;
}
