// Request look-ahead: a few handlers look at the requests the same client has already queued
// behind the current one and, where the next request hides the current one's effect or can be
// folded into it, merge the two, trim the current one or cancel both. Consumed requests use up
// their sequence numbers and get no reply, event or error of their own. Nothing here reads
// from the connection or allocates.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/geometry.h"

struct DrawableHeader;
struct GCRecord;
struct WindowRecord;

// Whether the look-ahead runs at all, and whether overlapping scrolls may be merged
// approximately (the last rows the second scroll would have written keep their contents).
extern bool LookAheadEnabled;
extern bool ScrollMergeEnabled;
// Shared by the MapWindow and ConfigureWindow look-aheads: every 101st candidate pair runs
// without look-ahead.
extern int LookAheadCounter;

// Reads both switches from the configuration.
void LoadLookAheadOptions();

// MapWindow of an unmapped window directly followed by UnmapWindow of the same window: the
// UnmapWindow is consumed and true returned, and neither request has any effect.
[[nodiscard]] bool LookAheadCancelMapUnmap(ClientPtr client, WindowRecord *window);

// ConfigureWindow: folds the following ConfigureWindow requests of the same window that move or
// size it only into mask and values (values in mask-bit order, room for 5). Runs only when mask
// holds nothing but x, y, width, height and border width.
void LookAheadMergeConfigures(ClientPtr client, XID windowId, std::uint32_t *mask,
                              std::uint32_t values[5]);

struct CopyAreaParams {
    int sourceX;
    int sourceY;
    int width;
    int height;
    int destinationX;
    int destinationY;
};

// CopyArea, the GC validated for the destination: merges or trims against the following
// CopyArea requests of the same drawables and GC. True when the copy has been drawn already
// (in pieces around the next request's destination); otherwise params is the copy to make.
[[nodiscard]] bool LookAheadCopyArea(ClientPtr client, XID sourceId, XID destinationId, XID gcId,
                                     DrawableHeader *source, DrawableHeader *destination,
                                     GCRecord *gc, CopyAreaParams *params);

// CopyPlane between two drawables: a following CopyPlane to the same place replaces the source
// position.
void LookAheadCopyPlane(ClientPtr client, XID sourceId, XID destinationId, XID gcId,
                        std::uint32_t plane, DrawableHeader *source, DrawableHeader *destination,
                        GCRecord *gc, CopyAreaParams *params);

// PolyFillRectangle: drops from rectangles (count entries) what the next PolyFillRectangle on
// the same drawable with another GC paints over. Returns the rectangles left.
[[nodiscard]] int LookAheadPolyFillRect(ClientPtr client, XID drawableId, XID gcId,
                                        GCRecord *gc, xRectangle *rectangles, int count);
