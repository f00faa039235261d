// The font path: element types, the path's elements with their reference counts, setting the
// path from a client's list or from the configuration, and reading it back.
#include "core/fonts/font_path.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <qlmcfg.h>

#include "core/client.h"
#include "core/fonts/font_management.h"
#include "core/protocol/x_errors.h"
#include "fonts/element_types.h"
#include "fonts/font_library.h"
#include "fonts/printer_element_type.h"
#include "os/alloc.h"
#include "os/log.h"
#include "os/log_file.h"
#include "os/options.h"

FontPathElement **fontPathElements = nullptr;
int fontPathElementCount = 0;

namespace {

constexpr char WindowsFontElementName[] = "(Windows Font)";
constexpr std::size_t WindowsFontElementNameLength = sizeof WindowsFontElementName - 1;
// The configuration strings are read into a buffer of this size.
constexpr int FontPathSettingSize = 2560;

std::vector<const FontPathElementFunctions *> fontPathElementTypes;
std::vector<std::uint8_t> fontPathBuffer;
bool fontPathWarningPending = true;

void FreeElementRecord(FontPathElement *element) {
    const FontPathElementFunctions *type = FontPathElementType(element->type);
    if (type != nullptr && type->FreeElement != nullptr) {
        (void)type->FreeElement(element);
    }
    ServerFree(element->name);
    ServerFree(element);
}

// Drops a reference of each entry, with the count check when asked, and frees the array.
void FreeFontPath(FontPathElement **elements, int count, bool check) {
    for (int i = 0; i < count; ++i) {
        FontPathElement *element = elements[i];
        if (check) {
            int expected = 1;
            for (int j = i + 1; j < count; ++j) {
                if (elements[j] == element) {
                    ++expected;
                }
            }
            if (element->refcount != expected) {
                LogPrintf("FreeFontPath: FPE \"%.*s\" refcount is %d, should be %d; fixing.\n",
                          element->nameLength, element->name, element->refcount, expected);
                element->refcount = expected;
            }
        }
        ReleaseFontPathElement(element);
    }
    ServerFree(elements);
}

// The first type whose NameCheck accepts the name, or -1.
int TypeForName(const char *name) {
    for (std::size_t i = 0; i < fontPathElementTypes.size(); ++i) {
        if (fontPathElementTypes[i]->NameCheck(name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Counted names from a comma-separated list (an empty part becomes an empty name, which the
// element code refuses). False when a part is longer than a length byte can say.
bool SplitAtCommas(const std::string &list, std::vector<std::uint8_t> *counted, int *count) {
    counted->clear();
    *count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::size_t length = end - start;
        if (length > 255) {
            return false;
        }
        counted->push_back(static_cast<std::uint8_t>(length));
        counted->insert(counted->end(), list.begin() + static_cast<long>(start),
                        list.begin() + static_cast<long>(end));
        ++*count;
        if (end == list.size()) {
            return true;
        }
        start = end + 1;
    }
}

bool WindowsFontsConfigured() {
    return GetPondInt(CFG_WINDOWS_FONTS) != 0;
}

// Says the text in the log and on standard error, as the usage text reaches the terminal:
// a person who gave a font path learns why it is not the one used. Every generation sets the
// path again from the same settings, so each text is said once per process, not at each reset.
void SayFontPathProblem(const char *format, ...) __attribute__((format(printf, 1, 2)));
void SayFontPathProblem(const char *format, ...) {
    static std::set<std::string> said;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        (void)std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    if (!said.insert(text).second) {
        return;
    }
    const bool mirrored = SetLogMirror(true);
    LogPrintf("%s", text.c_str());
    SetLogMirror(mirrored);
}

// Why the element of this name cannot be made.
const char *ElementProblem(const char *name) {
    if (name[0] == '\0') {
        return "it is empty";
    }
    if (TypeForName(name) < 0) {
        return "no kind of font path element takes the name";
    }
    if (name[0] != '/') {
        return "it cannot be opened";
    }
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? "no such folder" : "it cannot be reached";
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return "it is not a folder";
    }
    return "it is not a font folder (no readable fonts.dir)";
}

// One attempt of the default chain with a comma-separated list, whose origin (a setting or
// "-fp") names it when one of its elements cannot be made.
int TryPathList(std::string list, const char *origin) {
    // An unset setting is no font path a person gave: its failure is not theirs to mend.
    const bool named = !list.empty();
    for (char &c : list) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (WindowsFontsConfigured()) {
        list += ',';
        list += WindowsFontElementName;
    } else {
        windowsFontElement = nullptr;
    }
    std::vector<std::uint8_t> counted;
    int count = 0;
    if (!SplitAtCommas(list, &counted, &count)) {
        return BadValue;
    }
    int bad = 0;
    const int error = SetFontPathElements(count, counted.data(), counted.size(), &bad);
    if (error == BadValue && named && bad >= 0 && bad < count) {
        std::size_t start = 0;
        for (int i = 0; i < bad; ++i) {
            start = list.find(',', start) + 1;
        }
        const std::string element = list.substr(start, list.find(',', start) - start);
        SayFontPathProblem("Font path element \"%s\" of %s left out (%s): that font path is not "
                           "used.\n",
                           element.c_str(), origin, ElementProblem(element.c_str()));
    }
    return error;
}

// A configuration string, or empty when unset.
std::string ReadPathSetting(int item) {
    char buffer[FontPathSettingSize] = {};
    (void)GetPondString(item, buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

} // namespace

int RegisterFontPathElementType(const FontPathElementFunctions *functions) {
    if (functions == nullptr || functions->NameCheck == nullptr ||
        functions->InitElement == nullptr || functions->OpenElementFont == nullptr) {
        return -1;
    }
    fontPathElementTypes.push_back(functions);
    return static_cast<int>(fontPathElementTypes.size() - 1);
}

const FontPathElementFunctions *FontPathElementType(int type) {
    if (type < 0 || static_cast<std::size_t>(type) >= fontPathElementTypes.size()) {
        return nullptr;
    }
    return fontPathElementTypes[static_cast<std::size_t>(type)];
}

void UseFontPathElement(FontPathElement *element) {
    ++element->refcount;
}

void ReleaseFontPathElement(FontPathElement *element) {
    if (--element->refcount <= 0) {
        if (element == windowsFontElement) {
            windowsFontElement = nullptr;
        }
        FreeElementRecord(element);
    }
}

void InitFonts() {
    fontPatternCache = CreatePatternCache();
    fontPathElementTypes.clear();
    // A server with printer screens besides its video screens registers the printer type and
    // the client-checking font-file types; every screen of this server is a video screen.
    constexpr int printerScreenCount = 0;
    bool initialised;
    if (printerScreenCount > 0) {
        RegisterPrinterFpeFunctions();
        initialised = RegisterCheckedFontFileFpeFunctions();
    } else {
        initialised = RegisterFontFileFpeFunctions();
    }
    if (!initialised) {
        LogPrintf("The font library could not be initialised.\n");
    }
}

void FreeFontPathAndTypes() {
    DestroyPatternCache(fontPatternCache);
    fontPatternCache = nullptr;
    if (fontPathElements != nullptr) {
        FreeFontPath(fontPathElements, fontPathElementCount, true);
    }
    fontPathElements = nullptr;
    fontPathElementCount = 0;
    fontPathElementTypes.clear();
    fontPathBuffer.clear();
    fontPathBuffer.shrink_to_fit();
}

int SetFontPathElements(int count, const std::uint8_t *names, std::uint64_t size,
                        int *badIndex) {
    *badIndex = 0;
    if (count < 0) {
        return BadValue;
    }
    auto **elements = static_cast<FontPathElement **>(
        ServerAlloc(static_cast<long>(sizeof(FontPathElement *)) * (count > 0 ? count : 1)));
    if (elements == nullptr) {
        return BadAlloc;
    }
    for (const FontPathElementFunctions *type : fontPathElementTypes) {
        if (type->SetPathHook != nullptr) {
            type->SetPathHook();
        }
    }
    int error = Success;
    int made = 0;
    std::uint64_t offset = 0;
    for (; made < count; ++made) {
        if (offset >= size) {
            error = BadValue;
            break;
        }
        const int length = names[offset];
        if (length == 0 || offset + 1 + static_cast<std::uint64_t>(length) > size) {
            error = BadValue;
            break;
        }
        const char *name = reinterpret_cast<const char *>(names + offset + 1);
        offset += 1 + static_cast<std::uint64_t>(length);
        FontPathElement *element = nullptr;
        for (int i = 0; i < fontPathElementCount; ++i) {
            FontPathElement *old = fontPathElements[i];
            if (old->nameLength == length && std::memcmp(old->name, name, length) == 0) {
                const FontPathElementFunctions *type = FontPathElementType(old->type);
                if (type->ResetElement != nullptr &&
                    type->ResetElement(old) == FontStatusSuccessful) {
                    element = old;
                    UseFontPathElement(element);
                }
                break;
            }
        }
        if (element == nullptr) {
            element = static_cast<FontPathElement *>(ServerAllocZeroed(sizeof(FontPathElement)));
            char *copy = static_cast<char *>(ServerAlloc(length + 1));
            if (element == nullptr || copy == nullptr) {
                ServerFree(element);
                ServerFree(copy);
                error = BadAlloc;
                break;
            }
            std::memcpy(copy, name, static_cast<std::size_t>(length));
            copy[length] = '\0';
            element->name = copy;
            element->nameLength = length;
            element->refcount = 1;
            element->type = TypeForName(copy);
            if (element->type < 0) {
                ServerFree(copy);
                ServerFree(element);
                error = BadValue;
                break;
            }
            if (FontPathElementType(element->type)->InitElement(element) !=
                FontStatusSuccessful) {
                ServerFree(copy);
                ServerFree(element);
                error = BadValue;
                break;
            }
            if (length == static_cast<int>(WindowsFontElementNameLength) &&
                std::memcmp(copy, WindowsFontElementName, WindowsFontElementNameLength) == 0) {
                windowsFontElement = element;
            }
        }
        elements[made] = element;
    }
    if (error != Success) {
        *badIndex = made;
        for (int i = 0; i < made; ++i) {
            ReleaseFontPathElement(elements[i]);
        }
        ServerFree(elements);
        return error;
    }
    if (fontPathElements != nullptr) {
        FreeFontPath(fontPathElements, fontPathElementCount, false);
    }
    fontPathElements = elements;
    fontPathElementCount = count;
    EmptyPatternCache(fontPatternCache);
    return Success;
}

int SetFontPath(ClientRec *, int count, const std::uint8_t *names, std::uint64_t size,
                int *badIndex) {
    *badIndex = 0;
    if (count == 0) {
        return SetDefaultFontPath(defaultFontPath);
    }
    std::vector<std::uint8_t> kept;
    int keptCount = 0;
    std::uint64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        if (offset >= size) {
            *badIndex = i;
            return BadValue;
        }
        const std::uint64_t length = names[offset];
        if (offset + 1 + length > size) {
            *badIndex = i;
            return BadValue;
        }
        const auto *name = names + offset + 1;
        offset += 1 + length;
        if (length == WindowsFontElementNameLength &&
            std::memcmp(name, WindowsFontElementName, WindowsFontElementNameLength) == 0) {
            continue;
        }
        kept.push_back(static_cast<std::uint8_t>(length));
        for (std::uint64_t j = 0; j < length; ++j) {
            kept.push_back(name[j] == '\\' ? static_cast<std::uint8_t>('/') : name[j]);
        }
        ++keptCount;
    }
    if (WindowsFontsConfigured()) {
        kept.push_back(static_cast<std::uint8_t>(WindowsFontElementNameLength));
        kept.insert(kept.end(), WindowsFontElementName,
                    WindowsFontElementName + WindowsFontElementNameLength);
        ++keptCount;
    } else {
        windowsFontElement = nullptr;
    }
    if (keptCount > 0) {
        return SetFontPathElements(keptCount, kept.data(), kept.size(), badIndex);
    }
    std::vector<std::uint8_t> counted;
    int defaultCount = 0;
    int bad = 0;
    if (!SplitAtCommas(defaultFontPath, &counted, &defaultCount) ||
        SetFontPathElements(defaultCount, counted.data(), counted.size(), &bad) != Success) {
        return BadName;
    }
    return Success;
}

int SetDefaultFontPath(const char *defaultPath) {
    // "-fp" is the last of the three: a person who gave it learns when a setting wins.
    auto sayGivenPathUnused = [](const char *winner) {
        if (defaultFontPathGiven) {
            SayFontPathProblem("Font path of -fp (\"%s\") not used: %s gives the font path.\n",
                               defaultFontPath, winner);
        }
    };
    const int first = TryPathList(ReadPathSetting(CFG_FONT_PATH), "configuration item 16");
    if (first == Success) {
        sayGivenPathUnused("configuration item 16");
        return Success;
    }
    const char *warning = "Failed to set default font path. Trying alternate font path.\n";
    if (fontPathWarningPending) {
        fontPathWarningPending = false;
        ShowWarning(warning);
    } else {
        LogPrintf("%s", warning);
    }
    if (TryPathList(ReadPathSetting(CFG_ALT_FONT_PATH), "configuration item 89") == Success) {
        sayGivenPathUnused("configuration item 89");
        return Success;
    }
    if (TryPathList(defaultPath != nullptr ? defaultPath : "",
                    defaultFontPathGiven ? "-fp" : "the built-in font path") == Success) {
        return Success;
    }
    return first;
}

const std::uint8_t *GetFontPath(int *count, int *totalLength) {
    std::size_t size = 0;
    for (int i = 0; i < fontPathElementCount; ++i) {
        size += static_cast<std::size_t>(fontPathElements[i]->nameLength) + 1;
    }
    fontPathBuffer.resize(size);
    std::size_t at = 0;
    int total = 0;
    for (int i = 0; i < fontPathElementCount; ++i) {
        const FontPathElement *element = fontPathElements[i];
        fontPathBuffer[at++] = static_cast<std::uint8_t>(element->nameLength);
        std::memcpy(fontPathBuffer.data() + at, element->name,
                    static_cast<std::size_t>(element->nameLength));
        at += static_cast<std::size_t>(element->nameLength);
        total += element->nameLength;
    }
    *count = fontPathElementCount;
    *totalLength = total;
    return fontPathBuffer.data();
}

const char *GetWindowsFontElementName() {
    return WindowsFontElementName;
}

void NotifyFontElementsClientGone(ClientRec *client) {
    for (int i = 0; i < fontPathElementCount; ++i) {
        const FontPathElementFunctions *type = FontPathElementType(fontPathElements[i]->type);
        if (type->ClientDied != nullptr) {
            type->ClientDied(client, fontPathElements[i]);
        }
    }
}
