// A screen's CreateGC for tests whose GCs take the test's own functions and operations.
#pragma once

#include "core/gc/gc.h"

template <GCFuncs *Funcs, GCOps *Ops>
bool CreateGCWith(GCRecord *gc) {
    gc->funcs = Funcs;
    gc->ops = Ops;
    return true;
}
