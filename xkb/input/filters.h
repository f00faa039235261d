// The key action filters: one state machine per kind of action, started by the key that
// carries the action and ended by its release (or, for latches, by a breaking key).
#pragma once

#include "xkb/input/actions.h"

// Each a filter procedure (XkbFilterFunction, xkb/input/actions.h) for one kind of action.
XkbFilterFunction XkbSetStateFilter;
XkbFilterFunction XkbLatchStateFilter;
XkbFilterFunction XkbLockStateFilter;
XkbFilterFunction XkbIsoLockFilter;
XkbFilterFunction XkbPointerMoveFilter;
XkbFilterFunction XkbPointerButtonFilter;
XkbFilterFunction XkbControlsFilter;
XkbFilterFunction XkbActionMessageFilter;
XkbFilterFunction XkbRedirectKeyFilter;
