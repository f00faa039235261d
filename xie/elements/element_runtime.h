// The run-time halves of the import and export elements for LUTs, ROIs, histograms and
// drawables: the operation vectors and analyse routines that AnalyzeTable names, and the steps
// those elements share.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_protocol.h"

// The operation vectors of the elements that have only one, which AnalyzeTable gives them
// through AnalyzeWith, and the analyse routines of those that choose or check first.
extern const ElementOps ImportClientLUTVector;
extern const ElementOps ImportClientROIVector;
extern const ElementOps ImportLUTVector;
extern const ElementOps ImportROIVector;
extern const ElementOps ExportClientHistogramVector;
extern const ElementOps ExportClientLUTVector;
extern const ElementOps ExportClientROIVector;
extern const ElementOps ExportLUTVector;
extern const ElementOps ExportROIVector;
extern const ElementOps ImportDrawableVector;
extern const ElementOps ExportDrawableVector;
// The per-pixel process elements.
int AnalyzeConstrain(PhotofloPtr flo, ElementPtr element);
extern const ElementOps PointVector;
extern const ElementOps UnconstrainVector;
extern const ElementOps ConvertFromIndexVector;
extern const ElementOps ConvertRGBVector; // ConvertFromRGB and ConvertToRGB
int AnalyzeConvertToIndex(PhotofloPtr flo, ElementPtr element);
// The neighbourhood elements.
extern const ElementOps ConvolveVector;
extern const ElementOps GeometryVector;

// The destroy routine of most elements here: frees the run-time record, clears the vector.
int DestroyElementRuntime(PhotofloPtr flo, ElementPtr element);
// An operation vector: no element flushes, and most are destroyed by DestroyElementRuntime.
constexpr ElementOps ElementVector(ElementProc create, ElementProc initialize,
                                   ActivateProc activate, ElementProc reset,
                                   ElementProc destroy = DestroyElementRuntime) {
    return ElementOps{create, initialize, activate, nullptr, reset, destroy};
}

// The create routine of an element whose run-time private area is one Area, cleared; the
// flags are AllocElementPrivate's.
template <typename Area, bool InputSync = false, bool BandSync = false>
int CreateWithArea(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, sizeof(Area), InputSync, BandSync);
}

// The reset routines most elements share: their receptors and emitter, and with a process
// domain the domain's runs between the two.
int ResetReceptorsAndEmitter(PhotofloPtr flo, ElementPtr element);
int ResetWithDomain(PhotofloPtr flo, ElementPtr element);

// The reset and destroy routines of an element whose run-time private area holds blocks of its
// own: Release frees them, and runs only where the run-time record and its private area exist.
using ReleaseProc = void (*)(ElementPtr element);
template <ReleaseProc Release> void ReleaseRuntime(ElementPtr element) {
    if (element->runtime != nullptr && element->runtime->privateArea != nullptr) {
        Release(element);
    }
}
template <ReleaseProc Release> int ResetReleasing(PhotofloPtr flo, ElementPtr element) {
    ReleaseRuntime<Release>(element);
    return ResetReceptorsAndEmitter(flo, element);
}
template <ReleaseProc Release> int ResetReleasingWithDomain(PhotofloPtr flo, ElementPtr element) {
    ReleaseRuntime<Release>(element);
    return ResetWithDomain(flo, element);
}
template <ReleaseProc Release> int DestroyReleasing(PhotofloPtr flo, ElementPtr element) {
    ReleaseRuntime<Release>(element);
    return DestroyElementRuntime(flo, element);
}

// The analysis of an element with a single operation vector.
template <const ElementOps &Ops> int AnalyzeWith(PhotofloPtr, ElementPtr element) {
    element->ops = Ops;
    return 1;
}

// Sends ExportAvailable for the element's band with count as the first data field.
void SendExportAvailable(PhotofloPtr flo, ElementPtr element, std::uint8_t band,
                         std::uint32_t count);
