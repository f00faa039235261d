// The flo manager (link, start up, shut down, destroy), the element run-time records with
// their receptors and emitter bands, the scheduler that runs element activate routines until
// nothing is ready, and the analysis pass that gives each element its run-time vector.
#include <chrono>
#include <cstring>

#include "core/block_handler.h"
#include "core/client.h"
#include "core/work_queue.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/wait.h"
#include "xie/elements/arithmetic_logical.h"
#include "xie/elements/band_compare_blend.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/paste_histogram_dither.h"
#include "xie/elements/photo_glue.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

// The analyse routine of each element type (xie/elements); a null entry is an element whose
// run-time half is not built, which the analysis refuses with FloImplementation.
ElementAnalyzeProc AnalyzeTable[XIE_ELEMENT_TYPES] = {
    nullptr,
    AnalyzeWith<ImportClientLUTVector>,
    AnalyzeImportClientPhoto,
    AnalyzeWith<ImportClientROIVector>,
    AnalyzeWith<ImportDrawableVector>,
    AnalyzeWith<ImportDrawableVector>,
    AnalyzeWith<ImportLUTVector>,
    AnalyzeImportPhotomap,
    AnalyzeWith<ImportROIVector>,
    AnalyzeWith<ArithmeticVector>,
    AnalyzeWith<BandCombineVector>,
    AnalyzeWith<BandExtractVector>,
    AnalyzeWith<BandSelectVector>,
    AnalyzeBlend,
    AnalyzeWith<CompareVector>,
    AnalyzeConstrain,
    AnalyzeWith<ConvertFromIndexVector>, // ConvertFromIndex
    AnalyzeWith<ConvertRGBVector>,       // ConvertFromRGB
    AnalyzeConvertToIndex,               // ConvertToIndex
    AnalyzeWith<ConvertRGBVector>,       // ConvertToRGB
    AnalyzeWith<ConvolveVector>,         // Convolve
    AnalyzeDither,                       // Dither
    AnalyzeWith<GeometryVector>,         // Geometry
    AnalyzeWith<LogicalVector>,
    AnalyzeWith<MatchHistogramVector>,
    AnalyzeWith<MathVector>,
    AnalyzeWith<PasteUpVector>,
    AnalyzeWith<PointVector>,
    AnalyzeWith<UnconstrainVector>,
    AnalyzeWith<ExportClientHistogramVector>,
    AnalyzeWith<ExportClientLUTVector>,
    AnalyzeExportClientPhoto,
    AnalyzeWith<ExportClientROIVector>,
    AnalyzeWith<ExportDrawableVector>,
    AnalyzeWith<ExportDrawableVector>,
    AnalyzeWith<ExportLUTVector>,
    AnalyzeExportPhotomap,
    AnalyzeWith<ExportROIVector>,
};

void PushReady(FloRuntime *runtime, ElementRuntime *rt) {
    rt->blink = nullptr;
    rt->flink = runtime->readyFirst;
    if (runtime->readyFirst != nullptr) {
        runtime->readyFirst->blink = rt;
    } else {
        runtime->readyLast = rt;
    }
    runtime->readyFirst = rt;
}

namespace {

constexpr FloOps TheFloOps = {LinkFlo, StartupFlo, ResumeFlo, ShutdownFlo, DestroyFlo};
constexpr SchedulerOps TheSchedulerOps = {RunScheduler, ElementReady};

// While a flo's elements run, no single block they ask for may exceed the flo's budget: a
// table or line sized by a client's huge numbers fails as FloAlloc instead of being built.
class FloAllocationLimit {
  public:
    FloAllocationLimit() : previous_(XieLimitAllocations(XIE_FLO_BUDGET)) {}
    ~FloAllocationLimit() { (void)XieLimitAllocations(previous_); }
    FloAllocationLimit(const FloAllocationLimit &) = delete;
    FloAllocationLimit &operator=(const FloAllocationLimit &) = delete;

