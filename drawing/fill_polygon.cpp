#include "drawing/fill_polygon.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/clip_box.h"
#include "os/alloc.h"

namespace {

constexpr int kSpanBufferSize = 200;

bool InsertEdgeInEdgeTable(EdgeTable *table, PolygonEdge *edge, int scanline,
                           ScanLineBucketBlock **block, int *nextFree) {
    ScanLineBucket *previous = &table->scanlines;
    ScanLineBucket *bucket = previous->next;
    while (bucket != nullptr && bucket->scanline < scanline) {
        previous = bucket;
        bucket = bucket->next;
    }
    if (bucket == nullptr || bucket->scanline > scanline) {
        if (*nextFree == kBucketsPerBlock) {
            auto *more =
                static_cast<ScanLineBucketBlock *>(ServerAlloc(sizeof(ScanLineBucketBlock)));
            if (more == nullptr) {
                return false;
            }
            more->next = nullptr;
            (*block)->next = more;
            *block = more;
            *nextFree = 0;
        }
        ScanLineBucket *fresh = &(*block)->buckets[(*nextFree)++];
        fresh->scanline = scanline;
        fresh->edges = nullptr;
        fresh->next = bucket;
        previous->next = fresh;
        bucket = fresh;
    }
    PolygonEdge *before = nullptr;
    PolygonEdge *at = bucket->edges;
    while (at != nullptr && at->stepper.x < edge->stepper.x) {
        before = at;
        at = at->next;
    }
    edge->next = at;
    if (before == nullptr) {
        bucket->edges = edge;
    } else {
        before->next = edge;
    }
    return true;
}

void FreeScanLineBlocks(ScanLineBucketBlock *block) {
    while (block != nullptr) {
        ScanLineBucketBlock *next = block->next;
        ServerFree(block);
        block = next;
    }
}

bool CreateEdgeTables(int count, const xPoint *points, EdgeTable *table, PolygonEdge *active,
                      PolygonEdge *edges, ScanLineBucketBlock *first) {
    active->next = nullptr;
    active->back = nullptr;
    active->nextWinding = nullptr;
    active->stepper.x = INT_MIN + 1;
    table->scanlines.next = nullptr;
    table->ymax = INT_MIN + 1;
    table->ymin = INT_MAX;
    first->next = nullptr;
    if (count < 2) {
        return true;
    }
    ScanLineBucketBlock *block = first;
    int nextFree = 0;
    const xPoint *previous = &points[count - 1];
    for (int i = 0; i < count; ++i) {
        const xPoint *current = &points[i];
        const xPoint *top = nullptr;
        const xPoint *bottom = nullptr;
        PolygonEdge *edge = edges;
        if (previous->y > current->y) {
            top = current;
            bottom = previous;
            edge->clockwise = 0;
        } else {
            top = previous;
            bottom = current;
            edge->clockwise = 1;
        }
        if (bottom->y != top->y) {
            edge->ymax = bottom->y - 1;
            SetupEdgeStepper(&edge->stepper, top->x, top->y, bottom->x, bottom->y);
            if (!InsertEdgeInEdgeTable(table, edge, top->y, &block, &nextFree)) {
                FreeScanLineBlocks(first->next);
                first->next = nullptr;
                return false;
            }
            if (previous->y > table->ymax) {
                table->ymax = previous->y;
            }
            if (previous->y < table->ymin) {
                table->ymin = previous->y;
            }
            ++edges;
        }
        previous = current;
    }
    return true;
}

void LoadActiveEdges(PolygonEdge *active, PolygonEdge *edges) {
    PolygonEdge *previous = active;
    active = active->next;
    while (edges != nullptr) {
        while (active != nullptr && active->stepper.x < edges->stepper.x) {
            previous = active;
            active = active->next;
        }
        PolygonEdge *following = edges->next;
        edges->next = active;
        if (active != nullptr) {
            active->back = edges;
        }
        edges->back = previous;
        previous->next = edges;
        previous = edges;
        edges = following;
    }
}

void ComputeWindingEdges(PolygonEdge *active) {
    bool inside = true;
    int winding = 0;
    PolygonEdge *tail = active;
    active->nextWinding = nullptr;
    for (PolygonEdge *edge = active->next; edge != nullptr; edge = edge->next) {
        winding += edge->clockwise != 0 ? 1 : -1;
        if ((inside && winding != 0) || (!inside && winding == 0)) {
            tail->nextWinding = edge;
            tail = edge;
            inside = !inside;
        }
    }
    tail->nextWinding = nullptr;
}

// Sorts a list linked by next by x (merge sort: the list may hold every edge).
void SortEdgesByX(PolygonEdge **list) {
    PolygonEdge *head = *list;
    if (head == nullptr || head->next == nullptr) {
        *list = head;
        return;
    }
    PolygonEdge *slow = head;
    PolygonEdge *fast = head->next;
    while (fast != nullptr && fast->next != nullptr) {
        slow = slow->next;
        fast = fast->next->next;
    }
    PolygonEdge *second = slow->next;
    slow->next = nullptr;
    SortEdgesByX(&head);
    SortEdgesByX(&second);
    PolygonEdge merged{};
    PolygonEdge *tail = &merged;
    while (head != nullptr && second != nullptr) {
        PolygonEdge **smaller = second->stepper.x < head->stepper.x ? &second : &head;
        tail->next = *smaller;
        tail = *smaller;
        *smaller = (*smaller)->next;
    }
    tail->next = head != nullptr ? head : second;
    *list = merged.next;
}

// Insertion sort of the active list by x; true when an edge moved.
bool SortActiveEdges(PolygonEdge *active) {
    bool changed = false;
    PolygonEdge *edge = active->next;
    while (edge != nullptr) {
        PolygonEdge *following = edge->next;
        PolygonEdge *insertAfter = edge->back;
        while (insertAfter->stepper.x > edge->stepper.x) {
            insertAfter = insertAfter->back;
        }
        if (insertAfter != edge->back) {
            // Unlink and relink after insertAfter.
            edge->back->next = edge->next;
            if (edge->next != nullptr) {
                edge->next->back = edge->back;
            }
            edge->next = insertAfter->next;
            edge->back = insertAfter;
            insertAfter->next->back = edge;
            insertAfter->next = edge;
            changed = true;
        }
        edge = following;
    }
    return changed;
}

// Retires the edge at y (unlinked; returns true) or advances it one scan line.
bool RetireOrAdvance(PolygonEdge *edge, int y) {
    if (edge->ymax == y) {
        edge->back->next = edge->next;
        if (edge->next != nullptr) {
            edge->next->back = edge->back;
        }
        return true;
    }
    AdvanceEdgeStepper(&edge->stepper);
    return false;
}

} // namespace

