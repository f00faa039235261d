// USER's string atoms: window class names and registered window messages share them.
#pragma once

#include <string>

#include <windows.h>

namespace platform {

// The atom of name (compared without regard to ASCII case), added when missing. Atoms lie in
// 0xC000..0xFFFF; a name hashes to the same atom in every process unless two names of one
// process collide. 0 (ERROR_INVALID_PARAMETER) for a null, empty or over-long name, 0
// (ERROR_NOT_ENOUGH_MEMORY) when the table is full.
[[nodiscard]] ATOM AddUserAtom(const char *name);

// The atom of name, or 0 when it was never added.
ATOM FindUserAtom(const char *name);

// The name of an atom, or null.
const std::string *UserAtomName(ATOM atom);

} // namespace platform