  private:
    std::size_t previous_;
};

void RemoveReady(FloRuntime *runtime, ElementRuntime *rt) {
    if (rt->blink != nullptr) {
        rt->blink->flink = rt->flink;
    } else {
        runtime->readyFirst = rt->flink;
    }
    if (rt->flink != nullptr) {
        rt->flink->blink = rt->blink;
    } else {
        runtime->readyLast = rt->blink;
    }
    rt->flink = nullptr;
    rt->blink = nullptr;
}

bool AnyExportFull(PhotofloPtr flo) {
    for (ElementDef *element = flo->exportChain; element != nullptr; element = element->nextKind) {
        if (ExportHoldsLimit(flo, element)) {
            return true;
        }
    }
    return false;
}

// Whether the element must wait for a reader: it is an export client element holding all the
// unread data it may, or a consumer of it holds a ready backlog of its strips (or takes them
// past itself, bypassed) and must wait itself. `visits` bounds the walk of the graph.
bool MustWait(PhotofloPtr flo, ElementDef *element, int &visits) {
    if (ExportHoldsLimit(flo, element)) {
        return true;
    }
    for (ElementInput *input = element->consumers; input != nullptr; input = input->nextConsumer) {
        ElementRuntime *crt = input->owner != nullptr ? input->owner->runtime : nullptr;
        if (crt == nullptr || --visits < 0) {
            continue;
        }
        const Receptor &receptor = crt->receptor[input->index];
        bool backlog = receptor.bypass != 0;
        for (const BandRec &band : receptor.band) {
            backlog =
                backlog || (band.available != 0 && band.available >= band.threshold &&
                            std::uint64_t{band.available} * (band.pitch != 0 ? band.pitch : 1) >=
                                XIE_BACKLOG_LIMIT);
        }
        if (backlog && MustWait(flo, input->owner, visits)) {
            return true;
        }
    }
    return false;
}

// An element that must not run now: what it would make waits for a reader.
bool Blocked(PhotofloPtr flo, ElementRuntime *rt) {
    int visits = 64;
    return MustWait(flo, rt->element, visits);
}

// The first element of the ready list that may run, or null.
ElementRuntime *FirstRunnable(PhotofloPtr flo) {
    for (ElementRuntime *rt = flo->floTex->readyFirst; rt != nullptr; rt = rt->flink) {
        if (!Blocked(flo, rt)) {
            return rt;
        }
    }
    return nullptr;
}

// Whether a consumer still takes the element's output band b (or passes it on, bypassed).
bool OutputWanted(ElementDef *element, std::uint8_t b) {
    const auto bit = static_cast<std::uint8_t>(1U << b);
    for (ElementInput *input = element->consumers; input != nullptr; input = input->nextConsumer) {
        ElementRuntime *crt = input->owner != nullptr ? input->owner->runtime : nullptr;
        if (crt == nullptr) {
            return true;
        }
        const Receptor &receptor = crt->receptor[input->index];
        if (((receptor.active | receptor.bypass) & bit) != 0 ||
            (b == 0 && receptor.band[0].replicate != 0 && receptor.attend != 0)) {
            return true;
        }
    }
    return false;
}

// An element whose consumers all have every line they need (a Geometry reading only the top of
// a huge source, say) makes nothing more: its output bands end, and with them its inputs, so
// that the elements feeding it stop in turn when the scheduler comes to them. Elements fed by
// the client are left to the client's data. True when the element was stopped.
bool StopUnwanted(PhotofloPtr flo, ElementRuntime *rt) {
    ElementDef *element = rt->element;
    if ((element->flags & (ELEMENT_EXPORT | ELEMENT_IMPORT_CLIENT)) != 0 ||
        element->consumers == nullptr || rt->outputActive == 0) {
        return false;
    }
    for (std::uint8_t b = 0; b < 3; ++b) {
        if ((rt->outputActive & (1U << b)) != 0 && OutputWanted(element, b)) {
            return false;
        }
    }
    for (std::uint8_t b = 0; b < 3; ++b) {
        if ((rt->outputActive & (1U << b)) != 0) {
            flo->stripVec->disableOutputBand(flo, rt, &rt->emitter[b]);
        }
    }
    return true;
}

std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Puts in front of the ready list every element that makes output without waiting for input
// (imports, and elements whose inputs are complete) and is not there yet.
void PushIdleElements(PhotofloPtr flo) {
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        ElementRuntime *rt = element->runtime;
        if (rt != nullptr && rt->outputActive != 0 && rt->activeReceptors == 0 &&
            rt->scheduled == 0) {
            rt->scheduled = 0xFF;
            PushReady(flo->floTex, rt);
        }
    }
}

} // namespace

