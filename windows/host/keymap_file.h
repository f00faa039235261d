// The keymap file "pondfire.kmp": its reader, the in-memory entries, and the tables of the
// characters that dead keys compose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Entry kinds.
constexpr std::uint8_t KmpOrdinary0 = 0;
constexpr std::uint8_t KmpOrdinary = 1;
constexpr std::uint8_t KmpString = 2;
constexpr std::uint8_t KmpWindows = 3;
constexpr std::uint8_t KmpDead = 4;
constexpr std::uint8_t KmpOrdinary5 = 5;
constexpr std::uint8_t KmpNumLockOff = 6;
constexpr std::uint8_t KmpDirect = 7;

// The largest text of an entry, scan-code list and string-key sequence the reader accepts.
constexpr std::size_t KmpMaxText = 511;
constexpr std::size_t KmpMaxScanCodes = 256;
constexpr std::size_t KmpMaxSequence = 256;

struct KeymapEntry {
    std::uint8_t key;
    std::uint8_t level;
    std::uint8_t kind;
    std::uint8_t modifier; // 0 none, 1 Shift, 2 Lock, 3 Control, 4 Mod1 ... 8 Mod5
    std::uint32_t keysym;
    std::uint16_t textLength;
    std::string text; // kind 2: the key sequence; others only when asked for
    std::uint8_t deadKey;
    std::uint8_t spare;
};

// A read keymap file.
struct KeymapFile {
    char layoutName[10];
    int mapWidth;
    std::vector<KeymapEntry> entries; // sorted by key number, then level
    std::vector<std::uint8_t> scanCodes; // position i: the scan code of key number i + 1
    std::uint8_t spare;
};

// The identification the file starts with.
extern const char KeymapFileIdentification[36];

// Reads the file: true with every length, count and kind checked against the file; false
// (with a log line saying why) when it cannot be opened or is malformed.
[[nodiscard]] bool ReadKeymapFile(const char *path, KeymapFile *file, bool keepText);
// The same from bytes in memory (name: for the log line).
[[nodiscard]] bool ParseKeymapFile(const std::uint8_t *bytes, std::size_t size, const char *name,
                                   KeymapFile *file, bool keepText);

// Orders entries by key number, then level (both unsigned).
[[nodiscard]] int CompareKeymapEntries(const KeymapEntry &a, const KeymapEntry &b);
// The entry of (key number, level), by binary search; null when none.
[[nodiscard]] const KeymapEntry *FindKeymapEntry(const KeymapFile &file, int key, int level);

// The dead-key composition tables of the last file read.
void InitDeadKeyTables();
void BuildDeadKeyTables(const KeymapFile &file);
// Without lookUpBase: the entry composed from the entry's key with the dead key last pressed
// replaces *entry (true). With lookUpBase: *baseKey becomes the key number of the level-0 key
// that carries the composed character (true).
[[nodiscard]] bool LookupComposedEntry(const KeymapFile &file, const KeymapEntry **entry,
                                       int deadKey, bool lookUpBase, int *baseKey);
