// Span groups: collection, subtraction and the one-pass unique fill.
#include "drawing/span_group.h"

#include <cstring>
#include <utility>

#include "core/gc/gc.h"
#include "os/alloc.h"

namespace {

void FreeList(SpanList *list) {
    ServerFree(list->points);
    ServerFree(list->widths);
    list->points = nullptr;
    list->widths = nullptr;
    list->count = 0;
}

// Room for `more` further spans in a list whose arrays hold `*capacity` entries.
bool GrowList(SpanList *list, int *capacity, int more) {
    if (list->count + more <= *capacity) {
        return true;
    }
    const long n = static_cast<long>(*capacity) + 8;
    auto *points =
        static_cast<xPoint *>(ServerRealloc(list->points, n * static_cast<long>(sizeof(xPoint))));
    if (points == nullptr) {
        return false;
    }
    list->points = points;
    auto *widths =
        static_cast<int *>(ServerRealloc(list->widths, n * static_cast<long>(sizeof(int))));
    if (widths == nullptr) {
        return false;
    }
    list->widths = widths;
    *capacity = static_cast<int>(n);
    return true;
}

void SubtractFromList(SpanList *old, const SpanList *cut) {
    int capacity = old->count;
    int i = 0; // cursor in old
    int j = 0; // cursor in cut
    while (true) {
        while (i < old->count && old->points[i].y < cut->points[j].y) {
            ++i;
        }
        if (i >= old->count) {
            return;
        }
        while (j < cut->count && cut->points[j].y < old->points[i].y) {
            ++j;
        }
        if (j >= cut->count) {
            return;
        }
        if (cut->points[j].y == old->points[i].y) {
            const int xmin = cut->points[j].x;
            const int xmax = xmin + cut->widths[j];
            const int x = old->points[i].x;
            const int end = x + old->widths[i];
            if (xmin >= end || x >= xmax) {
                // no overlap
            } else if (xmin <= x && xmax >= end) {
                const int tail = old->count - i - 1;
                std::memmove(&old->points[i], &old->points[i + 1], sizeof(xPoint) * tail);
                std::memmove(&old->widths[i], &old->widths[i + 1], sizeof(int) * tail);
                --old->count;
                continue; // the cursor already names the next span
            } else if (xmin <= x) {
                old->widths[i] = end - xmax;
                old->points[i].x = static_cast<std::int16_t>(xmax);
            } else if (xmax >= end) {
                old->widths[i] = xmin - x;
            } else {
                if (!GrowList(old, &capacity, 1)) {
                    return;
                }
                const int tail = old->count - i - 1;
                std::memmove(&old->points[i + 2], &old->points[i + 1], sizeof(xPoint) * tail);
                std::memmove(&old->widths[i + 2], &old->widths[i + 1], sizeof(int) * tail);
                ++old->count;
                old->widths[i] = xmin - x;
                old->points[i + 1] = {static_cast<std::int16_t>(xmax), old->points[i].y};
                old->widths[i + 1] = end - xmax;
                ++i;
            }
        }
        ++i;
    }
}

// A per-row bucket of FillUniqueSpans.
struct Bucket {
    int count;
    int size;
    xPoint *points;
    int *widths;
};

void FreeBuckets(Bucket *buckets, int n) {
    for (int i = 0; i < n; ++i) {
        ServerFree(buckets[i].points);
        ServerFree(buckets[i].widths);
    }
    ServerFree(buckets);
}

} // namespace

SpanGroup *InitSpanGroup(SpanGroup *group) {
    group->size = 0;
    group->count = 0;
    group->group = nullptr;
    group->ymin = 32767;
    group->ymax = -32767;
    return group;
}

void SubtractSpans(SpanGroup *group, const SpanList *spans) {
    if (spans->count <= 0) {
        return;
    }
    const int first = spans->points[0].y;
    const int last = spans->points[spans->count - 1].y;
    for (int i = 0; i < group->count; ++i) {
        SpanList *old = &group->group[i];
        if (old->count <= 0) {
            continue;
        }
        if (old->points[0].y <= last && first <= old->points[old->count - 1].y) {
            SubtractFromList(old, spans);
        }
    }
}

void AppendSpans(SpanGroup *group, SpanGroup *other, SpanList *spans) {
    if (spans->count <= 0) {
        FreeList(spans);
        return;
    }
    if (group->count == group->size) {
        const long size = (static_cast<long>(group->size) + 8) * 2;
        auto *slots = static_cast<SpanList *>(
            ServerRealloc(group->group, size * static_cast<long>(sizeof(SpanList))));
        if (slots == nullptr) {
            FreeList(spans);
            return;
        }
        group->group = slots;
        group->size = static_cast<int>(size);
    }
    const int first = spans->points[0].y;
    const int last = spans->points[spans->count - 1].y;
    group->group[group->count++] = *spans;
    if (first < group->ymin) {
        group->ymin = first;
    }
    if (last > group->ymax) {
        group->ymax = last;
    }
    if (other != nullptr && other->ymin < last && first < other->ymax) {
        SubtractSpans(other, spans);
    }
}

