// File mappings: named memory shared with other processes of the user, and views of files.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/named_object.h"

namespace platform {

namespace {

// Views start at multiples of this, as on Windows.
constexpr std::uint64_t kAllocationGranularity = 65536;

struct MappingObject {
    int fd;           // owned; for a named mapping a reference (ReleaseNamedReference)
    std::size_t size; // bytes that views may cover
    bool writable;
    bool named;
};

void CloseMapping(void *object) {
    auto *mapping = static_cast<MappingObject *>(object);
    if (mapping->named) {
        ReleaseNamedReference(mapping->fd);
    } else {
        close(mapping->fd);
    }
    delete mapping;
}

struct View {
    std::size_t length;
    int reference; // a view of a named mapping keeps the object (and its name); else -1
};

// Views by base address; a view outlives the handle of its mapping.
std::map<const void *, View> &Views() {
    static std::map<const void *, View> views;
    return views;
}

HANDLE AddMapping(int fd, std::size_t size, bool writable, bool named = false) {
    auto *mapping = new MappingObject{fd, size, writable, named};
    HANDLE handle = AddHandle(ObjectKind::Mapping, mapping, CloseMapping);
    if (handle == nullptr) {
        CloseMapping(mapping);
    }
    return handle;
}

HANDLE MapFile(HANDLE file, DWORD protect, std::uint64_t maximumSize) {
    int fileFd = HandleDescriptor(file, ObjectKind::File);
    if (fileFd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (fstat(fileFd, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::uint64_t size = maximumSize != 0 ? maximumSize : static_cast<std::uint64_t>(info.st_size);
    if (size == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    // A read-only mapping never grows the file; a larger size is refused as on Windows.
    if (size > static_cast<std::uint64_t>(info.st_size) && protect != PAGE_READWRITE) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    int fd = dup(fileFd);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (size > static_cast<std::uint64_t>(info.st_size) &&
        ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return AddMapping(fd, static_cast<std::size_t>(size), protect == PAGE_READWRITE);
}

} // namespace

} // namespace platform

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                 DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name) {
    using namespace platform;
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (file != INVALID_HANDLE_VALUE) {
        // Views of files are private to this process; names are not needed for them.
        return MapFile(file, protect, size);
    }
    if (size == 0 || size > SIZE_MAX / 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name == nullptr) {
        int fd = memfd_create("tessellan-mapping", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0) {
                close(fd);
            }
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        return AddMapping(fd, static_cast<std::size_t>(size), protect == PAGE_READWRITE);
    }
    auto object = OpenNamedObject(NamedKind::Mapping, name, static_cast<std::size_t>(size), true);
    if (!object) {
        return nullptr;
    }
    HANDLE handle = AddMapping(object->fd, object->size, protect == PAGE_READWRITE, true);
    if (handle != nullptr) {
        SetLastError(object->created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    }
    return handle;
}

HANDLE WINAPI OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
    using namespace platform;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = OpenNamedObject(NamedKind::Mapping, name, 0, false);
    if (!object) {
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return AddMapping(object->fd, object->size, (desiredAccess & FILE_MAP_WRITE) != 0, true);
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh,
                            DWORD fileOffsetLow, SIZE_T numberOfBytesToMap) {
    using namespace platform;
    auto *object = static_cast<MappingObject *>(LookupHandle(mapping, ObjectKind::Mapping));
    if (object == nullptr) {
        return nullptr;
    }
    bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !object->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(fileOffsetHigh) << 32) | fileOffsetLow;
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= object->size) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t length = numberOfBytesToMap != 0 ? numberOfBytesToMap : object->size - offset;
    if (length > object->size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void *view =
        mmap(nullptr, static_cast<std::size_t>(length), write ? PROT_READ | PROT_WRITE : PROT_READ,
             MAP_SHARED, object->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        std::fprintf(stderr, "platform: MapViewOfFile: %s\n", std::strerror(errno));
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    int reference = object->named ? DuplicateNamedReference(object->fd) : -1;
    Views()[view] = {static_cast<std::size_t>(length), reference};
    return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress) {
    auto &views = platform::Views();
    auto it = views.find(baseAddress);
    if (it == views.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    munmap(const_cast<void *>(it->first), it->second.length);
    if (it->second.reference >= 0) {
        platform::ReleaseNamedReference(it->second.reference);
    }
    views.erase(it);
    return TRUE;
}
