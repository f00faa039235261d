// String resources: the layer's registry of string tables by module instance.
#pragma once

#include <span>

#include <windows.h>

namespace platform {

// One numbered string of a module's string table.
struct StringResource {
    UINT id;
    const char *text;
};

// Gives the module instance its string table (replacing any earlier one). The texts are
// copied, so the caller's table may be temporary. LoadStringA reads from it.
void RegisterStringTable(HINSTANCE instance, std::span<const StringResource> table);
// Forgets the module's table; nothing when it has none.
void UnregisterStringTable(HINSTANCE instance);

} // namespace platform