void SetupEdgeStepper(EdgeStepper *s, int x1, int y1, int x2, int y2) {
    int dy = y2 - y1;
    int dx = x2 - x1;
    if (dy == 0) {
        return;
    }
    s->x = x1;
    s->step = dx / dy;
    if (dx < 0) {
        s->step1 = s->step - 1;
        s->increment1 = -2 * dx + 2 * dy * s->step1;
        s->increment2 = -2 * dx + 2 * dy * s->step;
        s->decision = 2 * s->step * dy - 2 * dx - 2 * dy;
    } else {
        s->step1 = s->step + 1;
        s->increment1 = 2 * dx - 2 * dy * s->step1;
        s->increment2 = 2 * dx - 2 * dy * s->step;
        s->decision = -2 * s->step * dy + 2 * dx;
    }
}

void AdvanceEdgeStepper(EdgeStepper *s) {
    bool big = s->step1 > 0 ? s->decision > 0 : s->decision >= 0;
    if (big) {
        s->x += s->step1;
        s->decision += s->increment1;
    } else {
        s->x += s->step;
        s->decision += s->increment2;
    }
}

void AdvanceEdgeStepperBy(EdgeStepper *s, int n) {
    if (n <= 0) {
        return;
    }
    // The decision stays within one of the two increments' difference (2 dy) of zero, and
    // the plain increment is below that difference, so the big steps among the next n are
    // counted by one rounded division: while x has not yet caught up, every further row
    // brings it one row closer.
    const std::int64_t range = static_cast<std::int64_t>(s->increment2) - s->increment1;
    const std::int64_t v = s->decision + static_cast<std::int64_t>(n - 1) * s->increment2;
    std::int64_t big = 0;
    if (s->step1 > 0) {
        big = v > 0 ? (v + range - 1) / range : 0;
    } else {
        big = v >= 0 ? v / range + 1 : 0;
    }
    s->x = static_cast<std::int32_t>(s->x + static_cast<std::int64_t>(n) * s->step +
                                     big * (s->step1 - s->step));
    s->decision =
        static_cast<std::int32_t>(s->decision + big * s->increment1 + (n - big) * s->increment2);
}

