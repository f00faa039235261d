#include "platform/kernel/handle_table.h"

#include <cstdint>
#include <vector>

namespace platform {

namespace {

// Handles are 4, 8, 12...: index i has the value 4 * (i + 1).
constexpr std::size_t kMaxHandles = 16384;

struct HandleEntry {
    ObjectKind kind;
    void *object;
    CloseObjectProc close;
    int fd;
};

std::vector<HandleEntry> &Entries() {
    static std::vector<HandleEntry> entries;
    return entries;
}

HandleEntry *Find(HANDLE handle) {
    auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value == 0 || value % 4 != 0) {
        return nullptr;
    }
    std::size_t index = value / 4 - 1;
    if (index >= Entries().size() || Entries()[index].object == nullptr) {
        return nullptr;
    }
    return &Entries()[index];
}

} // namespace

HANDLE AddHandle(ObjectKind kind, void *object, CloseObjectProc close, int fd) {
    auto &entries = Entries();
    std::size_t index = 0;
    while (index < entries.size() && entries[index].object != nullptr) {
        ++index;
    }
    if (index == entries.size()) {
        if (entries.size() >= kMaxHandles) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        entries.push_back({});
    }
    entries[index] = {kind, object, close, fd};
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(4 * (index + 1)));
}

void *LookupHandle(HANDLE handle, ObjectKind kind) {
    HandleEntry *entry = Find(handle);
    if (entry == nullptr || entry->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return entry->object;
}

int HandleDescriptor(HANDLE handle, ObjectKind kind) {
    HandleEntry *entry = Find(handle);
    if (entry == nullptr || entry->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return entry->fd;
}

void ResetHandles() {
    auto &entries = Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].object != nullptr) {
            CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(4 * (i + 1))));
        }
    }
    entries.clear();
}

} // namespace platform

// The entry is emptied before the object is freed, so a close function may itself open or
// close other handles.
BOOL WINAPI CloseHandle(HANDLE handle) {
    platform::HandleEntry *entry = platform::Find(handle);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::HandleEntry closed = *entry;
    *entry = {};
    if (closed.close != nullptr) {
        closed.close(closed.object);
    }
    return TRUE;
}
