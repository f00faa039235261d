#include "windows/host/keymap_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "os/log.h"

const char KeymapFileIdentification[36] = "Orrisdale XServer Keyboard Map File";

namespace {

// Positions in the level lists for the levels 4, 2, 5, 3, 6 and 7.
constexpr int LevelOrder[6] = {4, 2, 5, 3, 6, 7};

struct DeadKeyGroup {
    std::uint8_t key;
    std::uint8_t level;
    std::vector<std::uint8_t> entryNumbers; // leading non-zero bytes are the list
};

struct DeadKeyTables {
    std::vector<KeymapEntry> base; // kind 1 or 6 entries of level 0, in file order
    std::vector<std::uint8_t> levelLists[6];
    std::vector<DeadKeyGroup> groups;
};

DeadKeyTables deadKeys;

int LevelSlot(int level) {
    for (int i = 0; i < 6; ++i) {
        if (LevelOrder[i] == level) {
            return i;
        }
    }
    return -1;
}

// A reader of little-endian fields that refuses to pass the end.
class ByteReader {
  public:
    ByteReader(const std::uint8_t *bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool Take(std::size_t count, const std::uint8_t **at) {
        if (count > size_ - offset_) {
            return false;
        }
        *at = bytes_ + offset_;
        offset_ += count;
        return true;
    }
    bool U8(std::uint8_t *value) {
        const std::uint8_t *at = nullptr;
        if (!Take(1, &at)) {
            return false;
        }
        *value = *at;
        return true;
    }
    bool U16(std::uint16_t *value) {
        const std::uint8_t *at = nullptr;
        if (!Take(2, &at)) {
            return false;
        }
        *value = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
        return true;
    }
    bool U32(std::uint32_t *value) {
        const std::uint8_t *at = nullptr;
        if (!Take(4, &at)) {
            return false;
        }
        *value = static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
                 (static_cast<std::uint32_t>(at[2]) << 16) |
                 (static_cast<std::uint32_t>(at[3]) << 24);
        return true;
    }
    std::size_t Offset() const { return offset_; }

  private:
    const std::uint8_t *bytes_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

bool Refuse(const char *name, const char *why) {
    LogPrintf("Keymap file '%s' refused: %s.\n", name, why);
    return false;
}

std::uint32_t Le32(const std::uint8_t *at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

} // namespace

int CompareKeymapEntries(const KeymapEntry &a, const KeymapEntry &b) {
    if (a.key != b.key) {
        return a.key < b.key ? -1 : 1;
    }
    if (a.level != b.level) {
        return a.level < b.level ? -1 : 1;
    }
    return 0;
}

const KeymapEntry *FindKeymapEntry(const KeymapFile &file, int key, int level) {
    KeymapEntry probe{};
    probe.key = static_cast<std::uint8_t>(key);
    probe.level = static_cast<std::uint8_t>(level);
    std::size_t low = 0;
    std::size_t high = file.entries.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const int order = CompareKeymapEntries(file.entries[middle], probe);
        if (order == 0) {
            return &file.entries[middle];
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return nullptr;
}

bool ParseKeymapFile(const std::uint8_t *bytes, std::size_t size, const char *name,
                     KeymapFile *file, bool keepText) {
    *file = KeymapFile{};
    // The tail: spare byte, scan-code list, map width and the list's length.
    if (size < 49 + 9) {
        return Refuse(name, "too short");
    }
    if (std::memcmp(bytes, KeymapFileIdentification, sizeof KeymapFileIdentification) != 0) {
        return Refuse(name, "not a keymap file");
    }
    const std::uint32_t width = Le32(bytes + size - 8);
    const std::uint32_t scanCount = Le32(bytes + size - 4);
    if (width == 0 || width > 255) {
        return Refuse(name, "bad map width");
    }
    if (scanCount > KmpMaxScanCodes || scanCount + 9 > size - 49) {
        return Refuse(name, "bad scan-code list length");
    }
    const std::size_t entriesEnd = size - 9 - scanCount;
    ByteReader reader(bytes, entriesEnd);
    const std::uint8_t *skipped = nullptr;
    (void)reader.Take(36, &skipped);
    const std::uint8_t *layout = nullptr;
    std::uint32_t count = 0;
    if (!reader.Take(9, &layout) || !reader.U32(&count)) {
        return Refuse(name, "truncated header");
    }
    std::memcpy(file->layoutName, layout, 9);
    file->layoutName[9] = '\0';
    if (count > 246u * width) {
        return Refuse(name, "too many entries");
    }
    file->mapWidth = static_cast<int>(width);
    file->entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        KeymapEntry entry{};
        if (!reader.U8(&entry.key) || !reader.U8(&entry.level) || !reader.U8(&entry.kind)) {
            return Refuse(name, "truncated entry");
        }
        if (entry.kind > 7) {
            return Refuse(name, "entry of unknown kind");
        }
        if (entry.kind == KmpOrdinary || entry.kind == KmpDead || entry.kind == KmpNumLockOff) {
            std::uint16_t length = 0;
            const std::uint8_t *text = nullptr;
            if (!reader.U8(&entry.modifier) || !reader.U32(&entry.keysym) ||
                !reader.U16(&length)) {
                return Refuse(name, "truncated entry");
            }
            if (length > KmpMaxText) {
                return Refuse(name, "entry text too long");
            }
            if (!reader.Take(length, &text) || !reader.U8(&entry.deadKey) ||
                !reader.U8(&entry.spare)) {
                return Refuse(name, "truncated entry");
            }
            if (entry.modifier > 8) {
                return Refuse(name, "bad modifier number");
            }
            if (keepText) {
                entry.text.assign(reinterpret_cast<const char *>(text), length);
                entry.textLength = length;
            }
        } else if (entry.kind == KmpString) {
            std::uint16_t length = 0;
            const std::uint8_t *text = nullptr;
            if (!reader.U16(&length)) {
                return Refuse(name, "truncated entry");
            }
            if (length > KmpMaxText) {
                return Refuse(name, "entry text too long");
            }
            if (!reader.Take(length, &text)) {
                return Refuse(name, "truncated entry");
            }
            // A NUL-terminated name, then the key sequence.
            const auto *end = static_cast<const std::uint8_t *>(std::memchr(text, 0, length));
            const std::size_t nameLength = end != nullptr ? static_cast<std::size_t>(end - text)
                                                          : length;
            if (nameLength + 1 < length) {
                const std::size_t sequence = length - nameLength - 1;
                if (sequence > KmpMaxSequence) {
                    return Refuse(name, "key sequence too long");
                }
                entry.text.assign(reinterpret_cast<const char *>(text) + nameLength + 1, sequence);
                entry.textLength = static_cast<std::uint16_t>(sequence);
            }
        }
        file->entries.push_back(std::move(entry));
    }
    file->spare = bytes[entriesEnd];
    file->scanCodes.assign(bytes + entriesEnd + 1, bytes + entriesEnd + 1 + scanCount);
    return true;
}

bool ReadKeymapFile(const char *path, KeymapFile *file, bool keepText) {
    std::FILE *stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    std::size_t got = 0;
    // Keymap files are a few kilobytes; anything past a megabyte is not one.
    constexpr std::size_t Limit = 1 << 20;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0 && bytes.size() <= Limit) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(stream);
    if (bytes.size() > Limit) {
        return Refuse(path, "too large");
    }
    return ParseKeymapFile(bytes.data(), bytes.size(), path, file, keepText);
}

void InitDeadKeyTables() {
    deadKeys = DeadKeyTables{};
}

void BuildDeadKeyTables(const KeymapFile &file) {
    InitDeadKeyTables();
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const KeymapEntry &entry = file.entries[i];
        if (entry.kind == KmpOrdinary || entry.kind == KmpNumLockOff) {
            if (entry.level == 0) {
                deadKeys.base.push_back(entry);
            } else if (entry.deadKey != 0 && i >= 1 && i <= 255) {
                const int slot = LevelSlot(entry.level);
                if (slot >= 0) {
                    deadKeys.levelLists[slot].push_back(static_cast<std::uint8_t>(i));
                }
            }
        } else if (entry.kind == KmpDead) {
            const bool known = std::any_of(
                deadKeys.groups.begin(), deadKeys.groups.end(), [&](const DeadKeyGroup &group) {
                    return group.key == entry.key && group.level == entry.level;
                });
            if (!known) {
                deadKeys.groups.push_back(DeadKeyGroup{entry.key, entry.level, {}});
            }
        }
    }
    for (int slot = 0; slot < 6; ++slot) {
        for (DeadKeyGroup &group : deadKeys.groups) {
            if (group.level == LevelOrder[slot]) {
                group.entryNumbers = deadKeys.levelLists[slot];
                break;
            }
        }
    }
}

bool LookupComposedEntry(const KeymapFile &file, const KeymapEntry **entry, int deadKey,
                         bool lookUpBase, int *baseKey) {
    const DeadKeyGroup *group = nullptr;
    for (const DeadKeyGroup &candidate : deadKeys.groups) {
        if (candidate.level == (*entry)->level) {
            group = &candidate;
            break;
        }
    }
    if (group == nullptr) {
        return false;
    }
    for (std::uint8_t number : group->entryNumbers) {
        if (number == 0 || number >= file.entries.size()) {
            break;
        }
        const KeymapEntry &candidate = file.entries[number];
        if (candidate.key != (*entry)->key || candidate.deadKey != deadKey) {
            continue;
        }
        if (!lookUpBase) {
            *entry = &candidate;
            return true;
        }
        for (const KeymapEntry &base : deadKeys.base) {
            if (base.keysym == candidate.keysym) {
                *baseKey = base.key;
                return true;
            }
        }
    }
    return false;
}
