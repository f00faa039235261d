#include "os/color_db.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/server_utils.h"
#include "os/alloc.h"
#include "os/log.h"
#include "os/options.h"

namespace {

struct NamedColourEntry {
    NamedColourEntry *next; // same bucket, in load order
    std::uint16_t red;      // 0-65535
    std::uint16_t green;
    std::uint16_t blue;
    char name[]; // lower-cased, NUL-terminated
};

constexpr int HASHSIZE = 511;
constexpr std::size_t LINESIZE = 512; // lines of up to 511 characters

NamedColourEntry *hashTable[HASHSIZE];
bool loaded = false;

int Hash(const unsigned char *name) {
    std::uint32_t h = 0;
    for (; *name != '\0'; ++name) {
        h = (h << 4) + static_cast<std::uint32_t>(static_cast<signed char>(*name));
        std::uint32_t g = h;
        if (g & 0xF0000000) {
            h ^= g >> 24;
        }
        h &= g;
    }
    return static_cast<int>(h % HASHSIZE);
}

// The entry of the name (lowered), created at the end of its chain when asked; null when
// absent (or when it cannot be allocated).
NamedColourEntry *Lookup(const char *name, std::size_t length, bool create) {
    if (length >= LINESIZE) {
        return nullptr; // longer than any line of the file: cannot be a colour name
    }
    unsigned char lowered[LINESIZE];
    CopyISOLatin1Lowered(lowered, reinterpret_cast<const unsigned char *>(name), length);
    NamedColourEntry **link = &hashTable[Hash(lowered)];
    for (; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, reinterpret_cast<const char *>(lowered)) == 0) {
            return *link;
        }
    }
    if (!create) {
        return nullptr;
    }
    std::size_t stored = std::strlen(reinterpret_cast<const char *>(lowered));
    auto *entry = static_cast<NamedColourEntry *>(
        ServerAlloc(static_cast<long>(sizeof(NamedColourEntry) + stored + 1)));
    if (entry == nullptr) {
        return nullptr;
    }
    entry->next = nullptr;
    entry->red = entry->green = entry->blue = 0;
    std::memcpy(entry->name, lowered, stored + 1);
    *link = entry;
    return entry;
}

void SkipBlanks(const char *&p) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
}

// A decimal number as the "%d" conversion reads it; out-of-range text saturates instead of
// overflowing, so that it is reported as out of range.
bool ReadNumber(const char *&p, long *value) {
    SkipBlanks(p);
    char *end = nullptr;
    errno = 0;
    *value = std::strtol(p, &end, 10);
    if (end == p) {
        return false;
    }
    p = end;
    return true;
}

// Reads "red green blue name" as "%d %d %d %[^\n]" would (the name is the rest of the line
// after the blanks, at least one character); the number of values read.
int ScanColourLine(const char *line, long rgb[3], const char **name) {
    const char *p = line;
    for (int i = 0; i < 3; ++i) {
        if (!ReadNumber(p, &rgb[i])) {
            return i;
        }
    }
    SkipBlanks(p);
    if (*p == '\0') {
        return 3;
    }
    *name = p;
    return 4;
}

} // namespace

bool LoadColourDatabase() {
    if (loaded) {
        return true;
    }
    const char *path = rgbPath;
    std::FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        LogPrintf("Couldn't open RGB_DB '%s'\n", path);
        return false;
    }
    char line[LINESIZE];
    int lineNumber = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        ++lineNumber;
        std::size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') {
            line[--length] = '\0';
        } else if (int c = std::fgetc(file); c != '\n' && c != EOF) {
            // Longer than a line may be: the line is refused whole, so that neither a cut
            // name nor the rest of the line is taken for a colour.
            while (c != '\n' && c != EOF) {
                c = std::fgetc(file);
            }
            LogPrintf("Syntax Error: %s:%d\n", path, lineNumber);
            continue;
        }
        // Lines end as in a text-mode read: a carriage return before the line feed goes.
        if (length > 0 && line[length - 1] == '\r') {
            line[--length] = '\0';
        }
        long rgb[3];
        const char *name = nullptr;
        if (ScanColourLine(line, rgb, &name) == 4) {
            bool inRange = true;
            for (long v : rgb) {
                inRange = inRange && v >= 0 && v <= 255;
            }
            if (!inRange) {
                LogPrintf("Value for \"%s\" out of range: %s:%d\n", name, path, lineNumber);
                continue;
            }
            if (NamedColourEntry *entry = Lookup(name, std::strlen(name), true)) {
                entry->red = static_cast<std::uint16_t>(rgb[0] * 65535 / 255);
                entry->green = static_cast<std::uint16_t>(rgb[1] * 65535 / 255);
                entry->blue = static_cast<std::uint16_t>(rgb[2] * 65535 / 255);
            }
        } else if (line[0] != '\0' && line[0] != '#' && line[0] != '!') {
            LogPrintf("Syntax Error: %s:%d\n", path, lineNumber);
        }
    }
    std::fclose(file);
    loaded = true;
    return true;
}

int LookupNamedColour(ScreenRec *, const char *name, std::size_t length, std::uint16_t *red,
                      std::uint16_t *green, std::uint16_t *blue) {
    const NamedColourEntry *entry = Lookup(name, length, false);
    if (entry == nullptr) {
        return 0;
    }
    *red = entry->red;
    *green = entry->green;
    *blue = entry->blue;
    return 1;
}
