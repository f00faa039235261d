// The photoflo records every XIE element works with: the flo, its element definitions and
// inputs, the run-time records with their receptors and emitter bands, data strips, band
// formats, process domains, and the operation vectors (element, strip, client-data, flo
// manager, scheduler) through which element code reaches the strip manager and the scheduler.
#pragma once

#include <cstdint>

#include "core/client.h"

struct PhotofloRec;
struct ElementDef;
struct ElementInput;
struct ElementRuntime;
struct Receptor;
struct BandRec;
struct DataStrip;
struct PhotospaceRec;
struct TechniqueEntry;
struct FloRuntime;

using PhotofloPtr = PhotofloRec *;
using ElementPtr = ElementDef *;
using RuntimePtr = ElementRuntime *;
using BandPtr = BandRec *;
using StripPtr = DataStrip *;

// --- Band formats and pixel classes ---------------------------------------------------------

enum PixelClass : std::uint8_t {
    BIT_PIXEL = 1,
    BYTE_PIXEL = 2,
    PAIR_PIXEL = 3,
    QUAD_PIXEL = 4,
    UNCONSTRAINED = 16,
    LUT_ARRAY = 32,
    RUN_LENGTH = 64, // ROI data
    STREAM = 128,    // encoded image data
};
// Pixel data is a class below this.
constexpr std::uint8_t NON_PIXEL_CLASS = 32;

struct BandFormat {
    std::uint8_t pixelClass;
    std::uint8_t band;
    std::uint8_t spare;
    std::uint8_t depth; // bits per sample
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t levels; // 0 stands for 2^32
    std::uint32_t stride; // bits per pixel
    std::uint32_t pitch;  // bits per line, a multiple of 32
};
static_assert(sizeof(BandFormat) == 24);

// --- Strips and bands -----------------------------------------------------------------------

// A doubly linked list head whose links point at the first and last strips (or at the head
// itself, cast, when empty: use the helpers in strips.h).
struct StripList {
    DataStrip *flink;
    DataStrip *blink;
};

struct DataStrip {
    DataStrip *flink; // null: on no list
    DataStrip *blink;
    DataStrip *parent; // the strip whose bytes this clone shares
    BandFormat *format;
    std::uint32_t refCount;
    std::uint8_t external; // the bytes belong to someone else
    std::uint8_t isPixel;
    std::uint8_t final;
    std::uint8_t standard; // a buffer of exactly the flo's strip size
    // The bytes came from the client (its data, or an import client element's output of it):
    // counted in the flo's clientBytes too while charged.
    std::uint8_t fromClient;
    std::uint32_t start;    // first unit
    std::uint32_t end;      // last unit
    std::uint32_t length;   // unit count
    std::uint32_t consumed; // bits already delivered to the client
    std::uint32_t bufferSize;
    std::uint8_t *data;
    FloRuntime *owner; // the flo whose budget the buffer is counted in (null: none)
};

// The per-band state of a process domain (see ProcessDomain).
struct BandDomainState {
    const std::uint8_t *roiBand; // current ROI band
    std::uint32_t runIndex;      // run index, or bit index in the control line
    std::int32_t position;       // x of the next run
    std::uint8_t lineOutside;
    std::uint8_t inside;
    std::uint8_t bandOutside;
    std::uint8_t spare;
};

struct BandRec {
    StripList stripList;
    DataStrip *strip;        // current strip, null when the current unit is not mapped
    std::uint8_t *data;      // current data pointer
    std::uint32_t minGlobal; // first available unit
    std::uint32_t minLocal;  // first mapped unit
    std::uint32_t maxLocal;  // strip end
    std::uint32_t current;   // current unit
    std::uint32_t maxGlobal; // available end
    std::uint32_t pitch;     // bytes per unit
    std::uint32_t lineCount; // line-pointer count
    std::uint8_t **linePointers;
    std::uint32_t threshold;
    std::uint32_t available;
    std::uint8_t replicate; // replica mask
    std::uint8_t band;
    std::uint8_t final;
    std::uint8_t isInput;
    // Set on an output band by an element that writes every byte of a line's width into each
    // line it takes: its new strips are then cleared only where it leaves bytes unwritten
    // (line padding, the buffer's tail).
    std::uint8_t fillsLines;
    Receptor *receptor;
    BandFormat *format;
    BandRec *inPlace; // forwarded source band
    BandDomainState domain;
};

