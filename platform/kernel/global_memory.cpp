// Global memory blocks and the profile entries of the virtual machine.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's run-time has it; the compiler does not ship its header.
extern "C" void __sanitizer_purge_allocator();
#endif

#include <windows.h>

namespace {

struct GlobalBlock {
    unsigned char *bytes;
    SIZE_T size;
    UINT locks;
};

// Never destroyed: blocks still alive at exit (the clipboard's) stay reachable.
std::set<GlobalBlock *> &Blocks() {
    static auto *blocks = new std::set<GlobalBlock *>;
    return *blocks;
}

GlobalBlock *Live(HGLOBAL memory) {
    auto *block = static_cast<GlobalBlock *>(memory);
    return Blocks().count(block) != 0 ? block : nullptr;
}

// The one heap handle the process has: a value no other handle takes.
HANDLE const kProcessHeap = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x00140000));

} // namespace

HANDLE WINAPI GetProcessHeap() {
    return kProcessHeap;
}

SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD) {
    if (heap != kProcessHeap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer its allocator is the heap: its quarantine and free pages go.
    __sanitizer_purge_allocator();
#elif defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
    return 0;
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    // One byte at least, so that a block always has an address to lock.
    auto *data = static_cast<unsigned char *>(std::malloc(bytes != 0 ? bytes : 1));
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & GMEM_ZEROINIT) != 0) {
        std::memset(data, 0, bytes != 0 ? bytes : 1);
    }
    auto *block = new GlobalBlock{data, bytes, 0};
    Blocks().insert(block);
    return block;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    GlobalBlock *block = Live(memory);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto *data = static_cast<unsigned char *>(std::realloc(block->bytes, bytes != 0 ? bytes : 1));
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & GMEM_ZEROINIT) != 0 && bytes > block->size) {
        std::memset(data + block->size, 0, bytes - block->size);
    }
    block->bytes = data;
    block->size = bytes;
    return block;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
    GlobalBlock *block = Live(memory);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++block->locks;
    return block->bytes;
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
    GlobalBlock *block = Live(memory);
    if (block == nullptr || block->locks == 0) {
        return FALSE;
    }
    return --block->locks != 0 ? TRUE : FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
    GlobalBlock *block = Live(memory);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    Blocks().erase(block);
    std::free(block->bytes);
    delete block;
    return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
    GlobalBlock *block = Live(memory);
    return block != nullptr ? block->size : 0;
}

DWORD WINAPI GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::string value = defaultValue != nullptr ? defaultValue : "";
    const char *printers = std::getenv("TESSELLAN_PRINTER_DIR");
    if (section != nullptr && key != nullptr && strcasecmp(section, "windows") == 0 &&
        strcasecmp(key, "device") == 0 && printers != nullptr && *printers != '\0') {
        value = "Tessellan Printer,tessellan,FILE:";
    }
    const std::size_t length = value.size() < size ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}
