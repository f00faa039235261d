// The process-domain steps the per-pixel elements share. Each output line asks the domain
// whether it can be walked, the runs then alternate outside and inside; and after an
// activation the control-plane lines no band needs any more are released, with the plane's
// threshold set to the line still wanted, so that the element is ready again exactly when that
// line has arrived.
//
// The one rule for every element with a control plane: a plane replicated into the selected
// bands gives each output band a domain band of its own (the set-up of a line reads that one),
// so a plane line is released once every output band reading that domain band has walked past
// it, and never earlier; an output band whose plane line has not arrived stops, and the element
// waits (its domain band is not ready) until the line is there. Nothing is dropped and no
// activation runs without something to do.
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

// The domain band whose plane output band t reads (see the control-plane set-up of a line).
[[nodiscard]] inline std::uint8_t DomainBandOf(const Receptor *receptor, std::uint8_t t) {
    return (receptor->band[0].replicate & (1U << t)) != 0 ? t : 0;
}

// Releases the control-plane lines above the lowest line that an output band reading them
// still needs, and sets each domain band's threshold so that it is ready when that line has
// arrived. A domain band no output band reads any more (all done, passed through, or outside
// the plane) is released whole. An ROI is kept for the whole run.
inline void ReleaseDomainLines(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    if (rt->domain.phototag == 0 || element->inputCount == 0) {
        return;
    }
    Receptor *receptor = &rt->receptor[element->inputCount - 1];
    if (receptor->input->format[0].pixelClass == RUN_LENGTH) {
        return;
    }
    for (std::uint8_t d = 0; d < 3; ++d) {
        BandRec *plane = &receptor->band[d];
        if ((receptor->attend & (1U << d)) == 0) {
            continue;
        }
        const std::int64_t height = plane->format->height;
        // The lowest plane line an output band reading this domain band still needs.
        std::int64_t needed = height;
        for (std::uint8_t t = 0; t < element->bands && t < 3; ++t) {
            const BandRec &out = rt->emitter[t];
            const bool reads = DomainBandOf(receptor, t) == d &&
                               (rt->outputActive & (1U << t)) != 0 && out.domain.bandOutside == 0 &&
                               out.current < out.format->height;
            if (reads) {
                const std::int64_t line = std::int64_t{out.current} - rt->domain.offsetY;
                needed = std::min(needed, std::max<std::int64_t>(line, 0));
            }
        }
        const std::int64_t maxGlobal = plane->maxGlobal;
        const std::int64_t keep = std::max<std::int64_t>(
            std::min(needed, maxGlobal), std::min<std::int64_t>(plane->minGlobal, maxGlobal));
        plane->current = static_cast<std::uint32_t>(needed >= height ? maxGlobal : keep);
        plane->threshold =
            needed >= height || needed < plane->current
                ? 1
                : static_cast<std::uint32_t>(needed - std::int64_t{plane->current} + 1);
        flo->stripVec->freeInput(flo, rt, plane);
    }
}