int GetPolygonYBounds(const xPoint *points, int count, int *ymin, int *ymax) {
    int top = 0;
    int smallest = points[0].y;
    int largest = points[0].y;
    for (int i = 1; i < count; ++i) {
        if (points[i].y < smallest) {
            smallest = points[i].y;
            top = i;
        }
        if (points[i].y > largest) {
            largest = points[i].y;
        }
    }
    *ymin = smallest;
    *ymax = largest;
    return top;
}

int FillConvexPolygon(DrawableHeader *drawable, GCRecord *gc, int count, const xPoint *points) {
    if (count < 3) {
        return 1;
    }
    int ymin = 0;
    int ymax = 0;
    int top = GetPolygonYBounds(points, count, &ymin, &ymax);
    int rows = ymax - ymin + 1;
    if (rows < 0) {
        return 1;
    }
    auto *spanPoints = static_cast<xPoint *>(ServerAlloc(static_cast<long>(rows) * sizeof(xPoint)));
    auto *spanWidths = static_cast<int *>(ServerAlloc(static_cast<long>(rows) * sizeof(int)));
    if (spanPoints == nullptr || spanWidths == nullptr) {
        ServerFree(spanPoints);
        ServerFree(spanWidths);
        return 0;
    }
    int nextLeft = top;
    int nextRight = top;
    EdgeStepper left{};
    EdgeStepper right{};
    int y = points[top].y;
    int spans = 0;
    do {
        if (points[nextLeft].y == y) {
            int current = nextLeft;
            nextLeft = nextLeft + 1 == count ? 0 : nextLeft + 1;
            SetupEdgeStepper(&left, points[current].x, points[current].y, points[nextLeft].x,
                             points[nextLeft].y);
        }
        if (points[nextRight].y == y) {
            int current = nextRight;
            nextRight = nextRight == 0 ? count - 1 : nextRight - 1;
            SetupEdgeStepper(&right, points[current].x, points[current].y, points[nextRight].x,
                             points[nextRight].y);
        }
        int k = std::min(points[nextLeft].y, points[nextRight].y) - y;
        if (k < 0) {
            ServerFree(spanPoints);
            ServerFree(spanWidths);
            return 1;
        }
        while (k-- > 0) {
            int xl = left.x;
            int xr = right.x;
            spanPoints[spans].x = static_cast<std::int16_t>(xl < xr ? xl : xr);
            spanPoints[spans].y = static_cast<std::int16_t>(y);
            spanWidths[spans] = std::abs(xr - xl);
            ++spans;
            ++y;
            AdvanceEdgeStepper(&left);
            AdvanceEdgeStepper(&right);
        }
    } while (y != ymax);
    gc->ops->FillSpans(drawable, gc, spans, spanPoints, spanWidths, true);
    ServerFree(spanPoints);
    ServerFree(spanWidths);
    return 1;
}

