// Private slots: per-record pointers (and optionally bytes) that extensions and the device
// layer attach to every client, screen, window, GC and colormap.
//
// Indices are handed out per generation (ServerMain resets them before the device layer and
// the extensions initialise). A record's private area is an array of one pointer per sized
// index followed by the data areas of the indices that asked for bytes, in index order; the
// pointer of an index that asked for no bytes is null (see InitPrivateArea).
//
// For clients, windows and GCs an index has a slot only once its size was set: whoever takes
// an index must call AllocateClientPrivate (or AllocateWindowPrivate / AllocateGCPrivate on
// every screen), with 0 bytes when it only wants the pointer, before such records are made.
// Font privates belong to the font library (libXfont2) and are not handled here.
#pragma once

#include <cstddef>
#include <span>

struct ColormapRecord;
struct ScreenRec;

// The size of a client record with its private area: sizeof(ClientRec) after
// ResetClientPrivates, plus one pointer per sized client index and the bytes they asked for.
extern std::size_t TotalClientSize;

// Start a generation: the index counts go back to 0; the client reset also forgets the client
// sizes and resets TotalClientSize.
void ResetClientPrivates();
void ResetScreenPrivates();
void ResetWindowPrivates();
void ResetGCPrivates();
void ResetColormapPrivates();

// The next index of the kind (0, 1, ...).
[[nodiscard]] int AllocateClientPrivateIndex();
[[nodiscard]] int AllocateWindowPrivateIndex();
[[nodiscard]] int AllocateGCPrivateIndex();

// Reserve bytes for the index in every record made afterwards (the largest request of an index
// wins; sizes are kept in whole multiples of the alignment the data areas need). Grows the
// sizes to index + 1 entries first, each new entry adding one pointer slot to the total.
// False, with nothing changed, when the sizes cannot grow.
[[nodiscard]] bool AllocateClientPrivate(int index, unsigned bytes);
[[nodiscard]] bool AllocateWindowPrivate(ScreenRec *screen, int index, unsigned bytes);
[[nodiscard]] bool AllocateGCPrivate(ScreenRec *screen, int index, unsigned bytes);

// A new screen private index, giving every existing screen a null slot for it; -1 when a
// screen's array cannot grow (the count is unchanged; arrays already grown keep the slot).
[[nodiscard]] int AllocateScreenPrivateIndex();

// Prepares the slot of a new colormap private index on an existing (default) colormap.
using ColormapPrivateInitProc = bool (*)(ColormapRecord *colormap, int index);

// A new colormap private index: every screen's default colormap gets a null slot for it and
// init is called with it. -1, with the count unchanged, when a colormap's array cannot grow
// (it keeps its old array) or init returns false.
[[nodiscard]] int AllocateColormapPrivateIndex(ColormapPrivateInitProc init);

// Counts for the code that makes the records: screen and colormap private arrays hold one
// pointer per index handed out.
[[nodiscard]] int ScreenPrivateCount();
[[nodiscard]] int ColormapPrivateCount();
// The bytes each sized client index asked for (its length is the number of pointer slots).
[[nodiscard]] std::span<const unsigned> ClientPrivateSizes();

// Lays out a private area at area (pointer-aligned, sized by the matching total): the pointer
// array of sizes.size() entries, then the data areas. Returns the pointer array; the data
// areas are not cleared.
void **InitPrivateArea(void *area, std::span<const unsigned> sizes);
