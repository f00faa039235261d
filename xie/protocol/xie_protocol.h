// The XIE protocol layer's entry points: allocator, per-client records, techniques,
// resources, flo construction, errors and events, strip manager, flo manager and scheduler,
// analysis and process domains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/client.h"
#include "core/resources/resource.h"
#include "xie/protocol/xie_flo.h"

struct ExtensionEntry;

// --- Allocation (every XIE block is counted, so that a reset reports leaks) -----------------

[[nodiscard]] void *XieMalloc(std::size_t size);
[[nodiscard]] void *XieCalloc(std::size_t size);
[[nodiscard]] void *XieRealloc(void *block, std::size_t size);
// Always null, so that a caller frees and clears in one assignment.
void *XieFree(void *block);
// Blocks obtained and not yet given back.
[[nodiscard]] std::uint32_t XieAllocCount();
// As XieMalloc and XieFree for blocks whose size the caller knows. Freed blocks of the standard
// strip size are kept, up to a limit, for the next request of that size, so that their pages
// stay mapped from one flo to the next instead of being returned to the system and faulted in
// again. Kept blocks are not counted; their bytes are whatever the last user left.
[[nodiscard]] void *XieMallocSized(std::size_t size);
void XieFreeSized(void *block, std::size_t size);
// Gives the kept blocks back (at reset).
void XieFreeSpareBlocks();
// The largest block XieMalloc, XieCalloc and XieRealloc give (larger ones fail as without
// memory); returns the limit it replaces. While a flo's elements run it is the flo's budget.
std::size_t XieLimitAllocations(std::size_t limit);

// --- Extension set-up and per-client records ------------------------------------------------

using XieRequestVector = int (*const *)(ClientPtr client);
struct XieClientRec {
    XID id; // 0 while the slot is free
    XieRequestVector procVector;
    XieRequestVector swappedVector;
    std::uint16_t minorVersion;
    std::uint16_t spare;
};
constexpr int XIE_CLIENT_SLOTS = 128;
extern XieClientRec XieClientTable[XIE_CLIENT_SLOTS];

// Resource class and types of the current generation.
extern ResourceType RC_XIE;
extern ResourceType RT_COLORLIST;
extern ResourceType RT_LUT;
extern ResourceType RT_PHOTOFLO;
extern ResourceType RT_PHOTOMAP;
extern ResourceType RT_PHOTOSPACE;
extern ResourceType RT_ROI;
extern ResourceType RT_XIE_CLIENT;
// The extension's first event and error codes of this generation.
extern int XieEventBase;
extern int XieErrorBase;

int XieDispatch(ClientPtr client);
int XieSwappedDispatch(ClientPtr client);
void XieReset(ExtensionEntry *extension);
void SetXieRequestVectors(std::uint16_t minorVersion, XieRequestVector *vector,
                          XieRequestVector *swappedVector);
int XieBadRequest(ClientPtr client);

// --- Techniques ------------------------------------------------------------------------------

// What a technique's copy routine is given. The parameters lie in the element's raw copy, still
// in the client's byte order; the definition routine has checked that length words of them lie
// inside the element.
struct TechniqueCopyArgs {
    std::uint8_t *params;    // the parameter area of the raw copy
    std::uint64_t available; // bytes of the element from params on (at least 4 x length)
    std::uint16_t length;    // the element's parameter length, 4-byte units
    bool swapped;            // the client's byte order is not the server's
    bool defaulted;          // the element gave technique 0 and got the group's default
    void *out;               // a nested step's destination (the white point), else null
};
// 1 when the parameters are acceptable (also after recording FloAlloc itself), 0 when not: the
// caller then records FloTechnique.
using TechniqueCopyProc = int (*)(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                                  const TechniqueCopyArgs &args);
// 1 when the parameters (the raw copy's parameter area) fit the element's data, else 0.
using TechniquePrepProc = int (*)(PhotofloPtr flo, ElementPtr element, void *params);

struct TechniqueEntry {
    std::uint8_t speed;
    std::uint8_t nameLength;
    std::uint16_t recordLength; // 4-byte units
    const char *name;
    std::uint8_t flagA;
    std::uint8_t flagB;
    std::uint8_t flagC;
    std::uint8_t spare;
    std::uint16_t paramLength; // 4-byte units
    std::uint16_t number;
    TechniqueCopyProc copyParams;
    TechniquePrepProc prepParams;
};

