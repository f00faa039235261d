// Span groups: the spans of a whole wide or dashed line request gathered before anything is
// drawn, so that a raster operation that must not touch a pixel twice sees each pixel once.
// For double dashes two groups are kept and the later colour is cut out of the other group.
#pragma once

#include <cstdint>

#include "core/geometry.h"

struct DrawableHeader;
struct GCRecord;

// The spans of one piece (segment, join, cap or dash), in increasing y. The arrays are
// ServerAlloc blocks owned by the list.
struct SpanList {
    int count;
    xPoint *points;
    int *widths;
};

struct SpanGroup {
    int size;  // SpanList slots allocated
    int count; // slots in use
    SpanList *group;
    int ymin; // y range of every list appended; 32767 and -32767 while empty
    int ymax;
};

SpanGroup *InitSpanGroup(SpanGroup *group);
// Takes over the list. When other is given, the list's pixels are cut out of that group.
void AppendSpans(SpanGroup *group, SpanGroup *other, SpanList *spans);
// Removes from every list of the group the pixels the given list covers.
void SubtractSpans(SpanGroup *group, const SpanList *spans);
// Frees the slot array (the lists belong to FillUniqueSpans).
void FreeSpanGroup(SpanGroup *group);
// Draws the union of the group's lists with one sorted FillSpans call and empties the group.
void FillUniqueSpans(DrawableHeader *drawable, GCRecord *gc, SpanGroup *group);
// Sorts parallel arrays by x (n > 1).
void SortSpansByX(xPoint *points, int *widths, int n);