struct Receptor {
    std::uint8_t active;
    std::uint8_t ready;
    std::uint8_t attend;
    std::uint8_t interest;
    std::uint8_t bypass;
    std::uint8_t forward;
    std::uint8_t spare[2];
    ElementInput *input;
    BandRec band[3];
};

// --- Process domains and ROI data -----------------------------------------------------------

using DomainLineProc = int (*)(PhotofloPtr flo, ElementPtr element, BandPtr band, bool purge);
using DomainRunProc = std::int32_t (*)(PhotofloPtr flo, RuntimePtr runtime, BandPtr band);

struct ProcessDomain {
    const std::uint8_t *data; // the ROI data, or the control-plane line of the current line
    DomainLineProc setupLine;
    DomainRunProc nextRun;
    std::int32_t offsetX;
    std::int32_t offsetY;
    std::uint16_t phototag; // 0: no domain
    std::uint16_t spare;
};

// The in-memory ROI: this header, then the bands (RoiBand each followed by its runs).
struct RoiRunList {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t numRects;
    std::uint32_t lastBandOffset; // byte offset of the end of the band list from this header
};
static_assert(sizeof(RoiRunList) == 24);
struct RoiBand {
    std::int32_t y;
    std::uint32_t height;
    std::uint32_t numRuns;
};
static_assert(sizeof(RoiBand) == 12);
struct RoiRun {
    std::uint32_t gap;
    std::uint32_t length;
};
static_assert(sizeof(RoiRun) == 8);

// --- Operation vectors ----------------------------------------------------------------------

using ElementProc = int (*)(PhotofloPtr flo, ElementPtr element);
using ActivateProc = int (*)(PhotofloPtr flo, ElementPtr element, RuntimePtr runtime);

// Filled by an element type's analyse routine, in slot order.
struct ElementOps {
    ElementProc create;
    ElementProc initialize;
    ActivateProc activate;
    ElementProc flush; // always null
    ElementProc reset;
    ElementProc destroy;
};

// The device-independent vector an element definition routine sets.
struct ElementPrepOps {
    ElementProc prep;
    int (*debrief)(PhotofloPtr flo, ElementPtr element, int ok);
};

struct StripOps {
    std::uint8_t *(*getBandUnits)(PhotofloPtr flo, RuntimePtr rt, BandPtr band, std::uint32_t count,
                                  bool purge);
    std::uint8_t *(*getOutputLine)(PhotofloPtr flo, RuntimePtr rt, BandPtr band, bool purge);
    int (*mapBandLines)(PhotofloPtr flo, RuntimePtr rt, BandPtr band, std::uint32_t index,
                        std::uint32_t first, std::uint32_t count, bool purge);
    std::uint8_t *(*mapAvailableUnits)(PhotofloPtr flo, RuntimePtr rt, BandPtr band,
                                       std::uint32_t count, bool purge);
    int (*putOutput)(PhotofloPtr flo, RuntimePtr rt, BandPtr band);
    void (*freeInput)(PhotofloPtr flo, RuntimePtr rt, BandPtr band);
    int (*forwardStrip)(PhotofloPtr flo, RuntimePtr rt, BandPtr band, StripPtr strip);
    int (*importStripList)(PhotofloPtr flo, RuntimePtr rt, BandPtr band, StripList *list);
    bool (*isStripPrivate)(PhotofloPtr flo, RuntimePtr rt, StripPtr strip);
    void (*bypassBand)(PhotofloPtr flo, RuntimePtr rt, BandPtr band);
    void (*disableInputBand)(PhotofloPtr flo, RuntimePtr rt, BandPtr band, bool purge);
    void (*disableOutputBand)(PhotofloPtr flo, RuntimePtr rt, BandPtr band);
};