void InitFloManager(PhotofloPtr flo) {
    flo->floVec = &TheFloOps;
}

void InitScheduler(PhotofloPtr flo) {
    flo->schedVec = &TheSchedulerOps;
    flo->floTex->readyFirst = nullptr;
    flo->floTex->readyLast = nullptr;
}

int AnalyzeFlo(PhotofloPtr flo) {
    InitFloManager(flo);
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        const std::uint16_t type = ElementType(element);
        if (type == 0 || type >= XIE_ELEMENT_TYPES) {
            return RecordElementFloError(flo, element, xieErrNoFloElement);
        }
        if (AnalyzeTable[type] == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        if (AnalyzeTable[type](flo, element) == 0) {
            return 0;
        }
    }
    return 1;
}

bool SetFormatFromLevels(ElementPtr element) {
    for (std::uint8_t band = 0; band < element->bands && band < 3; ++band) {
        BandFormat &format = element->format[band];
        const std::uint32_t levels = format.levels;
        std::uint8_t depth = 0;
        if (levels == 0) {
            depth = 32;
        } else if (levels <= 2) {
            depth = 1;
        } else {
            for (std::uint64_t value = levels - 1; value != 0; value >>= 1) {
                ++depth;
            }
        }
        const std::uint8_t limit = element->bands == 1 ? 24 : 16;
        if ((levels != 0 && levels < 2) || depth > limit) {
            return false;
        }
        std::uint32_t stride = 32;
        if (depth == 1) {
            format.pixelClass = BIT_PIXEL;
            stride = 1;
        } else if (depth <= 8) {
            format.pixelClass = BYTE_PIXEL;
            stride = 8;
        } else if (depth <= 16) {
            format.pixelClass = PAIR_PIXEL;
            stride = 16;
        } else {
            format.pixelClass = QUAD_PIXEL;
        }
        format.depth = depth;
        format.stride = stride;
        const std::uint64_t bits = std::uint64_t{format.width} * stride;
        format.pitch = static_cast<std::uint32_t>((bits + 31) & ~std::uint64_t{31});
    }
    return true;
}

