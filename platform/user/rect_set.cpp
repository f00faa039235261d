#include "platform/user/rect_set.h"

#include <algorithm>

namespace platform {

bool RectEmpty(const RECT &rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

RECT RectIntersection(const RECT &a, const RECT &b) {
    RECT result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (RectEmpty(result)) {
        return RECT{0, 0, 0, 0};
    }
    return result;
}

RectSet::RectSet(const RECT &rect) {
    Add(rect);
}

bool RectSet::Empty() const {
    return rects.empty();
}

RECT RectSet::Bounds() const {
    if (rects.empty()) {
        return RECT{0, 0, 0, 0};
    }
    RECT bounds = rects.front();
    for (const RECT &r : rects) {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    return bounds;
}

const std::vector<RECT> &RectSet::Rects() const {
    return rects;
}

long long RectSet::Area() const {
    long long area = 0;
    for (const RECT &r : rects) {
        area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    }
    return area;
}

void RectSet::Clear() {
    rects.clear();
}

void RectSet::Add(const RECT &rect) {
    if (RectEmpty(rect)) {
        return;
    }
    Subtract(rect);
    rects.push_back(rect);
}

void RectSet::Add(const RectSet &other) {
    for (const RECT &r : other.rects) {
        Add(r);
    }
}

void RectSet::AddDisjoint(const RECT &rect) {
    if (!RectEmpty(rect)) {
        rects.push_back(rect);
    }
}

void RectSet::AddDisjoint(const RectSet &other) {
    rects.insert(rects.end(), other.rects.begin(), other.rects.end());
}

void RectSet::Coalesce() {
    if (rects.size() < 2) {
        return;
    }
    // Bands between consecutive edges, from the top; in each band the spans of the
    // rectangles crossing it, joined where they touch; a band with the same spans as the one
    // just above (and touching it) makes the rectangles above taller.
    std::vector<LONG> edges;
    edges.reserve(rects.size() * 2);
    for (const RECT &r : rects) {
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<RECT> byTop = rects;
    std::sort(byTop.begin(), byTop.end(),
              [](const RECT &a, const RECT &b) { return a.top < b.top; });
    std::vector<RECT> result;
    std::vector<RECT> active;
    std::vector<std::pair<LONG, LONG>> spans;
    std::vector<std::pair<LONG, LONG>> previousSpans;
    std::size_t previousStart = 0; // where the rectangles of the band above begin in result
    LONG previousBottom = 0;
    std::size_t next = 0;
    for (std::size_t band = 0; band + 1 < edges.size(); ++band) {
        LONG top = edges[band];
        LONG bottom = edges[band + 1];
        std::erase_if(active, [&](const RECT &r) { return r.bottom <= top; });
        while (next < byTop.size() && byTop[next].top <= top) {
            active.push_back(byTop[next++]);
        }
        spans.clear();
        for (const RECT &r : active) {
            spans.emplace_back(r.left, r.right);
        }
        std::sort(spans.begin(), spans.end());
        std::size_t joined = 0;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            if (joined > 0 && spans[joined - 1].second >= spans[i].first) {
                spans[joined - 1].second = std::max(spans[joined - 1].second, spans[i].second);
            } else {
                spans[joined++] = spans[i];
            }
        }
        spans.resize(joined);
        if (spans.empty()) {
            previousSpans.clear();
            continue;
        }
        if (!previousSpans.empty() && previousBottom == top && spans == previousSpans) {
            for (std::size_t i = previousStart; i < result.size(); ++i) {
                result[i].bottom = bottom;
            }
        } else {
            previousStart = result.size();
            for (const auto &[left, right] : spans) {
                result.push_back(RECT{left, top, right, bottom});
            }
            previousSpans = spans;
        }
        previousBottom = bottom;
    }
    rects = std::move(result);
}

namespace {

bool Meet(const RECT &a, const RECT &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// What is left of r outside part (which lies inside r), in up to four pieces: the bands above
// and below, then left and right of part. Every cut takes its pieces in this order, so that
// a one-pass cut gives the same rectangles as cutting one rectangle at a time.
void PushPiecesOutside(std::vector<RECT> &out, const RECT &r, const RECT &part) {
    if (r.top < part.top) {
        out.push_back(RECT{r.left, r.top, r.right, part.top});
    }
    if (part.bottom < r.bottom) {
        out.push_back(RECT{r.left, part.bottom, r.right, r.bottom});
    }
    if (r.left < part.left) {
        out.push_back(RECT{r.left, part.top, part.left, part.bottom});
    }
    if (part.right < r.right) {
        out.push_back(RECT{part.right, part.top, r.right, part.bottom});
    }
}

} // namespace

void RectSet::Subtract(const RECT &cut) {
    if (RectEmpty(cut)) {
        return;
    }
    // Most cuts miss most sets (a window's region against a far window): nothing to rebuild.
    auto first =
        std::find_if(rects.begin(), rects.end(), [&](const RECT &r) { return Meet(r, cut); });
    if (first == rects.end()) {
        return;
    }
    std::vector<RECT> result;
    result.reserve(rects.size() + 4);
    result.assign(rects.begin(), first);
    for (auto it = first; it != rects.end(); ++it) {
        const RECT &r = *it;
        RECT overlap = RectIntersection(r, cut);
        if (RectEmpty(overlap)) {
            result.push_back(r);
            continue;
        }
        PushPiecesOutside(result, r, overlap);
    }
    rects = std::move(result);
}

void RectSet::Subtract(const RectSet &other) {
    for (const RECT &r : other.rects) {
        Subtract(r);
    }
}

void RectSet::Subtract(const RectSet &area, RectSet *taken) {
    RECT bounds = area.Bounds();
    auto meets = [&](const RECT &r) {
        return Meet(r, bounds) && std::any_of(area.rects.begin(), area.rects.end(),
                                              [&](const RECT &a) { return Meet(r, a); });
    };
    // Most sets miss most areas: nothing to rebuild.
    auto first = std::find_if(rects.begin(), rects.end(), meets);
    if (first == rects.end()) {
        return;
    }
    std::vector<RECT> result;
    result.reserve(rects.size() + 4);
    result.assign(rects.begin(), first);
    std::vector<RECT> pieces;
    std::vector<RECT> cut;
    for (auto it = first; it != rects.end(); ++it) {
        const RECT &r = *it;
        if (!Meet(r, bounds)) {
            result.push_back(r);
            continue;
        }
        pieces.assign(1, r);
        for (const RECT &a : area.rects) {
            RECT overlap = RectIntersection(r, a);
            if (RectEmpty(overlap)) {
                continue;
            }
            if (taken != nullptr) {
                taken->rects.push_back(overlap);
            }
            cut.clear();
            for (const RECT &piece : pieces) {
                RECT part = RectIntersection(piece, a);
                if (RectEmpty(part)) {
                    cut.push_back(piece);
                    continue;
                }
                PushPiecesOutside(cut, piece, part);
            }
            pieces.swap(cut);
        }
        result.insert(result.end(), pieces.begin(), pieces.end());
    }
    rects = std::move(result);
}

void RectSet::Intersect(const RECT &clip) {
    std::vector<RECT> result;
    for (const RECT &r : rects) {
        RECT overlap = RectIntersection(r, clip);
        if (!RectEmpty(overlap)) {
            result.push_back(overlap);
        }
    }
    rects = std::move(result);
}

void RectSet::Intersect(const RectSet &other) {
    std::vector<RECT> result;
    for (const RECT &r : rects) {
        for (const RECT &o : other.rects) {
            RECT overlap = RectIntersection(r, o);
            if (!RectEmpty(overlap)) {
                result.push_back(overlap);
            }
        }
    }
    rects = std::move(result);
}

void RectSet::Offset(int dx, int dy) {
    for (RECT &r : rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

bool RectSet::Contains(POINT pt) const {
    return std::any_of(rects.begin(), rects.end(), [&](const RECT &r) {
        return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
    });
}

bool RectSet::Equals(const RectSet &other) const {
    // The rectangles of each set are disjoint: as many pixels, none outside the other, is
    // the same pixels.
    if (Area() != other.Area()) {
        return false;
    }
    RectSet a = *this;
    a.Subtract(other);
    return a.Empty();
}

} // namespace platform
