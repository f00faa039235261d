// Data strips: the reference-counted headers through which every byte of a running photoflo
// travels, their lists and the flo's strip cache.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_flo.h"

// The standard strip size of a running flo, in bytes.
constexpr std::uint32_t XIE_STRIP_SIZE = 8192;
// Standard buffers a running flo's strip cache keeps for reuse; more are freed. They stay
// counted in the flo's budget while kept, so an unbounded cache would spend the budget on
// memory that holds no data (a flo that once held many strips would keep them all).
constexpr std::uint32_t XIE_STRIP_CACHE_BUFFERS = 128;

// An empty list points at itself.
inline DataStrip *ListHead(StripList *list) {
    return reinterpret_cast<DataStrip *>(list);
}
inline void ClearStripList(StripList *list) {
    list->flink = ListHead(list);
    list->blink = ListHead(list);
}
[[nodiscard]] inline bool StripListEmpty(StripList *list) {
    return list->flink == ListHead(list) || list->flink == nullptr;
}
void AppendStrip(StripList *list, DataStrip *strip);
void UnlinkStrip(DataStrip *strip);

// A strip of count units from first, with a zero-filled buffer of size bytes when allocate is
// set (else the caller supplies external bytes). Without zeroFill the buffer's bytes are left
// as they are: the caller clears what no writer will overwrite. Null without memory.
[[nodiscard]] DataStrip *MakeStrip(PhotofloPtr flo, BandFormat *format, std::uint32_t first,
                                   std::uint32_t count, std::uint32_t size, bool allocate,
                                   bool zeroFill = true);
[[nodiscard]] DataStrip *CloneStrip(PhotofloPtr flo, DataStrip *strip);
// Drops one reference; at none the bytes and header go (to the flo's cache when a flo is
// given). Always null.
DataStrip *FreeStrip(PhotofloPtr flo, DataStrip *strip);
// Counts the strip's buffer in the flo's budget (runtime null: in none); false, and nothing
// counted, when the budget cannot take it.
[[nodiscard]] bool ChargeStrip(FloRuntime *runtime, DataStrip *strip);
// Takes the strip's buffer out of the budget it is counted in.
void UnchargeStrip(DataStrip *strip);
// Marks the strip's bytes as the client's (or no longer), counting them in (or out of) the
// clientBytes of the flo whose budget holds them.
void MarkClientStrip(DataStrip *strip, bool fromClient);
// Unlinks and frees every strip of the list without a flo.
void FreeStripList(StripList *list);
// Moves an element's output strips into a resource's (empty) list; strips that share bytes
// get their own copy first. False when a copy cannot be allocated.
[[nodiscard]] bool MoveStripsToResource(StripList *elementList, StripList *resourceList);