int AllocElementPrivate(PhotofloPtr flo, ElementPtr element, std::size_t privateSize,
                        bool inputSync, bool bandSync) {
    const std::size_t receptors = std::size_t{element->inputCount} * sizeof(Receptor);
    const std::size_t head = (sizeof(ElementRuntime) + receptors + 7) & ~std::size_t{7};
    auto *rt = static_cast<ElementRuntime *>(XieCalloc(head + privateSize));
    if (rt == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    element->runtime = rt;
    rt->element = element;
    rt->inputSync = inputSync ? 1 : 0;
    rt->bandSync = bandSync ? 1 : 0;
    rt->consumers = &element->consumers;
    rt->receptor = reinterpret_cast<Receptor *>(rt + 1);
    rt->privateArea = privateSize != 0 ? reinterpret_cast<std::uint8_t *>(rt) + head : nullptr;
    for (std::uint8_t band = 0; band < 3; ++band) {
        BandRec &emitter = rt->emitter[band];
        emitter.band = band;
        emitter.format = &element->format[band];
        ClearStripList(&emitter.stripList);
    }
    for (std::uint16_t i = 0; i < element->inputCount; ++i) {
        Receptor &receptor = rt->receptor[i];
        receptor.input = &element->inputs[i];
        for (std::uint8_t band = 0; band < 3; ++band) {
            BandRec &rb = receptor.band[band];
            rb.band = band;
            rb.isInput = 1;
            rb.format = &element->inputs[i].format[band];
            rb.receptor = &receptor;
            ClearStripList(&rb.stripList);
        }
    }
    return 1;
}

int InitBand(PhotofloPtr flo, ElementPtr element, BandPtr band, std::uint32_t lines,
             std::uint32_t threshold, int inPlaceInput) {
    ElementRuntime *rt = element->runtime;
    band->threshold = threshold;
    band->available = 0;
    band->minGlobal = band->minLocal = band->current = band->maxLocal = band->maxGlobal = 0;
    band->strip = nullptr;
    band->data = nullptr;
    band->final = 0;
    band->fillsLines = 0;
    band->pitch = band->format->pixelClass >= NON_PIXEL_CLASS ? 1 : band->format->pitch / 8;
    if (lines > 0) {
        band->linePointers =
            static_cast<std::uint8_t **>(XieCalloc(std::size_t{lines} * sizeof(std::uint8_t *)));
        if (band->linePointers == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        band->lineCount = lines;
    }
    const std::uint8_t bit = static_cast<std::uint8_t>(1U << band->band);
    if (band->isInput == 0) {
        band->inPlace = inPlaceInput >= 0 && inPlaceInput < element->inputCount
                            ? &rt->receptor[inPlaceInput].band[band->band]
                            : nullptr;
        rt->outputActive |= bit;
        if ((element->flags & ELEMENT_EXPORT_CLIENT) != 0) {
            element->exportActive |= bit;
            ++flo->floTex->clientExports;
        }
        return 1;
    }
    Receptor *receptor = band->receptor;
    receptor->attend |= bit;
    receptor->interest |= bit;
    band->inPlace = nullptr;
    if (band->band > 0 && receptor->band[0].replicate != 0) {
        return 1;
    }
    if ((element->flags & ELEMENT_IMPORT_CLIENT) != 0) {
        ++flo->floTex->clientImports;
    }
    if (receptor->active == 0) {
        ++rt->activeReceptors;
    }
    receptor->active |= bit;
    if (band->replicate != 0) {
        for (std::uint8_t i = 1; i < 3; ++i) {
            if ((band->replicate & (1U << i)) != 0) {
                *receptor->band[i].format = *band->format;
                receptor->band[i].format->band = i;
                if (InitBand(flo, element, &receptor->band[i], 0, threshold, -1) == 0) {
                    return 0;
                }
            }
        }
    }
    return 1;
}

int InitReceptor(PhotofloPtr flo, ElementPtr element, Receptor *receptor, std::uint32_t lines,
                 std::uint32_t threshold, std::uint8_t bandMask, std::uint8_t bypassMask) {
    receptor->bypass = receptor == &element->runtime->receptor[0] ? bypassMask : 0;
    for (std::uint8_t band = 0; band < receptor->input->bands && band < 3; ++band) {
        if ((bandMask & (1U << band)) != 0 &&
            InitBand(flo, element, &receptor->band[band], lines, threshold, -1) == 0) {
            return 0;
        }
    }
    return 1;
}

int InitReceptors(PhotofloPtr flo, ElementPtr element, std::uint32_t lines,
                  std::uint32_t threshold) {
    for (std::uint16_t i = 0; i < element->inputCount; ++i) {
        if (InitReceptor(flo, element, &element->runtime->receptor[i], lines, threshold, 255, 0) ==
            0) {
            return 0;
        }
    }
    return 1;
}

int InitEmitter(PhotofloPtr flo, ElementPtr element, std::uint32_t lines, int inPlaceInput) {
    ElementRuntime *rt = element->runtime;
    element->exportActive = 0;
    element->exportAvailable = 0;
    const std::uint8_t bypass = element->inputCount != 0 ? rt->receptor[0].bypass : 0;
    for (std::uint8_t band = 0; band < element->bands && band < 3; ++band) {
        if ((bypass & (1U << band)) == 0 &&
            InitBand(flo, element, &rt->emitter[band], lines, 0, inPlaceInput) == 0) {
            return 0;
        }
    }
    return 1;
}

void ResetBand(BandPtr band) {
    band->replicate = 0;
    while (!StripListEmpty(&band->stripList)) {
        DataStrip *strip = band->stripList.flink;
        UnlinkStrip(strip);
        (void)FreeStrip(nullptr, strip);
    }
    band->linePointers = static_cast<std::uint8_t **>(XieFree(band->linePointers));
    band->lineCount = 0;
    band->strip = nullptr;
    band->data = nullptr;
}

void ResetReceptors(ElementPtr element) {
    ElementRuntime *rt = element->runtime;
    for (std::uint16_t i = 0; i < element->inputCount; ++i) {
        Receptor &receptor = rt->receptor[i];
        for (std::uint8_t band = 0; band < 3; ++band) {
            if ((receptor.forward & (1U << band)) != 0) {
                FreeStripList(&element->outputs[band]);
            }
            ResetBand(&receptor.band[band]);
        }
        receptor.active = receptor.ready = receptor.attend = 0;
        receptor.interest = receptor.bypass = receptor.forward = 0;
    }
}

void ResetEmitter(ElementPtr element) {
    ElementRuntime *rt = element->runtime;
    rt->outputActive = 0;
    for (BandRec &band : rt->emitter) {
        ResetBand(&band);
    }
}

namespace {

// The index of the client that owns the flo. An immediate flo lives in its photospace, a stored
// one is a resource of its own: either goes when the client that made it goes.
int FloOwnerIndex(const PhotofloRec *flo) {
    return CLIENT_ID(flo->nameSpace != 0 ? flo->nameSpace : flo->floID);
}

} // namespace

std::uint64_t *FloOwnerBytes(const PhotofloRec *flo) {
    const int index = FloOwnerIndex(flo);
    return index >= 0 && index < XIE_CLIENT_SLOTS ? &XieClientStripBytes[index] : nullptr;
}

int LinkFlo(PhotofloPtr flo) {
    if (flo->floTex == nullptr) {
        flo->floTex = static_cast<FloRuntime *>(XieCalloc(sizeof(FloRuntime)));
        if (flo->floTex == nullptr) {
            return RecordFloError(flo, 0, 0, xieErrNoFloAlloc);
        }
        ClearStripList(&flo->floTex->stripCache);
        flo->floTex->ownerBytes = FloOwnerBytes(flo);
    }
    flo->floTex->spare = 0;
    if ((flo->flags & FLO_MODIFIED) == 0) {
        return 1;
    }
    const FloAllocationLimit limit;
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        if (element->runtime != nullptr && element->ops.destroy != nullptr) {
            const ElementOps saved = element->ops;
            (void)element->ops.destroy(flo, element);
            element->ops = saved;
        }
        if (element->ops.create == nullptr || element->ops.create(flo, element) == 0) {
            if (!FloError(flo)) {
                (void)RecordElementFloError(flo, element, xieErrNoFloImplementation);
            }
            return 0;
        }
    }
    return 1;
}

int StartupFlo(PhotofloPtr flo) {
    const FloAllocationLimit limit;
    FloRuntime *runtime = flo->floTex;
    InitScheduler(flo);
    InitStripManager(flo);
    runtime->clientImports = 0;
    runtime->clientExports = 0;
    runtime->yields = 0;
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        if (element->runtime != nullptr) {
            element->runtime->activeReceptors = 0;
            element->runtime->spare = 0;
            element->runtime->scheduled = 0;
        }
        if (element->ops.initialize == nullptr || element->ops.initialize(flo, element) == 0) {
            if (!FloError(flo)) {
                (void)RecordElementFloError(flo, element, xieErrNoFloImplementation);
            }
            break;
        }
        element->flags &= ~ELEMENT_MODIFIED;
    }
    flo->flags |= FLO_ACTIVE;
    flo->flags &= ~(FLO_MODIFIED | FLO_ABORTED | FLO_ABANDONED);
    if (FloError(flo)) {
        (void)ShutdownFlo(flo);
        return 0;
    }
    return RunScheduler(flo, nullptr);
}

