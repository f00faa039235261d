// The process-domain steps the per-pixel elements share: each output line asks the domain
// whether it can be walked, the runs then alternate outside and inside; and after an
// activation the control-plane lines no band needs any more are released, with the plane's
// threshold set to the line still wanted, so that the element is ready again exactly when that
// line has arrived.
#pragma once

#include <algorithm>
#include <cstdint>

#include "xie/protocol/xie_protocol.h"

// Sets the domain up for the output band's current line; false when the line must wait for
// control-plane data. The plane's lines are released by ReleaseDomainLines, never here, so
// that bands walking different lines never free each other's.
[[nodiscard]] inline bool DomainLineReady(PhotofloPtr flo, ElementPtr element, RuntimePtr rt,
                                          BandPtr out) {
    return rt->domain.setupLine(flo, element, out, false) != 0;
}

// Releases the control-plane lines above the lowest line an output band still needs (an ROI
// is kept whole for the run). Every band's line set-up reads the plane's band 0 (the replicas
// in bands 1 and 2 only count towards readiness), so band 0 keeps the lines of the band
// furthest behind; a replica follows its own output band.
inline void ReleaseDomainLines(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    if (rt->domain.phototag == 0 || element->inputCount == 0) {
        return;
    }
    Receptor *receptor = &rt->receptor[element->inputCount - 1];
    if (receptor->input->format[0].pixelClass == RUN_LENGTH) {
        return;
    }
    // The first plane line output band t still needs; the height once it needs none.
    auto neededBy = [&](std::uint8_t t, std::int64_t height) {
        const std::int64_t needed =
            std::max<std::int64_t>(std::int64_t{rt->emitter[t].current} - rt->domain.offsetY, 0);
        return rt->emitter[t].current >= rt->emitter[t].format->height ? height
                                                                       : std::min(needed, height);
    };
    for (std::uint8_t t = 0; t < 3; ++t) {
        BandRec *plane = &receptor->band[t];
        if ((receptor->attend & (1U << t)) == 0) {
            continue;
        }
        const std::int64_t height = plane->format->height;
        std::int64_t needed = neededBy(t, height);
        for (std::uint8_t u = 1; t == 0 && u < 3; ++u) {
            if ((receptor->attend & (1U << u)) != 0) {
                needed = std::min(needed, neededBy(u, height));
            }
        }
        if (needed >= height) {
            needed = std::max<std::int64_t>(height, plane->maxGlobal);
        }
        const std::int64_t keep = std::min<std::int64_t>(needed, plane->maxGlobal);
        plane->current = static_cast<std::uint32_t>(std::max<std::int64_t>(keep, plane->current));
        plane->threshold =
            needed >= height ? 1 : static_cast<std::uint32_t>(needed - plane->current + 1);
        flo->stripVec->freeInput(flo, rt, plane);
    }
}
