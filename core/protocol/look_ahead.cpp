// Request look-ahead, least form: queued requests are left for their own turn.
#include "core/protocol/look_ahead.h"

void CopyLookAhead(ClientPtr, int, GCRecord *, CopyLookAheadArgs *) {
}