int ResumeFlo(PhotofloPtr flo) {
    return RecordFloError(flo, 0, 0, xieErrNoFloImplementation);
}

bool FloSliceOver(const FloRuntime *runtime) {
    return runtime->sliceEnd != 0 && SteadyNanoseconds() >= runtime->sliceEnd;
}

namespace {

// The scheduler's slice for one run: only a run that belongs to a live client's request can
// wait between other clients' turns (its client is held meanwhile), so only such a run has
// an end; the end is gone when the run returns.
class SliceTimer {
  public:
    explicit SliceTimer(PhotofloPtr flo) : runtime_(flo->floTex) {
        runtime_->sliceEnd =
            LiveClient(flo->reqClient)
                ? SteadyNanoseconds() + std::int64_t{XIE_SLICE_MILLISECONDS} * 1000000
                : 0;
    }
    ~SliceTimer() { runtime_->sliceEnd = 0; }
    SliceTimer(const SliceTimer &) = delete;
    SliceTimer &operator=(const SliceTimer &) = delete;

  private:
    FloRuntime *runtime_;
};

} // namespace

bool FloReadersGone(PhotofloPtr flo) {
    for (const ElementDef *element = FirstElement(flo); element != nullptr;
         element = element->flink) {
        if ((element->flags & ELEMENT_EXPORT) != 0 &&
            (element->flags & ELEMENT_EXPORT_CLIENT) == 0) {
            return false; // its effect outlives the client: it must run
        }
    }
    auto gone = [](ClientPtr client) { return !LiveClient(client) || ClientEndSeen(client); };
    ClientPtr owner = clients[FloOwnerIndex(flo)];
    return owner != nullptr && gone(owner) && (flo->runClient == nullptr || gone(flo->runClient)) &&
           (flo->reqClient == nullptr || gone(flo->reqClient));
}