void FreeSpanGroup(SpanGroup *group) {
    ServerFree(group->group);
    group->group = nullptr;
    group->size = 0;
    group->count = 0;
}

void SortSpansByX(xPoint *points, int *widths, int n) {
    while (n > 1) {
        if (n < 9) {
            for (int i = 1; i < n; ++i) {
                if (points[i].x < points[i - 1].x) {
                    const xPoint p = points[i];
                    const int w = widths[i];
                    int j = 0;
                    while (points[j].x <= p.x) {
                        ++j;
                    }
                    std::memmove(&points[j + 1], &points[j], sizeof(xPoint) * (i - j));
                    std::memmove(&widths[j + 1], &widths[j], sizeof(int) * (i - j));
                    points[j] = p;
                    widths[j] = w;
                }
            }
            return;
        }
        auto swap = [&](int a, int b) {
            std::swap(points[a], points[b]);
            std::swap(widths[a], widths[b]);
        };
        const int m = n / 2;
        if (points[m].x > points[0].x) {
            swap(m, 0);
        }
        if (points[m].x > points[n - 1].x) {
            swap(m, n - 1);
        }
        if (points[m].x > points[0].x) {
            swap(m, 0);
        }
        const int pivot = points[0].x;
        int i = 0;
        int j = n;
        while (true) {
            do {
                ++i;
            } while (i < n && points[i].x < pivot);
            do {
                --j;
            } while (points[j].x > pivot);
            if (i >= j) {
                break;
            }
            swap(i, j);
        }
        swap(0, j);
        if (n - j - 1 > 1) {
            SortSpansByX(points + j + 1, widths + j + 1, n - j - 1);
        }
        n = j;
    }
}

void FillUniqueSpans(DrawableHeader *drawable, GCRecord *gc, SpanGroup *group) {
    if (group->count == 0) {
        return;
    }
    if (group->count == 1) {
        SpanList *list = &group->group[0];
        gc->ops->FillSpans(drawable, gc, list->count, list->points, list->widths, true);
        FreeList(list);
    } else {
        const int ylow = group->ymin;
        const int rows = group->ymax - ylow + 1;
        auto *buckets = static_cast<Bucket *>(
            ServerAllocZeroed(static_cast<long>(rows) * static_cast<long>(sizeof(Bucket))));
        bool failed = buckets == nullptr;
        long total = 0;
        for (int i = 0; i < group->count; ++i) {
            SpanList *list = &group->group[i];
            for (int s = 0; !failed && s < list->count; ++s) {
                const int row = list->points[s].y - ylow;
                if (row < 0 || row >= rows) {
                    continue;
                }
                Bucket *b = &buckets[row];
                if (b->count == b->size) {
                    const long size = (static_cast<long>(b->size) + 8) * 2;
                    auto *p = static_cast<xPoint *>(
                        ServerRealloc(b->points, size * static_cast<long>(sizeof(xPoint))));
                    if (p == nullptr) {
                        failed = true;
                        break;
                    }
                    b->points = p;
                    auto *w = static_cast<int *>(
                        ServerRealloc(b->widths, size * static_cast<long>(sizeof(int))));
                    if (w == nullptr) {
                        failed = true;
                        break;
                    }
                    b->widths = w;
                    b->size = static_cast<int>(size);
                }
                b->points[b->count] = list->points[s];
                b->widths[b->count] = list->widths[s];
                ++b->count;
                ++total;
            }
            FreeList(list);
        }
        xPoint *points = nullptr;
        int *widths = nullptr;
        if (!failed && total > 0) {
            points = static_cast<xPoint *>(ServerAlloc(total * static_cast<long>(sizeof(xPoint))));
            widths = static_cast<int *>(ServerAlloc(total * static_cast<long>(sizeof(int))));
            failed = points == nullptr || widths == nullptr;
        }
        if (!failed && total > 0) {
            int n = 0;
            for (int r = 0; r < rows; ++r) {
                Bucket *b = &buckets[r];
                if (b->count == 0) {
                    continue;
                }
                if (b->count > 1) {
                    SortSpansByX(b->points, b->widths, b->count);
                }
                int x1 = b->points[0].x;
                int x2 = x1 + b->widths[0];
                for (int s = 1; s < b->count; ++s) {
                    const int x = b->points[s].x;
                    if (x > x2) {
                        points[n] = {static_cast<std::int16_t>(x1), b->points[0].y};
                        widths[n++] = x2 - x1;
                        x1 = x;
                        x2 = x + b->widths[s];
                    } else if (x + b->widths[s] > x2) {
                        x2 = x + b->widths[s];
                    }
                }
                points[n] = {static_cast<std::int16_t>(x1), b->points[0].y};
                widths[n++] = x2 - x1;
            }
            gc->ops->FillSpans(drawable, gc, n, points, widths, true);
        }
        ServerFree(points);
        ServerFree(widths);
        if (buckets != nullptr) {
            FreeBuckets(buckets, rows);
        }
    }
    group->count = 0;
    group->ymin = 32767;
    group->ymax = -32767;
}