struct TechniqueGroup {
    std::uint8_t group;
    std::uint8_t spare;
    std::uint16_t count;
    std::uint16_t defaultNumber; // 0: no default
    std::uint16_t defaultIndex;
    std::uint32_t totalLength; // 4-byte units
    TechniqueEntry *first;
};

[[nodiscard]] bool InitTechniques();
// The entry of (group, number); number 0 asks for the group's default. Null when none.
[[nodiscard]] const TechniqueEntry *FindTechnique(std::uint8_t group, std::uint16_t number);
int ProcQueryTechniques(ClientPtr client);
int SProcQueryTechniques(ClientPtr client);

// --- Resources -------------------------------------------------------------------------------

struct ColormapRecord;

struct RoiRec {
    XID id;
    std::uint32_t refCount;
    StripList strips;
};

struct PhotomapRec {
    XID id;
    std::uint16_t refCount;
    std::uint16_t technique;
    std::uint16_t paramLength;
    void *decodeParams;
    void *extraTechnique;
    std::uint8_t dataClass; // 1 single band, 2 triple band
    std::uint8_t bands;     // 0: not populated
    std::uint8_t dataType;  // 1 constrained, 2 unconstrained
    std::uint8_t spare;
    BandFormat format[3];
    StripList strips[3];
};

struct LutBand {
    std::uint32_t length;
    std::uint32_t height;
    std::uint32_t levels;
};
struct LutRec {
    XID id;
    std::uint16_t refCount;
    std::uint8_t bands;
    LutBand band[3];
    StripList strips[3];
};

struct ColorListRec {
    XID id;
    std::uint32_t refCount;
    ClientPtr client; // the client that allocated the cells
    XID mapID;
    ColormapRecord *map;
    std::uint32_t cellCount;
    std::uint32_t *cells;
};

int DeleteColorList(void *value, XID id);
int DeleteLut(void *value, XID id);
int DeletePhotomap(void *value, XID id);
int DeleteRoi(void *value, XID id);
[[nodiscard]] ColorListRec *LookupColorList(XID id);
void PurgeColorListCells(ColorListRec *list, ColormapRecord *map);

int ProcCreateColorList(ClientPtr client);
int ProcDestroyColorList(ClientPtr client);
int ProcPurgeColorList(ClientPtr client);
int ProcQueryColorList(ClientPtr client);
int ProcCreateLUT(ClientPtr client);
int ProcDestroyLUT(ClientPtr client);
int ProcCreatePhotomap(ClientPtr client);
int ProcDestroyPhotomap(ClientPtr client);
int ProcQueryPhotomap(ClientPtr client);
int ProcCreateROI(ClientPtr client);
int ProcDestroyROI(ClientPtr client);

// --- Photospaces and photoflo requests -------------------------------------------------------

struct PhotospaceRec {
    XID id;
    std::uint32_t floCount;
    PhotofloRec *floFirst;
    PhotofloRec *floLast;
};

int DeletePhotospace(void *value, XID id);
int DeletePhotoflo(void *value, XID id);
[[nodiscard]] PhotofloPtr LookupFlo(XID nameSpace, XID floID);
[[nodiscard]] PhotofloPtr FindImmediateFlo(XID nameSpace, XID floID, PhotospaceRec **space);
int StartFlo(ClientPtr client, PhotofloPtr flo);
int FloDone(PhotofloPtr flo);
void FreeImmediateFlo(PhotofloPtr flo);

int ProcCreatePhotospace(ClientPtr client);
int ProcDestroyPhotospace(ClientPtr client);
int ProcExecuteImmediate(ClientPtr client);
int ProcCreatePhotoflo(ClientPtr client);
int ProcDestroyPhotoflo(ClientPtr client);
int ProcExecutePhotoflo(ClientPtr client);
int ProcModifyPhotoflo(ClientPtr client);
int ProcRedefinePhotoflo(ClientPtr client);
int ProcPutClientData(ClientPtr client);
int ProcGetClientData(ClientPtr client);
int ProcQueryPhotoflo(ClientPtr client);
int ProcAwait(ClientPtr client);
int ProcAbort(ClientPtr client);

// --- Flo construction, errors and events -----------------------------------------------------

// An element type's definition routine: the definition, or null after recording a flo error.
using ElementDefineProc = ElementPtr (*)(PhotofloPtr flo, std::uint16_t phototag,
                                         const std::uint8_t *element);