void AbandonFlo(PhotofloPtr flo) {
    (void)ShutdownFlo(flo);
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        for (StripList &list : element->outputs) {
            FreeStripList(&list);
        }
        element->exportActive = 0;
        element->exportAvailable = 0;
        if (element->runtime != nullptr) {
            element->runtime->activeReceptors = 0;
            element->runtime->outputActive = 0;
        }
    }
    if (flo->floTex != nullptr) {
        flo->floTex->clientImports = 0;
        flo->floTex->clientExports = 0;
    }
    flo->flags |= FLO_ACTIVE | FLO_ABANDONED;
}

int RunScheduler(PhotofloPtr flo, RuntimePtr start) {
    if ((flo->flags & FLO_ABANDONED) != 0) {
        return 1;
    }
    if (FloReadersGone(flo)) {
        AbandonFlo(flo);
        return 1;
    }
    const FloAllocationLimit limit;
    FloRuntime *runtime = flo->floTex;
    if (runtime->paused == 0) {
        runtime->stallProgress = runtime->progress;
        runtime->stallAllowance = SCHEDULER_STALL_LIMIT;
    }
    runtime->paused = 0;
    const SliceTimer slice(flo);
    bool activated = false;
    if (start != nullptr && start->scheduled == 0) {
        start->scheduled = start->element->inputCount != 0 ? start->receptor[0].ready : 1;
        if (start->scheduled == 0) {
            start->scheduled = 1;
        }
        PushReady(runtime, start);
    }
    for (;;) {
        if (runtime->readyFirst == nullptr) {
            PushIdleElements(flo);
            if (runtime->clientImports != 0 || runtime->readyFirst == nullptr) {
                break;
            }
        }
        ElementRuntime *rt = FirstRunnable(flo);
        if (rt == nullptr) {
            PushIdleElements(flo);
            rt = FirstRunnable(flo);
        }
        if (rt == nullptr) {
            if (AnyExportFull(flo)) {
                break; // the client must read before anything more is made
            }
            rt = runtime->readyFirst; // nothing waits on a reader: run as it comes
        }
        if (StopUnwanted(flo, rt)) {
            RemoveReady(runtime, rt);
            rt->scheduled = 0;
            continue;
        }
        // Out of time, the run goes on between other clients' turns.
        if (activated && FloSliceOver(runtime)) {
            runtime->paused = 1;
            return 1;
        }
        activated = true;
        ElementDef *element = rt->element;
        const int result = element->ops.activate != nullptr
                               ? element->ops.activate(flo, element, rt)
                               : RecordElementFloError(flo, element, xieErrNoFloImplementation);
        const std::uint8_t ready = result != 0 ? ElementReady(flo, rt) : 0;
        if (ready != 0) {
            rt->scheduled = ready;
        } else {
            RemoveReady(runtime, rt);
            rt->scheduled = 0;
            if (FloError(flo)) {
                flo->flags &= ~FLO_ACTIVE;
                return 0;
            }
        }
        if (runtime->progress != runtime->stallProgress) {
            runtime->stallProgress = runtime->progress;
            runtime->stallAllowance = SCHEDULER_STALL_LIMIT;
        } else if (--runtime->stallAllowance == 0) {
            (void)RecordElementFloError(flo, element, xieErrNoFloImplementation);
            return 0;
        }
    }
    if (runtime->clientImports != 0 || runtime->clientExports != 0) {
        ++runtime->yields;
    } else {
        (void)ShutdownFlo(flo);
    }
    return (flo->flags & FLO_ACTIVE) != 0 ? 1 : 0;
}

