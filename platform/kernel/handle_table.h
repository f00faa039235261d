// The one table of kernel object handles (files, file mappings, mutexes, processes, file
// searches).
// CloseHandle is defined here for every kind: a module that makes a kind of object adds it
// with AddHandle and gives the function that frees it.
#pragma once

#include <windows.h>

namespace platform {

enum class ObjectKind { File, Mapping, Mutex, Process, FindFile };

// Frees the object behind a handle; called once, by CloseHandle or ResetHandles.
using CloseObjectProc = void (*)(void *object);

// A new handle for the object: a small multiple of 4 (so it fits 32-bit fields shared with
// other processes), never null nor INVALID_HANDLE_VALUE. fd is the host descriptor behind
// the object when it has one (a file, for file-backed mappings), else -1; the table does not
// own it. Null with ERROR_NOT_ENOUGH_MEMORY when the table is full; the object is then
// not freed.
[[nodiscard]] HANDLE AddHandle(ObjectKind kind, void *object, CloseObjectProc close, int fd = -1);
// The object of a live handle of that kind, else null with ERROR_INVALID_HANDLE.
void *LookupHandle(HANDLE handle, ObjectKind kind);
// The descriptor given to AddHandle for a live handle of that kind, else -1 with
// ERROR_INVALID_HANDLE.
int HandleDescriptor(HANDLE handle, ObjectKind kind);
// Closes every handle still open (tests and process exit).
void ResetHandles();

} // namespace platform