struct ClientDataOps {
    int (*acceptClientData)(PhotofloPtr flo, ElementPtr element, std::uint8_t band,
                            std::uint8_t *data, std::uint32_t count, bool final);
    int (*deliverClientData)(PhotofloPtr flo, ElementPtr element, std::uint8_t band,
                             std::uint32_t maxBytes, bool terminate);
    int (*listPendingFloData)(PhotofloPtr flo, std::uint16_t **list, std::uint16_t *imports,
                              std::uint16_t *exports);
};

struct FloOps {
    int (*linkFlo)(PhotofloPtr flo);
    int (*startupFlo)(PhotofloPtr flo);
    int (*resumeFlo)(PhotofloPtr flo);
    int (*shutdownFlo)(PhotofloPtr flo);
    int (*destroyFlo)(PhotofloPtr flo);
};

struct SchedulerOps {
    int (*runScheduler)(PhotofloPtr flo, RuntimePtr runtime);
    std::uint8_t (*elementReady)(PhotofloPtr flo, RuntimePtr runtime);
};

// --- Run-time records -----------------------------------------------------------------------

struct ElementRuntime {
    ElementRuntime *flink; // ready list
    ElementRuntime *blink;
    ElementDef *element;
    ElementInput **consumers; // the element definition's consumer-list head
    Receptor *receptor;       // one per input
    void *privateArea;        // 8-byte aligned, after the receptors
    std::uint32_t spare;      // cleared at start-up, the element's own
    std::uint32_t activeReceptors;
    std::uint8_t inputSync; // 1: all inputs must be ready
    std::uint8_t bandSync;  // 1: all bands of an input
    std::uint8_t scheduled; // nonzero while on the ready list
    std::uint8_t outputActive;
    BandRec emitter[3];
    ProcessDomain domain;
};

struct FloRuntime {
    std::uint32_t clientImports; // import bands still expecting PutClientData
    std::uint32_t clientExports; // export bands still producing or holding data
    std::uint32_t yields;
    ElementRuntime *readyFirst; // the ready list
    ElementRuntime *readyLast;
    StripList stripCache;
    std::uint32_t cachedBuffers; // standard buffers the strip cache keeps for reuse
    std::uint32_t stripSize;
    std::uint32_t progress; // strips passed on, watched by the scheduler
    std::uint32_t spare;
    std::uint64_t stripBytes; // buffer bytes of the flo's strips, held to XIE_FLO_BUDGET
    // The strip bytes of every flo of the client that owns this one (XieClientStripBytes),
    // held to XIE_CLIENT_BUDGET together; null: the flo counts in no client's.
    std::uint64_t *ownerBytes;
    // Of those, the bytes of strips that came from the client: data the flo must hold because
    // the client sent it, not because an element of the flo made it.
    std::uint64_t clientBytes;
    // The scheduler stopped at the end of its time slice with work left: the run goes on
    // between other clients' turns, the stall count carried over.
    std::uint8_t paused;
    std::uint32_t stallProgress;
    int stallAllowance;
    // When the scheduler's current slice ends (steady clock, nanoseconds), or 0 while the run
    // may not pause: an element making many lines in one activation stops at a strip's end
    // past it, and is run again in a later slice.
    std::int64_t sliceEnd;
};
// Puts the element at the head of the flo's ready list.
void PushReady(FloRuntime *runtime, ElementRuntime *rt);

// --- Construction records -------------------------------------------------------------------

struct ElementInput {
    std::uint8_t bands; // source band count
    std::uint8_t index;
    std::uint16_t srcTag;
    ElementDef *src;
    ElementDef *owner;
    ElementInput *nextConsumer; // on the source's consumer list
    BandFormat format[3];
};

// Element flags.
constexpr std::uint32_t ELEMENT_IMPORT = 1;
constexpr std::uint32_t ELEMENT_PROCESS = 2;
constexpr std::uint32_t ELEMENT_EXPORT = 4;
constexpr std::uint32_t ELEMENT_EXPORT_CLIENT = 8;
constexpr std::uint32_t ELEMENT_IMPORT_CLIENT = 0x10;
constexpr std::uint32_t ELEMENT_MODIFIED = 0x20;
constexpr std::uint32_t ELEMENT_VISITING = 0x40;

