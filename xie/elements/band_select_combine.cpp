// BandSelect and BandCombine: elements that take images apart and put them together band by
// band without touching a pixel. Band 0 of a BandSelect passes through the strip manager
// (bypass); every other selected or combined band forwards the source's strips, shared and
// reference-counted, to its output band.
#include <algorithm>

#include "xie/elements/band_compare_blend.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/protocol/line_steps.h"

namespace {

std::uint8_t Bit(int band) {
    return static_cast<std::uint8_t>(1U << band);
}

// Forwards every available strip of the input band to the output band, then releases it; 0
// when a forward fails (the strip manager has recorded the error).
int ForwardAvailableStrips(PhotofloPtr flo, RuntimePtr rt, BandPtr in, BandPtr out) {
    for (std::uint8_t *line = CurrentSourceLine(flo, rt, in); line != nullptr && !FloError(flo);) {
        DataStrip *strip = in->strip;
        const std::uint32_t end = strip->end;
        if (flo->stripVec->forwardStrip(flo, rt, out, strip) == 0) {
            return 0;
        }
        // The final forward may have released the band already (the output is complete).
        in->current = std::max(in->current, end + 1);
        in->data = nullptr;
        line = in->current >= in->minGlobal && in->current < in->maxGlobal
                   ? flo->stripVec->mapAvailableUnits(flo, rt, in, 1, true)
                   : nullptr;
    }
    flo->stripVec->freeInput(flo, rt, in);
    return FloError(flo) ? 0 : 1;
}

// --- BandSelect ------------------------------------------------------------------------------

int BandSelectCreate(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 0, false, false);
}

int BandSelectInitialize(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloBandSelect>(element);
    Receptor *receptor = &element->runtime->receptor[0];
    if (e.bandNumber == 0) {
        // The consumers take band 0's strips straight from the source; nothing runs here.
        return InitReceptor(flo, element, receptor, 0, 1, 0, Bit(0));
    }
    if (InitReceptor(flo, element, receptor, 0, 1, Bit(e.bandNumber), 0) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, -1);
}

int BandSelectActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const auto e = RawElement<wire::xie::FloBandSelect>(element);
    if (e.bandNumber == 0 || e.bandNumber > 2) {
        return 1;
    }
    return ForwardAvailableStrips(flo, rt, &rt->receptor[0].band[e.bandNumber], &rt->emitter[0]);
}

// --- BandCombine -----------------------------------------------------------------------------

int BandCombineCreate(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 0, false, false);
}

int BandCombineInitialize(PhotofloPtr flo, ElementPtr element) {
    if (InitReceptors(flo, element, 0, 1) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, -1);
}

int BandCombineActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    for (std::uint16_t i = 0; i < element->inputCount && i < 3; ++i) {
        if (ForwardAvailableStrips(flo, rt, &rt->receptor[i].band[0], &rt->emitter[i]) == 0) {
            return 0;
        }
    }
    return 1;
}

} // namespace

constexpr ElementOps BandSelectVector = ElementVector(BandSelectCreate, BandSelectInitialize,
                                                      BandSelectActivate, ResetReceptorsAndEmitter);

constexpr ElementOps BandCombineVector = ElementVector(
    BandCombineCreate, BandCombineInitialize, BandCombineActivate, ResetReceptorsAndEmitter);
