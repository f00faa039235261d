// The allocator's fatal-failure flag, in an object of its own: a test's double of the allocator
// replaces every allocation function but shares this flag with the code under test, whether
// the server library is linked statically or as a shared object.
#include "os/alloc.h"

int MustHaveMemory = 0;