constexpr int XIE_ELEMENT_TYPES = 38; // 0 (bad) .. 37
extern ElementDefineProc ElementTable[XIE_ELEMENT_TYPES];
ElementPtr BadElementType(PhotofloPtr flo, std::uint16_t phototag, const std::uint8_t *element);

// Builds a flo of count elements from the bytes (length bytes, in the client's order; the
// headers are swapped in place for swapped clients). Null without memory; a construction error
// travels in the returned flo.
[[nodiscard]] PhotofloPtr BuildFlo(ClientPtr client, std::uint16_t count, std::uint8_t *bytes,
                                   std::uint64_t length);
void LinkFloGraph(PhotofloPtr flo, ElementPtr element);
[[nodiscard]] bool ModifyFlo(PhotofloPtr flo, std::uint16_t first, std::uint16_t last,
                             std::uint8_t *bytes, std::uint64_t length);
int PrepFlo(PhotofloPtr flo);
void FreeFlo(PhotofloPtr flo);
[[nodiscard]] ElementPtr AllocElementDef(std::uint16_t inputs, std::size_t rawSize,
                                         std::size_t privateSize);
ElementPtr FreeElementDef(ElementPtr element);
// The walk order of a flo's elements: the second list when it holds elements, else the
// execution list.
[[nodiscard]] inline ElementPtr FirstElement(PhotofloPtr flo) {
    return flo->optFirst != nullptr ? flo->optFirst : flo->defFirst;
}

int RecordFloError(PhotofloPtr flo, std::uint16_t phototag, std::uint16_t type, int code);
int RecordElementFloError(PhotofloPtr flo, ElementPtr element, int code);
int RecordFloResourceError(PhotofloPtr flo, ElementPtr element, int code, XID id);
int RecordFloDomainError(PhotofloPtr flo, ElementPtr element, std::uint16_t domain);
int RecordFloOperatorError(PhotofloPtr flo, ElementPtr element, std::uint8_t op);
int RecordFloTechniqueError(PhotofloPtr flo, ElementPtr element, std::uint8_t group,
                            std::uint16_t number, std::uint16_t length);
int RecordFloValueError(PhotofloPtr flo, ElementPtr element, std::uint32_t value);

// Whether the client a flo remembers is still connected (never reads a freed record).
[[nodiscard]] bool LiveClient(ClientPtr client);
int SendXieResourceError(ClientPtr client, int index, XID id);
int SendFloIDError(ClientPtr client, XID nameSpace, XID floID);
int SendFloError(ClientPtr client, PhotofloPtr flo);
void SendFloEvent(PhotofloPtr flo);

// --- Flo manager and scheduler ---------------------------------------------------------------

