// Wide arcs are not built yet (the ellipse span cache, the quadrant rasteriser, caps, joins
// and dashes of wide arcs). Until they are, this is the least form: the arcs are refused with
// one log line per request, so that a missing stroke is visible in the log rather than silent.
#include "drawing/wide_arc.h"

#include "os/log.h"

void miWideArcs(DrawableHeader *, GCRecord *, int count, xArc *) {
    if (count > 0) {
        LogPrintf("wide arcs are not drawn yet: %d arc(s) left out\n", count);
    }
}