std::uint8_t ElementReady(PhotofloPtr flo, RuntimePtr rt) {
    if (FloError(flo)) {
        return 0;
    }
    const std::uint16_t inputs = rt->element->inputCount;
    const bool allInputs = rt->inputSync != 0;
    const bool allBands = rt->bandSync != 0;
    std::uint8_t result = allInputs ? 0xFF : 0;
    std::uint8_t running = 0;
    for (std::uint16_t i = 0; i < inputs; ++i) {
        const Receptor &receptor = rt->receptor[i];
        const auto r = static_cast<std::uint8_t>(receptor.ready & receptor.interest);
        const auto a = static_cast<std::uint8_t>(receptor.attend & receptor.interest);
        if (allBands) {
            if (r != a) {
                return 0;
            }
            result = allInputs ? static_cast<std::uint8_t>(result & r)
                               : static_cast<std::uint8_t>(result | r);
        } else if (allInputs) {
            if (a != 0) {
                running = r;
                if (running == 0) {
                    return 0;
                }
            }
            result &= running;
        } else {
            result |= r;
        }
    }
    if (allInputs && !allBands) {
        return static_cast<std::uint8_t>(running & result);
    }
    return result;
}

int ShutdownFlo(PhotofloPtr flo) {
    ReleasePausedFlo(flo);
    FloRuntime *runtime = flo->floTex;
    if (runtime == nullptr) {
        return 1;
    }
    runtime->paused = 0;
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        if (element->runtime != nullptr && element->ops.reset != nullptr) {
            (void)element->ops.reset(flo, element);
        }
    }
    runtime->stripSize = 0;
    while (!StripListEmpty(&runtime->stripCache)) {
        DataStrip *strip = runtime->stripCache.flink;
        UnlinkStrip(strip);
        strip->refCount = 1;
        strip->standard = 0;
        (void)FreeStrip(nullptr, strip);
    }
    for (int i = 0; i < flo->waitingCount; ++i) {
        ClientPtr client = flo->waiting[i];
        if (LiveClient(client)) {
            ResumeClient(client);
        }
    }
    flo->waiting = static_cast<ClientPtr *>(XieFree(flo->waiting));
    flo->waitingCount = 0;
    flo->flags &= ~(FLO_ACTIVE | FLO_ABANDONED);
    return 1;
}

int DestroyFlo(PhotofloPtr flo) {
    ReleasePausedFlo(flo);
    if (flo->floTex != nullptr) {
        for (ElementDef *element = FirstElement(flo); element != nullptr;
             element = element->flink) {
            if (element->runtime != nullptr && element->ops.destroy != nullptr) {
                (void)element->ops.destroy(flo, element);
            }
            // What an export still holds is counted in the run-time record going now.
            for (StripList &list : element->outputs) {
                FreeStripList(&list);
            }
        }
        flo->floTex = static_cast<FloRuntime *>(XieFree(flo->floTex));
    }
    flo->floVec = nullptr;
    flo->schedVec = nullptr;
    flo->stripVec = nullptr;
    return 1;
}

// --- Paused runs -----------------------------------------------------------------------------

