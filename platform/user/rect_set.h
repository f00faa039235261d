// A set of pixels as non-overlapping rectangles: USER's own regions (update regions, visible
// parts of windows). GDI keeps its regions apart; these never cross the API.
#pragma once

#include <vector>

#include <windows.h>

namespace platform {

class RectSet {
  public:
    RectSet() = default;
    explicit RectSet(const RECT &rect);

    [[nodiscard]] bool Empty() const;
    // The smallest rectangle holding every pixel; all zero when empty.
    [[nodiscard]] RECT Bounds() const;
    [[nodiscard]] const std::vector<RECT> &Rects() const;
    // The number of pixels (for tests and comparisons).
    [[nodiscard]] long long Area() const;

    void Clear();
    void Add(const RECT &rect);
    void Add(const RectSet &other);
    // Adds pixels the caller knows are not in the set yet (no cutting needed).
    void AddDisjoint(const RECT &rect);
    void AddDisjoint(const RectSet &other);
    void Subtract(const RECT &rect);
    void Subtract(const RectSet &other);
    // Subtract(area) in one pass over the set, cutting the same rectangles into the same
    // pieces; what the set had in area is added to taken (when given), each rectangle's
    // overlap with each of area's in turn.
    void Subtract(const RectSet &area, RectSet *taken);
    void Intersect(const RECT &rect);
    void Intersect(const RectSet &other);
    void Offset(int dx, int dy);
    [[nodiscard]] bool Contains(POINT pt) const;
    [[nodiscard]] bool Equals(const RectSet &other) const;
    // Rewrites the set in as few rectangles as horizontal bands allow (same pixels): cuts
    // made one after another leave many small pieces of what is one area.
    void Coalesce();

  private:
    std::vector<RECT> rects; // disjoint, none empty
};

[[nodiscard]] bool RectEmpty(const RECT &rect);
// The overlap of two rectangles; empty (all zero) when they do not meet.
[[nodiscard]] RECT RectIntersection(const RECT &a, const RECT &b);

} // namespace platform
