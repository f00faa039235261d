// Mutexes: a robust, process-shared, recursive pthread mutex in memory shared by name, so
// that an owner that dies holding it leaves it abandoned rather than locked for ever.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/named_object.h"
#include "platform/kernel/wait.h"

namespace platform {

namespace {

constexpr std::uint32_t kMutexReady = 0x4D555458; // "MUTX"

// The shared part. Set up once, under the object's lock, by whoever first finds it not ready.
struct MutexBlock {
    std::uint32_t ready;
    pthread_mutex_t mutex;
};

// This process's view of one mutex, shared by all its handles to the same name.
struct MutexObject {
    std::string name; // empty for an unnamed mutex
    int reference;    // the named object's reference (ReleaseNamedReference); -1 unnamed
    MutexBlock *block;
    int handles;   // open handles of this process
    int ownership; // acquisitions by this process not yet released
};

std::map<std::string, MutexObject *> &NamedMutexes() {
    static std::map<std::string, MutexObject *> mutexes;
    return mutexes;
}

void InitialiseBlock(MutexBlock *block) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&block->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    block->ready = kMutexReady;
}

void CloseMutex(void *object) {
    auto *mutex = static_cast<MutexObject *>(object);
    if (--mutex->handles > 0) {
        return;
    }
    if (!mutex->name.empty()) {
        NamedMutexes().erase(mutex->name);
        ReleaseNamedReference(mutex->reference);
    }
    // A mutex still held stays mapped: the thread's robust list points into it, and it is
    // abandoned when the process ends, as on Windows.
    if (mutex->ownership == 0) {
        munmap(mutex->block, sizeof(MutexBlock));
    }
    delete mutex;
}

HANDLE AddMutexHandle(MutexObject *mutex) {
    ++mutex->handles;
    HANDLE handle = AddHandle(ObjectKind::Mutex, mutex, CloseMutex);
    if (handle == nullptr) {
        CloseMutex(mutex);
    }
    return handle;
}

// The process's object for the name: the one it has open, else the shared memory opened
// (or with create made) and mapped. created tells whether the name was new everywhere.
MutexObject *OpenNamedMutex(const char *name, bool create, bool &created) {
    created = false;
    auto it = NamedMutexes().find(name);
    if (it != NamedMutexes().end()) {
        return it->second;
    }
    auto object = OpenNamedObject(NamedKind::Mutex, name, sizeof(MutexBlock), create);
    if (!object) {
        return nullptr;
    }
    void *memory = MAP_FAILED;
    if (object->size >= sizeof(MutexBlock)) {
        memory =
            mmap(nullptr, sizeof(MutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, object->fd, 0);
    }
    if (memory == MAP_FAILED) {
        ReleaseNamedReference(object->fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto *block = static_cast<MutexBlock *>(memory);
    {
        NamedObjectLock lock(object->fd);
        if (block->ready != kMutexReady) {
            InitialiseBlock(block);
        }
    }
    created = object->created;
    auto *mutex = new MutexObject{name, object->fd, block, 0, 0};
    NamedMutexes()[name] = mutex;
    return mutex;
}

DWORD Acquired(MutexObject *mutex, DWORD result) {
    ++mutex->ownership;
    return result;
}

} // namespace

DWORD WaitForMutex(void *object, DWORD milliseconds) {
    auto *mutex = static_cast<MutexObject *>(object);
    pthread_mutex_t *lock = &mutex->block->mutex;
    int result;
    if (milliseconds == 0) {
        result = pthread_mutex_trylock(lock);
    } else if (milliseconds == INFINITE) {
        result = pthread_mutex_lock(lock);
    } else {
        timespec deadline = WaitDeadline(milliseconds);
        result = pthread_mutex_clocklock(lock, CLOCK_MONOTONIC, &deadline);
    }
    switch (result) {
    case 0:
        return Acquired(mutex, WAIT_OBJECT_0);
    case EOWNERDEAD:
        pthread_mutex_consistent(lock);
        return Acquired(mutex, WAIT_ABANDONED);
    case EBUSY:
    case ETIMEDOUT:
        return WAIT_TIMEOUT;
    default:
        std::fprintf(stderr, "platform: wait on mutex failed: %s\n", std::strerror(result));
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
}

} // namespace platform

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
    using namespace platform;
    MutexObject *mutex = nullptr;
    bool created = true;
    if (name == nullptr) {
        void *memory = mmap(nullptr, sizeof(MutexBlock), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        auto *block = static_cast<MutexBlock *>(memory);
        InitialiseBlock(block);
        mutex = new MutexObject{"", -1, block, 0, 0};
    } else {
        mutex = OpenNamedMutex(name, true, created);
        if (mutex == nullptr) {
            return nullptr;
        }
    }
    HANDLE handle = AddMutexHandle(mutex);
    if (handle == nullptr) {
        return nullptr;
    }
    // Only the creator gets the initial ownership.
    if (initialOwner && created) {
        WaitForMutex(mutex, INFINITE);
    }
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE WINAPI OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
    using namespace platform;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool created = false;
    MutexObject *mutex = OpenNamedMutex(name, false, created);
    if (mutex == nullptr) {
        return nullptr;
    }
    HANDLE handle = AddMutexHandle(mutex);
    if (handle != nullptr) {
        SetLastError(ERROR_SUCCESS);
    }
    return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
    using namespace platform;
    auto *mutex = static_cast<MutexObject *>(LookupHandle(handle, ObjectKind::Mutex));
    if (mutex == nullptr) {
        return FALSE;
    }
    if (pthread_mutex_unlock(&mutex->block->mutex) != 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (mutex->ownership > 0) {
        --mutex->ownership;
    }
    return TRUE;
}
