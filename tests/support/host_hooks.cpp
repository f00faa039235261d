// Linked into every unit-test executable (and the C++ benches): the hooks the server's WinMain
// registers before anything else are registered here before main, so a test that reaches the
// Windows side from the core reaches the real operation, as the server does.
#include "windows/host/hooks.h"

namespace {

const bool registered = [] {
    RegisterHostHooks();
    return true;
}();

} // namespace
