#include "xkb/xkb_events.h"

// FIXME: the extension's keyboard state and per-client flags come later; until then no event
// needs adjusting and every event goes out as it is.
int XkbAdjustEventsForClient(ClientPtr, int, ProtocolEvent *) {
    return 1;
}