namespace {

PhotofloRec *pausedFlos;   // runs the scheduler paused, newest first
bool sliceWorkQueued;      // ContinuePausedFlos is in the work queue
std::uint32_t slicePasses; // passes of ContinuePausedFlos, to give each flo one slice a pass

bool OnPausedList(const PhotofloRec *flo) {
    for (const PhotofloRec *at = pausedFlos; at != nullptr; at = at->nextPaused) {
        if (at == flo) {
            return true;
        }
    }
    return false;
}

// Whether the held client has gone: it is not read while its run is paused, so the end of its
// connection shows only here.
bool HeldClientGone(ClientPtr client) {
    return !LiveClient(client) || ClientConnectionEnded(client);
}

// Gives every paused run one more slice, between the other clients' turns. A run that stops
// ends the request it belongs to as that request would have (FloDone when the flo finished or
// failed), and its client is read again. A run whose client has gone stops at once. A client
// whose connection has ended with no whole request left unread is closed here, and the flo goes
// with its resources; the requests such a client sent before it went are served first (they
// are its last words), and its reading then comes to the end and closes it.
bool ContinuePausedFlos(ClientPtr, void *) {
    const std::uint32_t pass = ++slicePasses;
    for (;;) {
        PhotofloRec *flo = pausedFlos;
        while (flo != nullptr && flo->slicePass == pass) {
            flo = flo->nextPaused;
        }
        if (flo == nullptr) {
            break;
        }
        flo->slicePass = pass;
        if (flo->heldClient != nullptr && HeldClientGone(flo->heldClient)) {
            ClientPtr held = flo->heldClient;
            // (A client closed by other means has gone already.)
            const bool closing = LiveClient(held) && !ClientInputHasWholeRequest(held);
            ReleasePausedFlo(flo);
            if (closing) {
                CloseDownClient(held); // may free this flo and others on the list
            } else if (FloReadersGone(flo)) {
                AbandonFlo(flo); // what it holds goes now, not when the last request is served
            }
            continue;
        }
        (void)RunScheduler(flo, nullptr);
        if (FloRunPaused(flo)) {
            continue;
        }
        ReleasePausedFlo(flo);
        if (FloError(flo) || (flo->flags & FLO_ACTIVE) == 0) {
            (void)FloDone(flo);
        }
    }
    if (pausedFlos == nullptr) {
        sliceWorkQueued = false;
        return true;
    }
    return false;
}

void PausedFloBlockHandler(void *, timeval **timeout, void *) {
    if (pausedFlos != nullptr) {
        ShortenWaitTime(timeout, 0);
    }
}

void PausedFloWakeupHandler(void *, int, void *) {
}

} // namespace

bool FloRunPaused(const PhotofloRec *flo) {
    return flo->floTex != nullptr && flo->floTex->paused != 0 && (flo->flags & FLO_ACTIVE) != 0;
}

void PauseFloRun(ClientPtr client, PhotofloPtr flo) {
    if (!sliceWorkQueued) {
        sliceWorkQueued = QueueWorkProc(ContinuePausedFlos, nullptr, nullptr);
    }
    if (!sliceWorkQueued) {
        // Without room in the work queue the run goes on here, to its end.
        while (FloRunPaused(flo)) {
            (void)RunScheduler(flo, nullptr);
        }
        return;
    }
    if (!OnPausedList(flo)) {
        flo->nextPaused = pausedFlos;
        pausedFlos = flo;
    }
    if (flo->heldClient == nullptr && LiveClient(client)) {
        flo->heldClient = client;
        SuspendClient(client);
    }
}

void ReleasePausedFlo(PhotofloPtr flo) {
    for (PhotofloRec **link = &pausedFlos; *link != nullptr; link = &(*link)->nextPaused) {
        if (*link == flo) {
            *link = flo->nextPaused;
            break;
        }
    }
    flo->nextPaused = nullptr;
    if (flo->floTex != nullptr) {
        flo->floTex->paused = 0;
    }
    ClientPtr held = flo->heldClient;
    flo->heldClient = nullptr;
    if (held != nullptr && LiveClient(held)) {
        ResumeClient(held);
    }
}

void InitFloSlices() {
    pausedFlos = nullptr;
    sliceWorkQueued = false;
    (void)RegisterBlockAndWakeupHandlers(PausedFloBlockHandler, PausedFloWakeupHandler, nullptr);
}