// The technique descriptor an element definition keeps (see techniques.h).
struct TechniqueDescriptor;

struct ElementDef {
    ElementDef *flink; // execution list
    ElementDef *blink;
    ElementDef *nextKind; // import chain / export chain
    std::uint8_t *raw;    // the element's bytes, host byte order
    void *privateBlock;   // first 32-bit word: its own size
    void *techniqueParams;
    const TechniqueEntry *technique;
    ElementRuntime *runtime;
    ElementInput *inputs;
    std::uint16_t inputCount;
    std::uint16_t phototag;
    std::uint32_t flags;
    std::uint8_t unitSize[3]; // client unit size per band
    ElementPrepOps prepOps;
    ElementOps ops;
    ElementInput *consumers;      // head of the consumer list
    std::uint8_t exportActive;    // client-export active mask
    std::uint8_t exportAvailable; // client-export data-available mask
    std::uint8_t bands;           // output band count
    StripList outputs[3];
    BandFormat format[3];
};

// Photoflo flags.
constexpr std::uint32_t FLO_ACTIVE = 1;
constexpr std::uint32_t FLO_MODIFIED = 2;
constexpr std::uint32_t FLO_NOTIFY = 4;
constexpr std::uint32_t FLO_ABORTED = 8;
// Everything the flo makes goes to clients that have gone (see AbandonFlo): it stays active, as
// a flo waiting for a reader would, but holds nothing and runs no more.
constexpr std::uint32_t FLO_ABANDONED = 0x10;

// The Flo error as sent (byte image of wire::xie::FloError); bytes 11 and 16-31 survive between
// runs.
struct FloErrorRecord {
    std::uint8_t type;
    std::uint8_t errorCode;
    std::uint16_t sequenceNum;
    std::uint32_t floID;
    std::uint16_t minorOpcode;
    std::uint8_t majorOpcode;
    std::uint8_t floErrorCode; // 0: no error
    std::uint32_t nameSpace;
    std::uint16_t phototag;
    std::uint16_t elemType;
    std::uint8_t detail[12]; // by code: resource id, value, domain, operator, technique
};
static_assert(sizeof(FloErrorRecord) == 32);

// The event the flo sends (byte image of the XIE events).
struct FloEventBuffer {
    std::uint8_t event; // 0-4 until sent
    std::uint8_t detail;
    std::uint16_t sequenceNum;
    std::uint32_t time;
    std::uint32_t instance;
    std::uint32_t floID;
    std::uint16_t src;
    std::uint16_t type;
    std::uint8_t data[12];
};
static_assert(sizeof(FloEventBuffer) == 32);

struct PhotofloRec {
    PhotofloRec *flink; // in the photospace's list
    PhotofloRec *blink;
    ClientPtr runClient; // executing client
    ClientPtr reqClient; // request client
    ClientPtr *waiting;  // clients in Await
    int waitingCount;
    std::uint32_t floID;
    std::uint32_t nameSpace;
    PhotospaceRec *space;
    FloRuntime *floTex; // run-time record
    const FloOps *floVec;
    const ClientDataOps *reqVec;
    const SchedulerOps *schedVec;
    const StripOps *stripVec;
    ElementDef *defFirst; // execution-order list
    ElementDef *defLast;
    ElementDef *optFirst; // the second list (empty in this system)
    ElementDef *optLast;
    ElementDef *importFirst; // the import chain, in execution order, through nextKind
    ElementDef *importLast;
    ElementDef *exportChain; // the last export element; nextKind leads to the earlier ones
    std::uint16_t floSize;   // element count
    std::uint32_t flags;
    FloEventBuffer event;
    FloErrorRecord error;
    ElementDef **elements; // indexed by phototag 1 .. floSize (slot 0 empty)
    // While its run is paused: the client whose request it belongs to (not read meanwhile),
    // the next paused flo, and the last pass of the work queue that gave it a slice.
    ClientPtr heldClient;
    PhotofloRec *nextPaused;
    std::uint32_t slicePass;
};

[[nodiscard]] inline bool FloError(const PhotofloRec *flo) {
    return flo->error.floErrorCode != 0;
}
