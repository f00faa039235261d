#include "platform/kernel/named_object.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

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

struct NamespaceState {
    std::string testNamespace;
    std::set<std::string> paths; // every object this process opened, for the tests' clean-up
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
                close(fd);
                SetLastError(WindowsError(error));
                return std::nullopt;
            }
            info.st_size = static_cast<off_t>(size);
        }
    }
    return NamedObject{fd, static_cast<std::size_t>(info.st_size), created};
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
                shm_unlink(("/" + std::string(entry->d_name)).c_str());
            }
        }
        closedir(folder);
    }
}

} // namespace testing

} // namespace platform
