// Zero-width arcs: midpoint stepping with quadrant masks, the symmetric full-circle path, and
// dashed outlines.
#include "drawing/zero_arc.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/wide_arc.h"
#include "drawing/zero_line.h"
#include "os/alloc.h"

namespace {

constexpr int FullCircle = 23040;
constexpr double RadiansPerUnit = 0.000272707695624114; // pi / 11520
constexpr OctantEndPoint OutOfRange{65536, 65536, 0};

// The cosine or sine of an angle in 64ths of a degree, exact at the four quarter turns so that
// their points fall on the axes.
double ArcTrig(int angle, bool sine) {
    static constexpr double AtQuarter[4] = {1, 0, -1, 0};
    if (angle >= 0 && angle < FullCircle && angle % 5760 == 0) {
        return AtQuarter[(angle / 5760 + (sine ? 3 : 0)) % 4];
    }
    const double radians = angle * RadiansPerUnit;
    return sine ? std::sin(radians) : std::cos(radians);
}

double ArcCos(int angle) {
    return ArcTrig(angle, false);
}

double ArcSin(int angle) {
    return ArcTrig(angle, true);
}

int Normalise(int v) {
    if (v < 0) {
        v = FullCircle - ((-v) % FullCircle);
    }
    if (v >= FullCircle) {
        v %= FullCircle;
    }
    return v;
}

bool SamePoint(const OctantEndPoint &a, const OctantEndPoint &b) {
    return a.x == b.x && a.y == b.y;
}

OctantEndPoint EndPointOf(int angle, const xArc *arc, int halfHeight) {
    const int s = angle / 2880;
    OctantEndPoint p{};
    if (arc->height == 0 || (((s + 1) & 2) != 0 && arc->width != 0)) {
        p.x = std::abs(static_cast<int>(ArcCos(angle) * ((arc->width + 1) / 2.0)));
        p.y = -1;
    } else {
        p.y = halfHeight - std::abs(static_cast<int>(ArcSin(angle) * (arc->height / 2.0)));
        p.x = 65536;
    }
    return p;
}

bool NearOctantBoundary(int angle) {
    const int r = (angle + 2880) % 2880;
    return r < 64 || r > 2816;
}

void OctantChange(ZeroArcState *s) {
    if (s->a >= 0) {
        return;
    }
    if (s->y == s->halfHeight) {
        s->d = -1;
        s->a = 0;
        s->b = 0;
        s->k1 = 0;
        return;
    }
    const std::int64_t t = 2 * s->k1 - s->k3;
    s->k1 = t - s->k1;
    s->k3 = -s->k3;
    s->b = s->b + s->a - (s->k1 >> 1);
    s->d = s->b + ((-s->a) >> 1) - s->d + (s->k3 >> 3);
    s->a = t >= 0 ? (t >> 1) - s->a : -((-t) >> 1) - s->a;
    s->dx = 0;
    s->dy = 1;
}

void Step(ZeroArcState *s) {
    s->b -= s->k1;
    if (s->d < 0) {
        s->x += s->dx;
        s->y += s->dy;
        s->a += s->k1;
        s->d += s->b;
    } else {
        ++s->x;
        ++s->y;
        s->a += s->k3;
        s->d -= s->a;
    }
}

// Skipping what the box cannot show. Within one octant the stepper's decision terms are
// closed forms of how many plain and diagonal steps it has taken, and x and y only grow, so
// each mirrored point crosses the box at most once: stretches in which no mirror can show,
// and no start, end or octant change falls, are jumped over instead of stepped through.

// A point of the outline as a mirror of the stepper's (x, y): (cx + sx * u, cy + sy * v) with
// (u, v) = (x, y), or (y, x) when swapped.
struct MirrorForm {
    std::int64_t cx;
    int sx;
    std::int64_t cy;
    int sy;
    bool swapped;
};

struct Mirrors {
    MirrorForm forms[8];
    int count;
};

// The stepper after n more steps in its current octant, `diagonal` of them moving both ways.
ZeroArcState Advanced(const ZeroArcState &s, std::int64_t n, std::int64_t diagonal) {
    using Wide = __int128;
    const std::int64_t plain = n - diagonal;
    ZeroArcState t = s;
    t.x = s.x + plain * s.dx + diagonal;
    t.y = s.y + plain * s.dy + diagonal;
    t.b = static_cast<std::int64_t>(s.b - Wide(n) * s.k1);
    t.a = static_cast<std::int64_t>(s.a + Wide(plain) * s.k1 + Wide(diagonal) * s.k3);
    const Wide d = Wide(s.d) + Wide(plain) * s.b - Wide(s.k1) * (Wide(plain) * (plain + 1) / 2) -
                   Wide(diagonal) * (Wide(s.a) + Wide(plain) * s.k1) -
                   Wide(s.k3) * (Wide(diagonal) * (diagonal + 1) / 2);
    t.d = static_cast<std::int64_t>(d);
    return t;
}

// The decision term after m steps of which q diagonal.
std::int64_t DecisionAfter(const ZeroArcState &s, std::int64_t m, std::int64_t q) {
    return Advanced(s, m, q).d;
}

// How many of the next n steps are diagonal. A negative decision takes a plain step, which
// raises it by b > 0; a diagonal one lowers it by a > 0; so the stepper keeps one step behind
// the last count of diagonal steps that leaves the decision non-negative, and that count is
// found by bisection where the decision falls with each diagonal step taken instead of a plain
// one. Holds while a and b stay clear of zero (JumpableState).
std::int64_t DiagonalSteps(const ZeroArcState &s, std::int64_t n) {
    if (n <= 0) {
        return 0;
    }
    const std::int64_t m = n - 1;
    // Taking the (q+1)th step diagonally instead of plainly changes the decision by
    // (q + 1)(k1 - k3) - (a + b): falling while that is negative.
    std::int64_t high = m;
    const std::int64_t slope = s.k1 - s.k3;
    if (slope > 0) {
        high = std::min(high, (s.a + s.b + slope - 1) / slope - 1);
    }
    if (high < 0 || DecisionAfter(s, m, 0) < 0) {
        return 0;
    }
    std::int64_t low = 0; // decision non-negative at low
    while (low < high) {
        const std::int64_t mid = low + (high - low + 1) / 2;
        if (DecisionAfter(s, m, mid) >= 0) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low + 1;
}

// The quadrant-q mirror of the current point, unwrapped.
void MirrorWide(const ZeroArcState &s, int q, std::int64_t *x, std::int64_t *y) {
    *x = (q == 1 || q == 2) ? s.originXOdd - s.x : s.originX + s.x;
    *y = q <= 1 ? s.originY + s.y : s.originYBottom - s.y;
}

// A bounded point list.
struct PointList {
    xPoint *points;
    int count;
    int capacity;
    void Add(xPoint p) {
        if (count < capacity) {
            points[count++] = p;
        }
    }
    void Add(int x, int y) { Add({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}); }
};

bool InBox(const SpanClipBox &box, std::int64_t x, std::int64_t y) {
    return x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2;
}

// The point list of a solid arc: points outside the box (null: none) are counted but not
// kept, and the last five points made are remembered, kept or not, for the eight-way path's
// check of its final points.
struct BoxedPointList {
    PointList list;
    const SpanClipBox *box;
    long made = 0;
    xPoint recent[5]{};
    bool recentKept[5]{};
    void Add(std::int64_t x, std::int64_t y) {
        const bool keep = box == nullptr || InBox(*box, x, y);
        const xPoint p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        recent[made % 5] = p;
        recentKept[made % 5] = keep && list.count < list.capacity;
        ++made;
        if (keep) {
            list.Add(p);
        }
    }
    xPoint Recent(int back) const { return recent[(made - 1 - back) % 5]; } // back 0 = last
    // Drops the last n points made.
    void DropLast(int n) {
        for (int i = 0; i < n; ++i) {
            if (recentKept[(made - 1 - i) % 5]) {
                --list.count;
            }
        }
        made -= n;
    }
};

// Far enough from zero that neither a nor b changes sign within a step or two of the path.
bool Jumpable(const ZeroArcState &s) {
    const std::int64_t margin = 2 * (std::abs(s.k1) + std::abs(s.k3));
    return s.a > margin && s.b > margin;
}

void MirrorPoint(const MirrorForm &m, const ZeroArcState &s, std::int64_t *x, std::int64_t *y) {
    const std::int64_t u = m.swapped ? s.y : s.x;
    const std::int64_t v = m.swapped ? s.x : s.y;
    *x = m.cx + m.sx * u;
    *y = m.cy + m.sy * v;
}

// Whether the mirror has come as far as the box on both axes (it then shows, or never will).
bool ReachedBox(const MirrorForm &m, const ZeroArcState &s, const SpanClipBox &box) {
    std::int64_t x;
    std::int64_t y;
    MirrorPoint(m, s, &x, &y);
    return (m.sx > 0 ? x >= box.x1 : x < box.x2) && (m.sy > 0 ? y >= box.y1 : y < box.y2);
}

// Whether the stepper, moving from `from` to `to`, has come to the point at which the mask
// changes (x or y equal to the checkpoint's; they grow by at most one a step).
bool ReachedCheckpoint(const OctantEndPoint &c, const ZeroArcState &from, const ZeroArcState &to) {
    return (from.x <= c.x && to.x >= c.x) || (c.y >= 0 && from.y <= c.y && to.y >= c.y);
}

// How many steps from s on show nothing in the box and pass no checkpoint, octant change or
// end: 0 when s itself must be drawn or stepped.
std::int64_t InvisibleSteps(const ZeroArcState &s, const MirrorForm *mirrors, int mirrorCount,
                            const SpanClipBox &box, const OctantEndPoint *const *checkpoints,
                            int checkpointCount) {
    if (!Jumpable(s)) {
        return 0;
    }
    for (int i = 0; i < checkpointCount; ++i) {
        if (ReachedCheckpoint(*checkpoints[i], s, s)) {
            return 0;
        }
    }
    bool coming[8]{};
    for (int i = 0; i < mirrorCount; ++i) {
        std::int64_t x;
        std::int64_t y;
        MirrorPoint(mirrors[i], s, &x, &y);
        if (InBox(box, x, y)) {
            return 0;
        }
        coming[i] = !ReachedBox(mirrors[i], s, box);
    }
    const std::int64_t remaining = (s.halfWidth - s.x) + (s.halfHeight - s.y);
    auto stop = [&](std::int64_t n) {
        const ZeroArcState t = Advanced(s, n, DiagonalSteps(s, n));
        if (!Jumpable(t) || (t.x >= s.halfWidth && t.y >= s.halfHeight)) {
            return true;
        }
        for (int i = 0; i < checkpointCount; ++i) {
            if (ReachedCheckpoint(*checkpoints[i], s, t)) {
                return true;
            }
        }
        for (int i = 0; i < mirrorCount; ++i) {
            if (coming[i] && ReachedBox(mirrors[i], t, box)) {
                return true;
            }
        }
        return false;
    };
    if (remaining < 2 || !stop(remaining)) {
        return 0;
    }
    std::int64_t low = 1; // the answer lies in low .. high
    std::int64_t high = remaining;
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (stop(mid)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

// The stepper jumped n steps on.
void Jump(ZeroArcState *s, std::int64_t n) {
    *s = Advanced(*s, n, DiagonalSteps(*s, n));
}

// The stepping loop is bounded by the perimeter; this keeps a broken state from spinning.
int StepLimit(const xArc *arc) {
    return 2 * (arc->width + arc->height) + 16;
}

// The points of one step in the four quadrants; the quadrant mask switches as the walk reaches
// the start point before them and the end point after them.
template <typename Emit>
void EmitStepQuadrants(ZeroArcState *s, int *mask, Emit &emit) {
    if (s->x == s->start.x || s->y == s->start.y) {
        *mask = s->start.mask;
        s->start = s->altStart;
    }
    for (int q = 0; q < 4; ++q) {
        emit(q);
    }
    if (s->x == s->end.x || s->y == s->end.y) {
        *mask = s->end.mask;
        s->end = s->altEnd;
    }
}

// The points where the walk stops: quadrants 0 and 2, and 1 and 3 as well for an odd height.
template <typename Emit>
void EmitLastPoints(const xArc *arc, const ZeroArcState &s, int *mask, Emit &emit) {
    if (s.x == s.start.x || s.y == s.start.y) {
        *mask = s.start.mask;
    }
    emit(0);
    emit(2);
    if ((arc->height & 1) != 0) {
        emit(1);
        emit(3);
    }
}

// What a walk of the four quadrants does before its first step: the points of an even-width
// arc's middle column (add(q, x, y) in quadrants 1 and 3), and the move to the other end where
// the end lies on an axis.
template <typename Add>
void StartQuadrantWalk(const xArc *arc, ZeroArcState *s, int *mask, Add &&add) {
    if ((arc->width & 1) == 0) {
        if ((*mask & 2) != 0) {
            add(1, s->originXOdd, s->originY);
        }
        if ((*mask & 8) != 0) {
            add(3, s->originXOdd, s->originYBottom);
        }
    }
    if (s->end.x == 0 || s->end.y == 0) {
        *mask = s->end.mask;
        s->end = s->altEnd;
    }
}

// The mirrors that carry the stepper's point into each of the four quadrants.
std::array<MirrorForm, 4> QuadrantMirrors(const ZeroArcState &s) {
    return {
        MirrorForm{s.originX,    1,  s.originY,       1,  false},
        MirrorForm{s.originXOdd, -1, s.originY,       1,  false},
        MirrorForm{s.originXOdd, -1, s.originYBottom, -1, false},
        MirrorForm{s.originX,    1,  s.originYBottom, -1, false}
    };
}

// Steps the arc's four quadrants for a dashed outline: keep(q, x, y, place) is called for every
// point made, place being its position in its quadrant's list; made[q] ends as each list's
// length. Returns the start point's position in the start quadrant's list.
// With a box, stretches in which no point shows and, when `ends` is given, no place it names
// (ends[q]: the places of quadrant q that must be made, ascending, up to endCount[q]) is made,
// are jumped over and only counted.
template <typename Keep>
int StepDashedQuadrants(const xArc *arc, int made[4], const SpanClipBox *box, const int (*ends)[6],
                        const int *endCount, Keep &&keep) {
    ZeroArcState s{};
    SetupZeroArc(arc, &s, false);
    int mask = s.initialMask;
    const int startQuadrant = s.startAngle / 5760;
    int startPosition = 0;
    for (int q = 0; q < 4; ++q) {
        made[q] = 0;
    }
    auto emitAt = [&](int q, std::int64_t x, std::int64_t y) {
        keep(q, x, y, made[q]);
        ++made[q];
    };
    auto emit = [&](int q) {
        if ((mask & (1 << q)) != 0) {
            std::int64_t x;
            std::int64_t y;
            MirrorWide(s, q, &x, &y);
            emitAt(q, x, y);
        }
    };
    StartQuadrantWalk(arc, &s, &mask, emitAt);
    const std::array<MirrorForm, 4> quadrants = QuadrantMirrors(s);
    const OctantEndPoint first{s.firstX, s.firstY, 0};
    int limit = StepLimit(arc);
    while ((s.y < s.halfHeight || s.x < s.halfWidth) && --limit > 0) {
        if (box != nullptr) {
            MirrorForm forms[4];
            int formCount = 0;
            // The steps before the next place that must be made.
            std::int64_t room = INT64_MAX;
            for (int q = 0; q < 4; ++q) {
                if ((mask & (1 << q)) == 0) {
                    continue;
                }
                forms[formCount++] = quadrants[q];
                for (int e = 0; ends != nullptr && e < endCount[q]; ++e) {
                    if (ends[q][e] >= made[q]) {
                        room = std::min<std::int64_t>(room, ends[q][e] - made[q]);
                        break;
                    }
                }
            }
            const OctantEndPoint *marks[3] = {&s.start, &s.end, &first};
            const std::int64_t n = std::min(
                room, InvisibleSteps(s, forms, ends != nullptr ? formCount : 0, *box, marks, 3));
            if (n > 0) {
                for (int q = 0; q < 4; ++q) {
                    if ((mask & (1 << q)) != 0) {
                        made[q] += static_cast<int>(n);
                    }
                }
                Jump(&s, n);
                limit -= static_cast<int>(std::min<std::int64_t>(n - 1, limit));
                continue;
            }
        }
        OctantChange(&s);
        if (s.x == s.firstX || s.y == s.firstY) {
            startPosition = made[startQuadrant];
        }
        EmitStepQuadrants(&s, &mask, emit);
        Step(&s);
    }
    if (s.x == s.firstX || s.y == s.firstY) {
        startPosition = made[startQuadrant];
    }
    EmitLastPoints(arc, s, &mask, emit);
    return startPosition;
}

// The points a dashed arc keeps of one quadrant: those inside the box and those at the ends of
// the runs the outline is read in, with their places in the quadrant's full list (ascending;
// -(place + 1) for an end that lies outside the box).
struct KeptQuadrant {
    xPoint *points;
    int *places;
    int count;
    int capacity;
    static int PlaceOf(int code) { return code >= 0 ? code : -code - 1; }
    // The index of the first kept point at or after the place.
    int LowerBound(int place) const {
        return static_cast<int>(
            std::partition_point(places, places + count,
                                 [place](int code) { return PlaceOf(code) < place; }) -
            places);
    }
    const xPoint *At(int place) const {
        const int i = LowerBound(place);
        return i < count && PlaceOf(places[i]) == place ? &points[i] : nullptr;
    }
};

// One run of a quadrant list read forward (step 1) or backward (step -1): places first,
// first + step, ... (count of them).
struct Run {
    int quadrant;
    int first;
    int count;
    int step;
    int Place(int i) const { return first + i * step; }
};

Run ForwardRun(int q, int from, int to) { // from .. to inclusive
    return to >= from ? Run{q, from, to - from + 1, 1} : Run{q, 0, 0, 1};
}

Run BackwardRun(int q, int from, int to) { // from down to to inclusive
    return from >= to ? Run{q, from, from - to + 1, -1} : Run{q, 0, 0, -1};
}

bool SamePoint(xPoint a, xPoint b) {
    return a.x == b.x && a.y == b.y;
}

// The dash holding a position of the pattern (0 <= position < the pattern's length), from
// the dashes' start positions.
int DashAt(const std::int64_t *starts, int count, std::int64_t position) {
    return static_cast<int>(std::upper_bound(starts, starts + count, position) - starts) - 1;
}

// Lays the arc's points out in arc order and deals those inside the box into the even and odd
// dash lists. Only the points inside the box and the ends of the runs are kept, so the work
// beyond the stepping follows what shows; each point's dash comes from its position along the
// outline, so the dashes are where drawing every point would put them.
bool GenerateDashedZeroArcPoints(const GCRecord *gc, const xArc *arc, ZeroArcDashState *dinfo,
                                 const SpanClipBox &box, xPoint *scratch, int quadrantCapacity,
                                 PointList *even, xPoint *oddTop, int *oddCount, int oddCapacity) {
    ZeroArcState s{};
    SetupZeroArc(arc, &s, false);
    const int startQuadrant = s.startAngle / 5760;
    int made[4];
    const int startPosition = StepDashedQuadrants(arc, made, &box, nullptr, nullptr,
                                                  [](int, std::int64_t, std::int64_t, int) {});
    const int m = made[startQuadrant];
    const int p = std::min(startPosition, m);
    auto isEnd = [&](int q, int place) {
        if (place == 0 || place == made[q] - 1) {
            return true;
        }
        return q == startQuadrant &&
               (place == p - 2 || place == p || place == p + 1 || place == std::min(p, m - 1));
    };
    auto *places =
        static_cast<int *>(ServerAlloc(4L * quadrantCapacity * static_cast<long>(sizeof(int))));
    if (places == nullptr) {
        return false;
    }
    KeptQuadrant kept[4];
    for (int q = 0; q < 4; ++q) {
        kept[q] = {scratch + q * quadrantCapacity, places + q * quadrantCapacity, 0,
                   quadrantCapacity};
    }
    int again[4];
    int ends[4][6];
    int endCount[4];
    for (int q = 0; q < 4; ++q) {
        int all[6] = {0, made[q] - 1, 0, 0, 0, 0};
        int n = 2;
        if (q == startQuadrant) {
            for (const int place : {p - 2, p, p + 1, std::min(p, m - 1)}) {
                all[n++] = place;
            }
        }
        // Ascending, without repeats (at most six places).
        endCount[q] = 0;
        for (int taken = 0; taken < n; ++taken) {
            int smallest = INT_MAX;
            for (int e = 0; e < n; ++e) {
                const bool above = endCount[q] == 0 || all[e] > ends[q][endCount[q] - 1];
                if (above && all[e] < smallest) {
                    smallest = all[e];
                }
            }
            if (smallest == INT_MAX) {
                break;
            }
            ends[q][endCount[q]++] = smallest;
        }
    }
    (void)StepDashedQuadrants(
        arc, again, &box, ends, endCount, [&](int q, std::int64_t x, std::int64_t y, int place) {
            const bool shows = InBox(box, x, y);
            KeptQuadrant &k = kept[q];
            if ((shows || isEnd(q, place)) && k.count < k.capacity) {
                k.points[k.count] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
                k.places[k.count] = shows ? place : -place - 1;
                ++k.count;
            }
        });

    // The outline in arc order: the start quadrant split at the start point, then the three
    // quadrants after it. Odd quadrants were stepped in arc order, even ones against it.
    Run runs[5];
    if ((startQuadrant & 1) != 0) {
        runs[0] = ForwardRun(startQuadrant, p, m - 1);
        runs[4] = ForwardRun(startQuadrant, 0, p - 2);
    } else {
        runs[0] = BackwardRun(startQuadrant, std::min(p, m - 1), 0);
        runs[4] = BackwardRun(startQuadrant, m - 1, p + 1);
    }
    for (int i = 1; i <= 3; ++i) {
        const int q = (startQuadrant + i) & 3;
        runs[i] = (q & 1) != 0 ? ForwardRun(q, 0, made[q] - 1) : BackwardRun(q, made[q] - 1, 0);
    }
    if (arc->angle2 < 0) {
        std::swap(runs[0], runs[4]);
        std::swap(runs[1], runs[3]);
        for (Run &run : runs) {
            if (run.count > 0) {
                run.first += (run.count - 1) * run.step;
                run.step = -run.step;
            }
        }
    }
    int firstRun = -1;
    int lastRun = -1;
    long total = 0;
    for (int i = 0; i < 5; ++i) {
        if (runs[i].count > 0) {
            if (firstRun < 0) {
                firstRun = i;
            }
            lastRun = i;
            total += runs[i].count;
        }
    }
    const xPoint *firstAt =
        firstRun < 0 ? nullptr : kept[runs[firstRun].quadrant].At(runs[firstRun].Place(0));
    const xPoint *finalAt =
        firstRun < 0
            ? nullptr
            : kept[runs[lastRun].quadrant].At(runs[lastRun].Place(runs[lastRun].count - 1));
    if (firstAt == nullptr || finalAt == nullptr) {
        ServerFree(places);
        return true;
    }
    const xPoint firstPoint = *firstAt;
    const xPoint finalPoint = *finalAt;
    bool skipFirst = false;
    if (dinfo->haveLast && SamePoint(dinfo->lastPoint, firstPoint)) {
        skipFirst = true;
    } else {
        dinfo->dashIndex = dinfo->dashIndexStart;
        dinfo->dashOffset = dinfo->dashOffsetStart;
    }
    const bool anglesDiffer = s.startAngle != s.endAngle;
    bool dropFinal = false;
    if (!dinfo->skipStart && anglesDiffer) {
        dinfo->startPoint = firstPoint;
        dinfo->haveStart = true;
    } else if (!dinfo->skipLast && dinfo->haveStart && SamePoint(dinfo->startPoint, finalPoint)) {
        // The final point is not the first one left after the skip.
        dropFinal = total - (skipFirst ? 1 : 0) > 1;
    }
    if (anglesDiffer) {
        dinfo->lastPoint = finalPoint;
        dinfo->haveLast = true;
    }
    const std::uint8_t *dash = gc->dash;
    const int dashCount = gc->numInDashList;
    std::int64_t starts[256];
    std::int64_t pattern = 0;
    for (int i = 0; i < dashCount; ++i) {
        starts[i] = pattern;
        pattern += dash[i];
    }
    if (pattern <= 0) {
        ServerFree(places);
        return true;
    }
    // The pattern position of the first counted point.
    const std::int64_t origin = starts[dinfo->dashIndex] + dinfo->dashOffset;
    const long skipped = skipFirst ? 1 : 0;
    long base = 0; // the outline position of the current run's first point
    for (int i = firstRun; i <= lastRun; ++i) {
        const Run &run = runs[i];
        const KeptQuadrant &k = kept[run.quadrant];
        const int low = std::min(run.Place(0), run.Place(run.count - 1));
        const int high = std::max(run.Place(0), run.Place(run.count - 1));
        const int from = k.LowerBound(low);
        const int to = k.LowerBound(high + 1); // kept points from .. to - 1
        for (int n = 0; n < to - from; ++n) {
            const int index = run.step > 0 ? from + n : to - 1 - n;
            const int code = k.places[index];
            if (code < 0 || run.count == 0) {
                continue; // an end outside the box
            }
            const long along = base + static_cast<long>(code - run.first) * run.step;
            if ((skipFirst && along == 0) || (dropFinal && along == total - 1)) {
                continue;
            }
            const int d = DashAt(starts, dashCount, (origin + along - skipped) % pattern);
            if ((d & 1) == 0) {
                even->Add(k.points[index]);
            } else if (*oddCount < oddCapacity) {
                *(oddTop - *oddCount) = k.points[index];
                ++*oddCount;
            }
        }
        base += run.count;
    }
    const long counted = total - skipped - (dropFinal ? 1 : 0);
    if (counted > 0) {
        const std::int64_t last = (origin + counted - 1) % pattern;
        dinfo->dashIndex = DashAt(starts, dashCount, last);
        dinfo->dashOffset = static_cast<int>(last - starts[dinfo->dashIndex] + 1);
    }
    ServerFree(places);
    return true;
}

void DrawPoints(DrawableHeader *drawable, GCRecord *gc, bool useSpans, int *widths, int n,
                xPoint *points) {
    if (n <= 0) {
        return;
    }
    if (!useSpans) {
        gc->ops->PolyPoint(drawable, gc, CoordModeOrigin, n, points);
        return;
    }
    for (int i = 0; i < n; ++i) {
        widths[i] = 1;
        if (gc->translate != 0) {
            points[i].x = static_cast<std::int16_t>(points[i].x + drawable->x);
            points[i].y = static_cast<std::int16_t>(points[i].y + drawable->y);
        }
    }
    gc->ops->FillSpans(drawable, gc, n, points, widths, false);
}

void SetForeground(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel) {
    ChangeGCVal value{};
    value.val = pixel;
    (void)ChangeGCWithPointers(gc, GCForeground, &value, 0);
    ValidateGC(drawable, gc);
}

bool PointCodeQualifies(const xArc &arc) {
    return arc.width == arc.height || (arc.width <= 800 && arc.height <= 800);
}

} // namespace

int SetupZeroArc(const xArc *arc, ZeroArcState *info, bool fullAllowed) {
    const int width = arc->width;
    const int height = arc->height;
    const int l = width & 1;
    if (width == height) {
        info->alpha = 4;
        info->beta = 4;
        info->k1 = -8;
        info->k3 = -16;
        info->b = 12;
        info->a = (static_cast<std::int64_t>(width) << 2) - 12;
        info->d = 17 - (static_cast<std::int64_t>(width) << 1);
        if (l != 0) {
            info->b -= 4;
            info->a += 4;
            info->d -= 7;
        }
    } else if (width == 0 || height == 0) {
        info->alpha = 0;
        info->beta = 0;
        info->k1 = 0;
        info->k3 = 0;
        info->a = -height;
        info->b = 0;
        info->d = -1;
    } else {
        info->alpha = 4 * static_cast<std::int64_t>(width) * width;
        info->beta = 4 * static_cast<std::int64_t>(height) * height;
        const std::int64_t b0 = l != 0 ? 0 : -info->beta;
        const std::int64_t a0 = info->alpha * height;
        std::int64_t d0 = b0 - (info->alpha >> 2) - (a0 >> 1);
        if (l != 0) {
            d0 -= info->beta >> 2;
        }
        info->k1 = -2 * info->beta;
        info->k3 = -(2 * info->beta + 2 * info->alpha);
        info->b = 2 * info->beta - b0;
        info->a = a0 + b0 - 2 * info->beta;
        info->d = 2 * info->beta - b0 - a0 - d0;
    }
    info->dx = 1;
    info->dy = 0;
    info->originX = arc->x + (width >> 1);
    info->originY = arc->y;
    info->originXOdd = info->originX + l;
    info->originYBottom = arc->y + height;
    info->halfWidth = (width + 1) >> 1;
    info->halfHeight = height >> 1;
    if (width == 0) {
        if (height == 0) {
            info->x = 0;
            info->y = 0;
            info->initialMask = 0;
            info->startAngle = 0;
            info->endAngle = 0;
            info->start = OutOfRange;
            info->end = OutOfRange;
            info->altStart = OutOfRange;
            info->altEnd = OutOfRange;
            return 0;
        }
        info->x = 0;
        info->y = 1;
    } else {
        info->x = 1;
        info->y = 0;
    }
    int angle1 = arc->angle1;
    int angle2 = arc->angle2;
    if (angle1 == 0 && angle2 >= FullCircle) {
        info->startAngle = 0;
        info->endAngle = 0;
    } else {
        angle2 = std::clamp(angle2, -FullCircle, FullCircle);
        if (angle2 < 0) {
            info->startAngle = Normalise(angle1 + angle2);
            info->endAngle = Normalise(angle1);
        } else {
            info->startAngle = Normalise(angle1);
            info->endAngle = Normalise(angle1 + angle2);
        }
    }
    info->altStart = OutOfRange;
    info->altEnd = OutOfRange;
    if (fullAllowed && info->startAngle == info->endAngle && angle2 != 0 && width != 0 &&
        height != 0) {
        info->initialMask = 15;
        info->start = OutOfRange;
        info->end = OutOfRange;
        return 1;
    }
    OctantEndPoint startPoint = EndPointOf(info->startAngle, arc, info->halfHeight);
    OctantEndPoint endPoint = EndPointOf(info->endAngle, arc, info->halfHeight);
    info->firstX = startPoint.x;
    info->firstY = startPoint.y;
    bool overlap = angle2 != 0 && info->endAngle <= info->startAngle;
    int initialMask = 0;
    for (int i = 0; i < 4; ++i) {
        const bool afterStart = (i + 1) * 5760 > info->startAngle;
        const bool beforeEnd = i * 5760 <= info->endAngle;
        if (overlap ? (beforeEnd || afterStart) : (beforeEnd && afterStart)) {
            initialMask |= 1 << i;
        }
    }
    startPoint.mask = initialMask;
    endPoint.mask = initialMask;
    const int s = info->startAngle / 5760;
    const int e = info->endAngle / 5760;
    overlap = overlap && s == e;
    const bool same = SamePoint(startPoint, endPoint);
    if (!(same && overlap)) {
        if ((s & 1) != 0) {
            if (!overlap) {
                initialMask &= ~(1 << s);
            }
            if (startPoint.x > endPoint.x || startPoint.y > endPoint.y) {
                endPoint.mask &= ~(1 << s);
            }
        } else {
            startPoint.mask &= ~(1 << s);
            if ((startPoint.x < endPoint.x || startPoint.y < endPoint.y ||
                 (same && (e & 1) != 0)) &&
                !overlap) {
                endPoint.mask &= ~(1 << s);
            }
        }
        if ((e & 1) != 0) {
            endPoint.mask &= ~(1 << e);
            if ((startPoint.x > endPoint.x || startPoint.y > endPoint.y ||
                 (same && (s & 1) == 0)) &&
                !overlap) {
                startPoint.mask &= ~(1 << e);
            }
        } else {
            if (!overlap) {
                initialMask &= ~(1 << e);
            }
            if (startPoint.x < endPoint.x || startPoint.y < endPoint.y) {
                startPoint.mask &= ~(1 << e);
            }
        }
    }
    if (info->startAngle != 0 && ((startPoint.y < 0) != (endPoint.y < 0)) &&
        NearOctantBoundary(info->startAngle) && NearOctantBoundary(info->endAngle)) {
        if (startPoint.y < 0) {
            const int y = info->halfHeight -
                          std::abs(static_cast<int>(ArcSin(info->startAngle) * height / 2.0));
            if (y == endPoint.y) {
                startPoint.mask = endPoint.mask;
            }
        } else {
            const int y = info->halfHeight -
                          std::abs(static_cast<int>(ArcSin(info->endAngle) * height / 2.0));
            if (y == startPoint.y) {
                endPoint.mask = startPoint.mask;
            }
        }
    }
    if ((s & 1) != 0) {
        info->start = startPoint;
        info->end = OutOfRange;
    } else {
        info->end = startPoint;
        info->start = OutOfRange;
    }
    if ((e & 1) != 0) {
        info->altEnd = endPoint;
        if (info->altEnd.x < info->end.x || info->altEnd.y < info->end.y) {
            std::swap(info->altEnd, info->end);
        }
        info->altStart = OutOfRange;
    } else {
        info->altStart = endPoint;
        if (info->altStart.x < info->start.x || info->altStart.y < info->start.y) {
            std::swap(info->altStart, info->start);
        }
        info->altEnd = OutOfRange;
    }
    if (info->start.x == 0 || info->start.y == 0) {
        initialMask = info->start.mask;
        info->start = info->altStart;
    }
    if (width == 0 && height == 1) {
        initialMask |= info->end.mask;
        initialMask |= initialMask << 1;
        info->end.x = 0;
        info->end.mask = 0;
    }
    info->initialMask = initialMask;
    return 0;
}

int GenerateZeroArcPoints(const xArc *arc, xPoint *points, int capacity, const SpanClipBox *box) {
    ZeroArcState s{};
    const int full = SetupZeroArc(arc, &s, true);
    int mask = s.initialMask;
    BoxedPointList out;
    out.list = {points, 0, capacity};
    out.box = box;
    auto emit = [&](int q) {
        if ((mask & (1 << q)) != 0) {
            std::int64_t x;
            std::int64_t y;
            MirrorWide(s, q, &x, &y);
            out.Add(x, y);
        }
    };
    StartQuadrantWalk(arc, &s, &mask, [&](int, std::int64_t x, std::int64_t y) { out.Add(x, y); });
    const std::array<MirrorForm, 4> quadrants = QuadrantMirrors(s);
    // The mirrors the mask lets through (the mask changes only at checkpoints, where no jump
    // goes past).
    auto maskedQuadrants = [&](MirrorForm *forms) {
        int n = 0;
        for (int q = 0; q < 4; ++q) {
            if ((mask & (1 << q)) != 0) {
                forms[n++] = quadrants[q];
            }
        }
        return n;
    };
    // Steps over what the box cannot show; true when it did.
    auto skip = [&](const MirrorForm *forms, int formCount, const OctantEndPoint *const *marks,
                    int markCount, int *limit) {
        if (box == nullptr) {
            return false;
        }
        const std::int64_t n = InvisibleSteps(s, forms, formCount, *box, marks, markCount);
        if (n <= 0) {
            return false;
        }
        Jump(&s, n);
        *limit -= static_cast<int>(std::min<std::int64_t>(n - 1, *limit));
        return true;
    };
    int limit = StepLimit(arc);
    if (full != 0 && arc->width == arc->height && (arc->width & 1) == 0) {
        // Eight-way symmetry of an even circle.
        const std::int64_t cy = s.originY + s.halfHeight;
        const std::int64_t xp = s.originX + s.halfHeight;
        const std::int64_t xn = s.originX - s.halfHeight;
        const MirrorForm eight[8] = {
            {s.originX, 1,  s.originY,       1,  false},
            {s.originX, -1, s.originY,       1,  false},
            {s.originX, -1, s.originYBottom, -1, false},
            {s.originX, 1,  s.originYBottom, -1, false},
            {xp,        -1, cy,              -1, true },
            {xn,        1,  cy,              -1, true },
            {xn,        1,  cy,              1,  true },
            {xp,        -1, cy,              1,  true },
        };
        while (--limit > 0) {
            if (skip(eight, 8, nullptr, 0, &limit)) {
                continue;
            }
            out.Add(s.originX + s.x, s.originY + s.y);
            out.Add(s.originX - s.x, s.originY + s.y);
            out.Add(s.originX - s.x, s.originYBottom - s.y);
            out.Add(s.originX + s.x, s.originYBottom - s.y);
            if (s.a < 0) {
                break;
            }
            out.Add(xp - s.y, cy - s.x);
            out.Add(xn + s.y, cy - s.x);
            out.Add(xn + s.y, cy + s.x);
            out.Add(xp - s.y, cy + s.x);
            s.b -= s.k1;
            ++s.x;
            if (s.d < 0) {
                s.a += s.k1;
                s.d += s.b;
            } else {
                ++s.y;
                s.a += s.k3;
                s.d -= s.a;
            }
        }
        // The last four points repeat the four before them where the octants meet. (A jump
        // never lands on the last step, so the points before it were made, not skipped.)
        if (s.x > 1 && out.made >= 5 && SamePoint(out.Recent(0), out.Recent(4))) {
            out.DropLast(4);
        }
        s.x = s.halfWidth;
        s.y = s.halfHeight;
    } else if (full != 0) {
        while ((s.y < s.halfHeight || s.x < s.halfWidth) && --limit > 0) {
            if (skip(quadrants.data(), 4, nullptr, 0, &limit)) {
                continue;
            }
            OctantChange(&s);
            for (int q = 0; q < 4; ++q) {
                std::int64_t x;
                std::int64_t y;
                MirrorWide(s, q, &x, &y);
                out.Add(x, y);
            }
            Step(&s);
        }
    } else {
        while ((s.y < s.halfHeight || s.x < s.halfWidth) && --limit > 0) {
            MirrorForm forms[4];
            const OctantEndPoint *marks[2] = {&s.start, &s.end};
            if (skip(forms, maskedQuadrants(forms), marks, 2, &limit)) {
                continue;
            }
            OctantChange(&s);
            EmitStepQuadrants(&s, &mask, emit);
            Step(&s);
        }
    }
    EmitLastPoints(arc, s, &mask, emit);
    return out.list.count;
}

void miZeroWidthArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    long perQuadrant = 0;
    for (int i = 0; i < count; ++i) {
        const xArc &arc = arcs[i];
        if (!PointCodeQualifies(arc)) {
            miWideArcs(drawable, gc, 1, &arcs[i]);
            continue;
        }
        const long big = std::max(arc.width, arc.height);
        const long small = std::min(arc.width, arc.height);
        perQuadrant = std::max(perQuadrant, big + (small >> 1));
    }
    if (perQuadrant == 0) {
        return;
    }
    // One more point per quadrant than the stepping can reach, for the end points.
    perQuadrant += 2;
    long numPts = 4 * perQuadrant;
    const bool dashed = gc->lineStyle != LineSolid;
    const bool useSpans = gc->fillStyle != FillSolid || dashed;
    int *widths = nullptr;
    if (useSpans) {
        widths = static_cast<int *>(ServerAlloc(numPts * static_cast<long>(sizeof(int))));
        if (widths == nullptr) {
            return;
        }
    }
    ZeroArcDashState dinfo{};
    if (dashed) {
        if (gc->numInDashList == 0 || gc->dash == nullptr) {
            ServerFree(widths);
            return;
        }
        numPts *= 2;
        StepDash(gc->dashOffset, &dinfo.dashIndexStart, gc->dash, gc->numInDashList,
                 &dinfo.dashOffsetStart);
    }
    auto *points = static_cast<xPoint *>(ServerAlloc(numPts * static_cast<long>(sizeof(xPoint))));
    if (points == nullptr) {
        ServerFree(widths);
        return;
    }
    const std::uint32_t savedForeground = gc->fgPixel;
    const SpanClipBox box = DrawablePointBox(drawable, gc);
    for (int i = 0; i < count; ++i) {
        xArc *arc = &arcs[i];
        if (!PointCodeQualifies(*arc)) {
            continue;
        }
        if (!dashed) {
            const int n = GenerateZeroArcPoints(arc, points, static_cast<int>(numPts), &box);
            DrawPoints(drawable, gc, useSpans, widths, n, points);
            continue;
        }
        dinfo.skipLast = i + 1 < count;
        const int half = static_cast<int>(numPts / 2);
        PointList even{points, 0, half};
        int oddCount = 0;
        xPoint *oddTop = points + half - 1;
        if (!GenerateDashedZeroArcPoints(gc, arc, &dinfo, box, points + half,
                                         static_cast<int>(perQuadrant), &even, oddTop, &oddCount,
                                         half - 0)) {
            break;
        }
        dinfo.skipStart = true;
        // The even list grows up from the start, the odd list down from the middle: together
        // they never hold more than the outline's points, so they do not meet.
        DrawPoints(drawable, gc, useSpans, widths, even.count, points);
        if (gc->lineStyle == LineDoubleDash && oddCount > 0) {
            const bool switchPixel = gc->fillStyle == FillSolid || gc->fillStyle == FillStippled;
            if (switchPixel) {
                SetForeground(drawable, gc, gc->bgPixel);
            }
            DrawPoints(drawable, gc, useSpans, widths, oddCount, oddTop - oddCount + 1);
            if (switchPixel) {
                SetForeground(drawable, gc, savedForeground);
            }
        }
    }
    ServerFree(points);
    ServerFree(widths);
}
