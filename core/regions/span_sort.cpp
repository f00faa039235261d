// Sorting span lists (parallel arrays of points and widths) into row order for span filling.
#include <utility>

#include "core/assert.h"
#include "core/regions/region.h"

namespace {

// Row order; x breaks ties so that a row's spans come out left to right.
bool Before(const xPoint &a, const xPoint &b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

void SwapSpans(xPoint *points, std::int32_t *widths, int i, int j) {
    std::swap(points[i], points[j]);
    std::swap(widths[i], widths[j]);
}

void InsertionSort(xPoint *points, std::int32_t *widths, int count) {
    for (int i = 1; i < count; ++i) {
        const xPoint point = points[i];
        const std::int32_t width = widths[i];
        int j = i;
        while (j > 0 && Before(point, points[j - 1])) {
            points[j] = points[j - 1];
            widths[j] = widths[j - 1];
            --j;
        }
        points[j] = point;
        widths[j] = width;
    }
}

// Moves the median of the first, middle and last span to the first place.
void MedianToFront(xPoint *points, std::int32_t *widths, int count) {
    const int mid = count / 2;
    const int last = count - 1;
    int median;
    if (Before(points[0], points[mid])) {
        if (Before(points[mid], points[last])) {
            median = mid;
        } else {
            median = Before(points[0], points[last]) ? last : 0;
        }
    } else if (Before(points[0], points[last])) {
        median = 0;
    } else {
        median = Before(points[mid], points[last]) ? last : mid;
    }
    SwapSpans(points, widths, 0, median);
}

// Quicksort down to short runs, which insertion sort finishes. Only the smaller part is sorted
// recursively, so the depth stays below log2(count) whatever the input.
void SortRange(xPoint *points, std::int32_t *widths, int count) {
    while (count >= 9) {
        MedianToFront(points, widths, count);
        const xPoint pivot = points[0];
        int i = 0;
        int j = count;
        for (;;) {
            do {
                ++i;
            } while (i < count && Before(points[i], pivot));
            do {
                --j;
            } while (Before(pivot, points[j])); // stops at the pivot itself at the latest
            if (i >= j) {
                break;
            }
            SwapSpans(points, widths, i, j);
        }
        SwapSpans(points, widths, 0, j);
        // [0, j) precedes or equals the pivot, (j, count) follows or equals it.
        const int leftCount = j;
        const int rightCount = count - j - 1;
        if (leftCount < rightCount) {
            SortRange(points, widths, leftCount);
            points += j + 1;
            widths += j + 1;
            count = rightCount;
        } else {
            SortRange(points + j + 1, widths + j + 1, rightCount);
            count = leftCount;
        }
    }
    InsertionSort(points, widths, count);
}

} // namespace

void SortSpans(std::span<xPoint> points, std::span<std::int32_t> widths) {
    TX_ASSERT(points.size() == widths.size());
    TX_ASSERT(points.size() <= static_cast<std::size_t>(INT32_MAX));
    SortRange(points.data(), widths.data(), static_cast<int>(points.size()));
}

void SortSpanList(std::span<xPoint> points, std::span<std::int32_t> widths) {
    if (points.size() < 2) {
        return;
    }
    SortSpans(points, widths);
}
