#include "platform/user/user_atom.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr ATOM kFirstAtom = 0xC000;
constexpr std::size_t kAtomCount = 0x4000;
constexpr std::size_t kMaxNameLength = 255;

// Slot i holds atom kFirstAtom + i; empty slots are null.
std::array<std::unique_ptr<std::string>, kAtomCount> atomNames;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string &a, const char *b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

// FNV-1a over the lower-cased name: the home slot, the same in every process.
std::size_t HomeSlot(const char *name) {
    std::uint32_t hash = 2166136261u;
    for (const char *p = name; *p != '\0'; ++p) {
        hash ^= static_cast<unsigned char>(LowerAscii(*p));
        hash *= 16777619u;
    }
    return hash % kAtomCount;
}

bool ValidName(const char *name) {
    return name != nullptr && name[0] != '\0' && std::strlen(name) <= kMaxNameLength;
}

} // namespace

ATOM FindUserAtom(const char *name) {
    if (!ValidName(name)) {
        return 0;
    }
    std::size_t slot = HomeSlot(name);
    for (std::size_t probe = 0; probe < kAtomCount; ++probe) {
        const auto &entry = atomNames[(slot + probe) % kAtomCount];
        if (!entry) {
            return 0;
        }
        if (SameName(*entry, name)) {
            return static_cast<ATOM>(kFirstAtom + (slot + probe) % kAtomCount);
        }
    }
    return 0;
}

ATOM AddUserAtom(const char *name) {
    if (!ValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t slot = HomeSlot(name);
    for (std::size_t probe = 0; probe < kAtomCount; ++probe) {
        auto &entry = atomNames[(slot + probe) % kAtomCount];
        if (!entry) {
            entry = std::make_unique<std::string>(name);
        } else if (!SameName(*entry, name)) {
            continue;
        }
        return static_cast<ATOM>(kFirstAtom + (slot + probe) % kAtomCount);
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

const std::string *UserAtomName(ATOM atom) {
    if (atom < kFirstAtom) {
        return nullptr;
    }
    return atomNames[atom - kFirstAtom].get();
}

} // namespace platform
