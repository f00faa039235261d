// The out-of-line parts of the per-pixel elements' shared pieces.
#include "xie/elements/pixel_kernels.h"

int ForwardBandStrips(PhotofloPtr flo, RuntimePtr rt, BandPtr in, BandPtr out) {
    if (CurrentSourceLine(flo, rt, in) == nullptr) {
        return 1;
    }
    while (!FloError(flo) && in->strip != nullptr) {
        DataStrip *strip = in->strip;
        if (flo->stripVec->forwardStrip(flo, rt, out, strip) == 0) {
            return 0;
        }
        // The whole strip is consumed; the next one is taken as the line steps would.
        in->current = strip->end;
        in->data = nullptr;
        if (NextSourceLine(flo, rt, in) == nullptr) {
            break;
        }
    }
    flo->stripVec->freeInput(flo, rt, in);
    return FloError(flo) ? 0 : 1;
}
