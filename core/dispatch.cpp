// FIXME: the dispatch loop and its request tables come with the server spine; this holds only
// the shared words the OS layer reads.
#include "core/dispatch.h"

volatile std::sig_atomic_t DispatchException = 0;

namespace {

volatile std::uint32_t noInput = 0;
volatile std::uint32_t *checkFirst = &noInput;
volatile std::uint32_t *checkSecond = &noInput;

} // namespace

void SetInputCheck(volatile std::uint32_t *first, volatile std::uint32_t *second) {
    checkFirst = first;
    checkSecond = second;
}

bool InputCheckPending() {
    return *checkFirst != *checkSecond;
}
