// FIXME: the dispatch loop and its request tables come with the server spine; this holds only
// the exception word the OS layer reads and sets.
#include "core/dispatch.h"

volatile std::sig_atomic_t DispatchException = 0;
