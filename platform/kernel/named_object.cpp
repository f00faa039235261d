#include "platform/kernel/named_object.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/testing/kernel.h"

namespace platform {

namespace {

// A reference: the object's path and the process that took it. A forked child inherits its
// parent's descriptors (and their locks) but not the references: it only closes them.
struct Reference {
    std::string path;
    pid_t owner;
};

struct NamespaceState {
    std::string testNamespace;
    std::set<std::string> paths; // every object this process opened, for the tests' clean-up
    std::map<int, Reference> references; // by descriptor
    bool releaseAtExit = false;
};

NamespaceState &State() {
    static NamespaceState state;
    return state;
}

// "/tessellan-<uid>-map-QLMMap_3": per user, so that no other user can open or squat it.
std::string ObjectPath(NamedKind kind, const char *name) {
    std::string path = "/tessellan-" + std::to_string(geteuid());
    if (!State().testNamespace.empty()) {
        path += "-" + State().testNamespace;
    }
    path += kind == NamedKind::Mapping ? "-map-" : "-mutex-";
    for (const char *c = name; *c != '\0'; ++c) {
        path += (*c == '/' || *c == '\\') ? '_' : *c;
    }
    return path;
}

std::string ObjectFile(const std::string &path) {
    return "/dev/shm" + path;
}

// A shared lock on the first byte of the descriptor's own open file description: one per
// reference, so that a reference can tell whether any other exists, in any process.
bool LockReference(int fd, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    int result;
    while ((result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

// Whether the name still refers to the object open on fd.
bool NameRefersTo(int fd, const std::string &path) {
    struct stat named {};
    struct stat open {};
    return stat(ObjectFile(path).c_str(), &named) == 0 && fstat(fd, &open) == 0 &&
           named.st_ino == open.st_ino && named.st_dev == open.st_dev;
}

// Releases one reference; with fd the last of its object anywhere, the name goes too. The
// exclusive lock is only granted when no other description holds the shared one, and while
// it is held nobody else can remove the name, so the check and the removal cannot race.
void Release(int fd, const Reference &reference) {
    if (reference.owner == getpid() && LockReference(fd, F_WRLCK, false) &&
        NameRefersTo(fd, reference.path)) {
        shm_unlink(reference.path.c_str());
    }
    close(fd);
}

// At an orderly end the process's references go, as its handles do on Windows. References of
// one object are given back one after another, so that the last finds itself alone.
void ReleaseAllReferences() {
    auto references = std::move(State().references);
    State().references.clear();
    for (const auto &[fd, reference] : references) {
        Release(fd, reference);
    }
}

void Register(int fd, const std::string &path) {
    State().references[fd] = {path, getpid()};
    if (!State().releaseAtExit) {
        State().releaseAtExit = true;
        std::atexit(ReleaseAllReferences);
    }
}

DWORD WindowsError(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOSPC:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace

NamedObjectLock::NamedObjectLock(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

NamedObjectLock::~NamedObjectLock() {
    flock(fd_, LOCK_UN);
}

std::optional<NamedObject> OpenNamedObject(NamedKind kind, const char *name, std::size_t size,
                                           bool create) {
    std::string path = ObjectPath(kind, name);
    if (path.size() > NAME_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    int fd = -1;
    bool created = false;
    // A name removed by the last holder while this process opened it is opened (or made)
    // again: an object must not be used once its name has gone.
    for (int round = 0; round < 8; ++round) {
        fd = -1;
        created = false;
        // An object removed between the failed exclusive create and the open is tried again.
        for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
            if (create) {
                fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    created = true;
                    break;
                }
                if (errno != EEXIST) {
                    break;
                }
            }
            fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0 && (errno != ENOENT || !create)) {
                break;
            }
        }
        if (fd < 0) {
            break;
        }
        // Waits while a last holder removes the name, then checks it is still this object's.
        if (LockReference(fd, F_RDLCK, true) && NameRefersTo(fd, path)) {
            break;
        }
        close(fd);
        fd = -1;
        errno = ENOENT;
        if (!create) {
            break;
        }
    }
    if (fd < 0) {
        int error = errno;
        if (error != ENOENT) {
            std::fprintf(stderr, "platform: cannot open shared object %s: %s\n", path.c_str(),
                         std::strerror(error));
        }
        SetLastError(WindowsError(error));
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        std::fprintf(stderr, "platform: refusing shared object %s: not private to this user\n",
                     path.c_str());
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    State().paths.insert(path);
    {
        // The creator sizes the object, but an opener may come first: whoever holds the
        // lock and finds it short grows it; growth is zero-filled.
        NamedObjectLock lock(fd);
        if (fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) < size) {
            if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
                int error = errno;
                std::fprintf(stderr, "platform: cannot size shared object %s: %s\n", path.c_str(),
                             std::strerror(error));
                Release(fd, {path, getpid()});
                SetLastError(WindowsError(error));
                return std::nullopt;
            }
            info.st_size = static_cast<off_t>(size);
        }
    }
    Register(fd, path);
    return NamedObject{fd, static_cast<std::size_t>(info.st_size), created};
}

int DuplicateNamedReference(int fd) {
    auto it = State().references.find(fd);
    if (it == State().references.end()) {
        return -1;
    }
    // A new open file description of the same object (dup would share the old one's lock).
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int again = open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (again < 0) {
        return -1;
    }
    if (!LockReference(again, F_RDLCK, true)) {
        close(again);
        return -1;
    }
    Register(again, it->second.path);
    return again;
}

void ReleaseNamedReference(int fd) {
    auto it = State().references.find(fd);
    if (it == State().references.end()) {
        close(fd);
        return;
    }
    Reference reference = it->second;
    State().references.erase(it);
    Release(fd, reference);
}

namespace testing {

void SetObjectNamespace(const std::string &name) {
    State().testNamespace = name;
}

// Objects made by child processes in the same namespace go too.
void RemoveNamedObjects() {
    for (const std::string &path : State().paths) {
        shm_unlink(path.c_str());
    }
    State().paths.clear();
    if (State().testNamespace.empty()) {
        return;
    }
    std::string prefix =
        "tessellan-" + std::to_string(geteuid()) + "-" + State().testNamespace + "-";
    if (DIR *folder = opendir("/dev/shm")) {
        while (const dirent *entry = readdir(folder)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
                std::string path = "/";
                path += entry->d_name;
                shm_unlink(path.c_str());
            }
        }
        closedir(folder);
    }
}

} // namespace testing

} // namespace platform