void InitFloManager(PhotofloPtr flo);
void InitScheduler(PhotofloPtr flo);
int LinkFlo(PhotofloPtr flo);
int StartupFlo(PhotofloPtr flo);
int ResumeFlo(PhotofloPtr flo);
int ShutdownFlo(PhotofloPtr flo);
int DestroyFlo(PhotofloPtr flo);
int RunScheduler(PhotofloPtr flo, RuntimePtr runtime);
std::uint8_t ElementReady(PhotofloPtr flo, RuntimePtr runtime);
// The activations the scheduler allows in a row without a strip passing on.
constexpr int SCHEDULER_STALL_LIMIT = 10000;
// Bytes an export client element may hold unread: beyond them it and the elements feeding it
// wait for GetClientData.
constexpr std::uint64_t XIE_EXPORT_HOLD_LIMIT = std::uint64_t{1} << 20;
// Whether an export client element holds as much unread data as it may: XIE_EXPORT_HOLD_LIMIT
// bytes, or more while the flo holds more of the client's own data than the export holds. It
// makes no more until GetClientData takes some.
[[nodiscard]] bool ExportHoldsLimit(PhotofloPtr flo, ElementDef *element);
// Bytes one GetClientData reply gathers from an export's strips at most.
constexpr std::uint64_t XIE_GATHER_LIMIT = std::uint64_t{4} << 20;
// Bytes a ready input band may hold before the element feeding it waits for its consumer.
constexpr std::uint64_t XIE_BACKLOG_LIMIT = std::uint64_t{1} << 20;
// Strip buffer bytes one flo may hold at a time; a strip beyond them ends it with FloAlloc.
constexpr std::uint64_t XIE_FLO_BUDGET = std::uint64_t{64} << 20;
// Strip buffer bytes all the flos of one client (stored and immediate, in all its photospaces)
// may hold together: a strip beyond them ends the flo that asks for it with FloAlloc. Twice a
// flo's budget, so that one flo of the largest a client runs (a whole source held while another
// streams in) has room beside the unread output of others.
constexpr std::uint64_t XIE_CLIENT_BUDGET = 2 * XIE_FLO_BUDGET;
// What the flos of each client hold, by client index (see FloRuntime::ownerBytes).
extern std::uint64_t XieClientStripBytes[XIE_CLIENT_SLOTS];
// The count of the client owning the flo (the owner of its photospace, or of the stored flo),
// or null.
[[nodiscard]] std::uint64_t *FloOwnerBytes(const PhotofloRec *flo);
// How long one scheduler run may keep the server before other clients get their turn.
constexpr int XIE_SLICE_MILLISECONDS = 4;
// The scheduler's slice has ended (see FloRuntime::sliceEnd): an element in the middle of many
// lines stops at its next strip's end.
[[nodiscard]] bool FloSliceOver(const FloRuntime *runtime);
// Continues a run the scheduler paused (runtime->paused) between other clients' turns; the
// client, whose request started or fed the run, is not read until it stops. The request's end
// (FloDone when the run finished or failed) comes when it stops.
void PauseFloRun(ClientPtr client, PhotofloPtr flo);
// Takes the flo off the paused runs and reads its held client again.
void ReleasePausedFlo(PhotofloPtr flo);
// Whether no one can take what the flo makes: each of its exports goes to a client (none draws
// or fills a resource), and the client that owns the flo, like every client that ran or fed
// it, has gone as far as the server has seen (its end read while requests it sent before it
// are still served).
[[nodiscard]] bool FloReadersGone(PhotofloPtr flo);
// Ends the run of a flo whose readers have gone: its elements and every strip it holds are
// freed, Await waiters resumed, and it stays active (FLO_ABANDONED) without running again, so
// that the requests its client sent before going find it as they would a flo waiting for its
// reader, and are answered without its work.
void AbandonFlo(PhotofloPtr flo);
[[nodiscard]] bool FloRunPaused(const PhotofloRec *flo);
// The wait does not block while a paused run has work (once per server generation).
void InitFloSlices();

int AllocElementPrivate(PhotofloPtr flo, ElementPtr element, std::size_t privateSize,
                        bool inputSync, bool bandSync);
int InitReceptors(PhotofloPtr flo, ElementPtr element, std::uint32_t lines,
                  std::uint32_t threshold);
int InitReceptor(PhotofloPtr flo, ElementPtr element, Receptor *receptor, std::uint32_t lines,
                 std::uint32_t threshold, std::uint8_t bandMask, std::uint8_t bypassMask);
int InitEmitter(PhotofloPtr flo, ElementPtr element, std::uint32_t lines, int inPlaceInput);
int InitBand(PhotofloPtr flo, ElementPtr element, BandPtr band, std::uint32_t lines,
             std::uint32_t threshold, int inPlaceInput);
void ResetReceptors(ElementPtr element);
void ResetEmitter(ElementPtr element);
void ResetBand(BandPtr band);

// --- Strip manager ---------------------------------------------------------------------------

void InitStripManager(PhotofloPtr flo);
// Strip headers and data bytes outstanding, over all flos.
extern std::uint32_t XieStripCount;
extern std::uint32_t XieStripBytes;

// --- Analysis --------------------------------------------------------------------------------

// Installs the flo manager and gives every element its run-time vector.
int AnalyzeFlo(PhotofloPtr flo);
using ElementAnalyzeProc = int (*)(PhotofloPtr flo, ElementPtr element);
// Analyse routines by element type (1 .. 37); a missing one records FloImplementation.
extern ElementAnalyzeProc AnalyzeTable[XIE_ELEMENT_TYPES];
[[nodiscard]] bool SetFormatFromLevels(ElementPtr element);

// The element type of a definition (the raw element's first 16-bit field).
[[nodiscard]] std::uint16_t ElementType(const ElementDef *element);
// Sends an element's event of wire layout Event: code, the element's phototag and type filled
// in, the rest as the caller set it.
template <typename Event>
void SendElementEvent(PhotofloPtr flo, const ElementDef *element, std::uint8_t code, Event event) {
    event.response_type = code;
    event.src = element->phototag;
    event.type = ElementType(element);
    static_assert(sizeof event == sizeof flo->event);
    std::memcpy(&flo->event, &event, sizeof event);
    SendFloEvent(flo);
}