int FillGeneralPolygon(DrawableHeader *drawable, GCRecord *gc, int count, const xPoint *points) {
    if (count < 3) {
        return 1;
    }
    auto *edges =
        static_cast<PolygonEdge *>(ServerAlloc(static_cast<long>(count) * sizeof(PolygonEdge)));
    if (edges == nullptr) {
        return 0;
    }
    EdgeTable table{};
    PolygonEdge active{};
    ScanLineBucketBlock first{};
    if (!CreateEdgeTables(count, points, &table, &active, edges, &first)) {
        ServerFree(edges);
        return 0;
    }
    xPoint spanPoints[kSpanBufferSize];
    int spanWidths[kSpanBufferSize];
    int spans = 0;
    auto emit = [&](int x, int y, int width) {
        spanPoints[spans].x = static_cast<std::int16_t>(x);
        spanPoints[spans].y = static_cast<std::int16_t>(y);
        spanWidths[spans] = width;
        if (++spans == kSpanBufferSize) {
            gc->ops->FillSpans(drawable, gc, spans, spanPoints, spanWidths, true);
            spans = 0;
        }
    };
    // The edges are stepped one row at a time from the top, but no span is made outside the
    // clip box and nothing is done below it.
    const SpanClipBox clip = DrawableClipBox(drawable, gc);
    auto emitClipped = [&](int x, int y, int width) {
        const int from = std::max(x, clip.x1);
        const int to = std::min(x + width, clip.x2);
        if (y >= clip.y1 && from < to) {
            emit(from, y, to - from);
        }
    };
    ScanLineBucket *bucket = table.scanlines.next;
    bool winding = gc->fillRule == WindingRule;
    const int yEnd = std::min(table.ymax, clip.y2);
    int y = table.ymin;
    if (y < clip.y1 && clip.y1 < yEnd) {
        // Nothing above the box shows: the edges that reach its top row start there, moved
        // on in one go and sorted by x (the order of edges at the same x changes no pixel).
        y = clip.y1;
        PolygonEdge *reaching = nullptr;
        for (; bucket != nullptr && bucket->scanline < y; bucket = bucket->next) {
            PolygonEdge *edge = bucket->edges;
            while (edge != nullptr) {
                PolygonEdge *following = edge->next;
                if (edge->ymax >= y) {
                    AdvanceEdgeStepperBy(&edge->stepper, y - bucket->scanline);
                    edge->next = reaching;
                    reaching = edge;
                }
                edge = following;
            }
        }
        SortEdgesByX(&reaching);
        LoadActiveEdges(&active, reaching);
        if (winding) {
            ComputeWindingEdges(&active);
        }
    }
    for (; y < yEnd; ++y) {
        if (bucket != nullptr && bucket->scanline == y) {
            LoadActiveEdges(&active, bucket->edges);
            if (winding) {
                ComputeWindingEdges(&active);
            }
            bucket = bucket->next;
        }
        bool stale = false;
        if (!winding) {
            PolygonEdge *edge = active.next;
            while (edge != nullptr && edge->next != nullptr) {
                PolygonEdge *a = edge;
                PolygonEdge *b = edge->next;
                emitClipped(a->stepper.x, y, b->stepper.x - a->stepper.x);
                PolygonEdge *following = b->next;
                RetireOrAdvance(a, y);
                RetireOrAdvance(b, y);
                edge = following;
            }
        } else {
            PolygonEdge *edge = active.next;
            PolygonEdge *cursor = edge;
            while (edge != nullptr) {
                if (edge == cursor && cursor->nextWinding != nullptr) {
                    emitClipped(edge->stepper.x, y,
                                cursor->nextWinding->stepper.x - edge->stepper.x);
                    cursor = cursor->nextWinding;
                    while (edge != cursor) {
                        PolygonEdge *following = edge->next;
                        stale |= RetireOrAdvance(edge, y);
                        edge = following;
                    }
                    cursor = cursor->nextWinding;
                }
                PolygonEdge *following = edge->next;
                stale |= RetireOrAdvance(edge, y);
                edge = following;
            }
        }
        bool moved = SortActiveEdges(&active);
        if (winding && (moved || stale)) {
            ComputeWindingEdges(&active);
        }
    }
    gc->ops->FillSpans(drawable, gc, spans, spanPoints, spanWidths, true);
    ServerFree(edges);
    FreeScanLineBlocks(first.next);
    return 1;
}

void miFillPoly(DrawableHeader *drawable, GCRecord *gc, int shape, int mode, int count,
                xPoint *points) {
    if (count <= 0) {
        return;
    }
    auto wrap = [](int value) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    };
    if (gc->translate != 0) {
        int dx = drawable->x;
        int dy = drawable->y;
        if (mode == CoordModeOrigin) {
            for (int i = 0; i < count; ++i) {
                points[i].x = wrap(points[i].x + dx);
                points[i].y = wrap(points[i].y + dy);
            }
        } else {
            points[0].x = wrap(points[0].x + dx);
            points[0].y = wrap(points[0].y + dy);
            for (int i = 1; i < count; ++i) {
                points[i].x = wrap(points[i].x + points[i - 1].x);
                points[i].y = wrap(points[i].y + points[i - 1].y);
            }
        }
    } else if (mode == CoordModePrevious) {
        for (int i = 1; i < count; ++i) {
            points[i].x = wrap(points[i].x + points[i - 1].x);
            points[i].y = wrap(points[i].y + points[i - 1].y);
        }
    }
    if (shape == 2) {
        (void)FillConvexPolygon(drawable, gc, count, points);
    } else {
        (void)FillGeneralPolygon(drawable, gc, count, points);
    }
}
