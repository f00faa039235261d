// Named kernel objects shared between processes: POSIX shared memory private to the user.
// As on Windows, an object lives while any process holds a reference to it (a handle or a
// view): each reference is a descriptor of its own holding a shared lock on the object, and
// whoever gives back the last one (or ends in order holding it) removes the name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The kind keeps mappings and mutexes of the same name apart.
enum class NamedKind { Mapping, Mutex };

struct NamedObject {
    int fd;           // a reference owned by the caller: given back with ReleaseNamedReference
    std::size_t size; // bytes, at least the size asked for when creating
    bool created;     // this call made the object
};

// Opens the object of that name, or with create also makes it (mode 0600) when missing,
// growing it to size bytes (zero-filled) when smaller. An object that is not the user's own
// or that others may open is refused with ERROR_ACCESS_DENIED; a missing one (without
// create) gives ERROR_FILE_NOT_FOUND.
[[nodiscard]] std::optional<NamedObject> OpenNamedObject(NamedKind kind, const char *name,
                                                         std::size_t size, bool create);

// A further reference to the object behind the reference fd (for a view that may outlive its
// handle): a new descriptor, or -1.
[[nodiscard]] int DuplicateNamedReference(int fd);
// Gives back a reference and closes fd; the last reference anywhere removes the object's name.
void ReleaseNamedReference(int fd);

// Holds an exclusive lock on an object's descriptor while its shared contents are set up.
class NamedObjectLock {
  public:
    explicit NamedObjectLock(int fd);
    ~NamedObjectLock();
    NamedObjectLock(const NamedObjectLock &) = delete;
    NamedObjectLock &operator=(const NamedObjectLock &) = delete;

  private:
    int fd_;
};

} // namespace platform
