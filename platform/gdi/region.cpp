// Region set operations by a sweep over bands: every edge of either region starts a band, and
// within a band the spans of both are combined by a sweep over their x edges.
#include "platform/gdi/region.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

struct Span {
    LONG left;
    LONG right;
};

bool Apply(int op, bool inA, bool inB) {
    switch (op) {
    case RGN_AND:
        return inA && inB;
    case RGN_OR:
        return inA || inB;
    case RGN_XOR:
        return inA != inB;
    case RGN_DIFF:
        return inA && !inB;
    default:
        return inA;
    }
}

// The spans of the region's band that covers [top, bottom), which lies inside one band or
// outside every band because all band edges are sweep edges. index moves forward only.
void BandSpans(const RegionData &region, std::size_t &index, LONG top, std::vector<Span> &spans) {
    spans.clear();
    const std::vector<RECT> &rects = region.rects;
    while (index < rects.size() && rects[index].bottom <= top) {
        ++index;
    }
    for (std::size_t i = index; i < rects.size() && rects[i].top <= top; ++i) {
        spans.push_back({rects[i].left, rects[i].right});
    }
}

void CombineSpans(const std::vector<Span> &a, const std::vector<Span> &b, int op,
                  std::vector<Span> &out) {
    out.clear();
    std::vector<LONG> edges;
    edges.reserve((a.size() + b.size()) * 2);
    for (const Span &s : a) {
        edges.push_back(s.left);
        edges.push_back(s.right);
    }
    for (const Span &s : b) {
        edges.push_back(s.left);
        edges.push_back(s.right);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::size_t ia = 0;
    std::size_t ib = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        LONG x0 = edges[e];
        LONG x1 = edges[e + 1];
        while (ia < a.size() && a[ia].right <= x0) {
            ++ia;
        }
        while (ib < b.size() && b[ib].right <= x0) {
            ++ib;
        }
        bool inA = ia < a.size() && a[ia].left <= x0;
        bool inB = ib < b.size() && b[ib].left <= x0;
        if (!Apply(op, inA, inB)) {
            continue;
        }
        if (!out.empty() && out.back().right == x0) {
            out.back().right = x1;
        } else {
            out.push_back({x0, x1});
        }
    }
}

} // namespace

bool IntersectRects(const RECT &a, const RECT &b, RECT &out) {
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    return out.left < out.right && out.top < out.bottom;
}

RegionData RectRegion(int left, int top, int right, int bottom) {
    RegionData region;
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
    if (left < right && top < bottom) {
        region.rects.push_back({left, top, right, bottom});
    }
    return region;
}

RegionData CombineRegions(const RegionData &a, const RegionData &b, int op) {
    if (op == RGN_COPY) {
        return a;
    }
    std::vector<LONG> ys;
    ys.reserve((a.rects.size() + b.rects.size()) * 2);
    for (const RECT &r : a.rects) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    for (const RECT &r : b.rects) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    RegionData result;
    std::vector<Span> spansA;
    std::vector<Span> spansB;
    std::vector<Span> spans;
    std::vector<Span> previous;
    std::size_t previousStart = 0; // index in result of the previous band's first rectangle
    LONG previousBottom = 0;
    bool havePrevious = false;
    std::size_t indexA = 0;
    std::size_t indexB = 0;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        LONG top = ys[i];
        LONG bottom = ys[i + 1];
        BandSpans(a, indexA, top, spansA);
        BandSpans(b, indexB, top, spansB);
        CombineSpans(spansA, spansB, op, spans);
        if (spans.empty()) {
            havePrevious = false;
            continue;
        }
        bool same = havePrevious && previousBottom == top && previous.size() == spans.size() &&
                    std::equal(spans.begin(), spans.end(), previous.begin(),
                               [](const Span &x, const Span &y) {
                                   return x.left == y.left && x.right == y.right;
                               });
        if (same) {
            for (std::size_t r = previousStart; r < result.rects.size(); ++r) {
                result.rects[r].bottom = bottom;
            }
        } else {
            previousStart = result.rects.size();
            for (const Span &s : spans) {
                result.rects.push_back({s.left, top, s.right, bottom});
            }
            previous = spans;
        }
        previousBottom = bottom;
        havePrevious = true;
    }
    return result;
}

RegionData IntersectRegionRect(const RegionData &region, const RECT &rect) {
    RegionData result;
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        return result;
    }
    if (region.rects.size() == 1) {
        RECT r;
        if (IntersectRects(region.rects[0], rect, r)) {
            result.rects.push_back(r);
        }
        return result;
    }
    return CombineRegions(region, RectRegion(rect.left, rect.top, rect.right, rect.bottom),
                          RGN_AND);
}

void OffsetRegion(RegionData &region, int dx, int dy) {
    for (RECT &r : region.rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

RECT RegionBox(const RegionData &region) {
    if (region.rects.empty()) {
        return RECT{0, 0, 0, 0};
    }
    RECT box = region.rects.front();
    for (const RECT &r : region.rects) {
        box.left = std::min(box.left, r.left);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

int RegionType(const RegionData &region) {
    if (region.rects.empty()) {
        return NULLREGION;
    }
    return region.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool RegionContains(const RegionData &region, int x, int y) {
    for (const RECT &r : region.rects) {
        if (r.top > y) {
            break;
        }
        if (y < r.bottom && x >= r.left && x < r.right) {
            return true;
        }
    }
    return false;
}

bool RegionsEqual(const RegionData &a, const RegionData &b) {
    return a.rects.size() == b.rects.size() &&
           std::equal(a.rects.begin(), a.rects.end(), b.rects.begin(),
                      [](const RECT &x, const RECT &y) {
                          return x.left == y.left && x.top == y.top && x.right == y.right &&
                                 x.bottom == y.bottom;
                      });
}

} // namespace platform
