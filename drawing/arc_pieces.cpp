// Cutting wide and dashed arcs into pieces, caps and joins, and filling the caps and joins.
#include "drawing/arc_pieces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/gc/gc.h"
#include "drawing/subpixel_polygon.h"
#include "os/alloc.h"

namespace {

constexpr int FullCircle = 23040;
constexpr int Grow = 20;

bool IsEqual(double a, double b) {
    return std::fabs(a - b) <= 0.000001;
}

bool SamePoint(const SubpixelPoint &a, const SubpixelPoint &b) {
    return IsEqual(a.x, b.x) && IsEqual(a.y, b.y);
}

struct ArcEnds {
    double x0;
    double y0;
    double x1;
    double y1;
    bool selfJoin;
};

template <typename T> bool GrowArray(T **array, int *size, int count) {
    if (count < *size) {
        return true;
    }
    // At least 20 more, and doubling once large: the dashes of a huge arc number thousands.
    const long more = std::max<long>(Grow, *size);
    if (*size + more > 0x7fffffffL / static_cast<long>(sizeof(T))) {
        return false;
    }
    auto *grown =
        static_cast<T *>(ServerRealloc(*array, (*size + more) * static_cast<long>(sizeof(T))));
    if (grown == nullptr) {
        return false;
    }
    *array = grown;
    *size += static_cast<int>(more);
    return true;
}

ArcRecord *AddArc(ArcPhaseList *list, const xArc &arc) {
    if (!GrowArray(&list->arcs, &list->arcSize, list->arcCount)) {
        return nullptr;
    }
    ArcRecord *record = &list->arcs[list->arcCount++];
    *record = ArcRecord{};
    record->arc = arc;
    return record;
}

// A cap or join whose array cannot grow is left out.
void AddCap(ArcPhaseList *list, int end, int arcIndex) {
    if (!GrowArray(&list->caps, &list->capSize, list->capCount)) {
        return;
    }
    list->caps[list->capCount++] = {arcIndex, end};
}

void AddJoin(ArcPhaseList *list, int end0, int index0, int phase0, int end1, int index1,
             int phase1) {
    if (!GrowArray(&list->joins, &list->joinSize, list->joinCount)) {
        return;
    }
    list->joins[list->joinCount++] = {index0, index1, phase0, phase1, end0, end1};
}

int NormaliseAngle(int a) {
    a %= FullCircle;
    return a < 0 ? a + FullCircle : a;
}

void BuildDashMap(const xArc &arc, double *map) {
    double prevX = 0;
    double prevY = 0;
    for (int i = 0; i <= 90; ++i) {
        const double a = i * 90 * 0.011111111111111112;
        const double x = arc.width / 2.0 * DegreeCos(a);
        const double y = arc.height / 2.0 * DegreeSin(a);
        map[i] = i == 0 ? 0 : map[i - 1] + std::hypot(x - prevX, y - prevY);
        prevX = x;
        prevY = y;
    }
}

struct SubpixelArc {
    double x;
    double y;
    double width;
    double height;
    double angle1;
    double angle2;
};

// Appends the arc's points to the list (have points already there); how many it appended.
int ArcPolygonPoints(const SubpixelArc &arc, int have, SubpixelPoint **list) {
    const double st = -arc.angle1;
    const double et = -arc.angle2;
    double r = std::max(arc.width, arc.height) * 0.5;
    if (!(r > 0)) {
        return 0;
    }
    if (r < 1) {
        r = 1;
    }
    double dt = DegreeAsin(1.0 / r);
    const double steps = std::fabs(et / dt);
    if (!(steps < 1e7)) { // far more points than any line width needs
        return 0;
    }
    int n = static_cast<int>(steps) + 1;
    dt = et / n;
    n += 1;
    const double c = 2 * DegreeCos(dt);
    auto *grown = static_cast<SubpixelPoint *>(ServerRealloc(
        *list, static_cast<long>(have + n) * static_cast<long>(sizeof(SubpixelPoint))));
    if (grown == nullptr) {
        return 0;
    }
    *list = grown;
    const double cx = arc.width * 0.5;
    const double cy = arc.height * 0.5;
    SubpixelPoint p0{cx * DegreeCos(st), cy * DegreeSin(st)};
    SubpixelPoint p1{cx * DegreeCos(st + dt), cy * DegreeSin(st + dt)};
    const SubpixelPoint centre{cx + arc.x, cy + arc.y};
    SubpixelPoint *out = grown + have;
    out[0] = {centre.x + p0.x, centre.y + p0.y};
    out[1] = {centre.x + p1.x, centre.y + p1.y};
    for (int i = 2; i < n; ++i) {
        const SubpixelPoint p2{c * p1.x - p0.x, c * p1.y - p0.y};
        out[i] = {centre.x + p2.x, centre.y + p2.y};
        p0 = p1;
        p1 = p2;
    }
    if (std::fabs(arc.angle2) >= 360.0) {
        out[n - 1] = grown[0];
    } else {
        out[n - 1] = {DegreeCos(st + et) * arc.width * 0.5 + centre.x,
                      DegreeSin(st + et) * arc.height * 0.5 + centre.y};
    }
    return n;
}

SubpixelArc LineWidthCircle(const GCRecord *gc, const SubpixelPoint &centre) {
    const double d = gc->lineWidth == 0 ? 1 : gc->lineWidth;
    return {d * -0.5 + centre.x, d * -0.5 + centre.y, d, d, 0, 0};
}

void RoundCap(DrawableHeader *drawable, GCRecord *gc, const SubpixelPoint &centre,
              const SubpixelPoint &end, const SubpixelPoint &corner, const SubpixelPoint &other,
              int x, int y, double fx, double fy) {
    SubpixelArc circle = LineWidthCircle(gc, centre);
    circle.angle1 = -DegreeAtan2(corner.y - centre.y, corner.x - centre.x);
    if (!SamePoint(centre, end)) {
        circle.angle2 = -(DegreeAtan2(other.y - centre.y, other.x - centre.x) + circle.angle1);
        if (circle.angle2 < 0) {
            circle.angle2 += 360;
        }
    } else {
        circle.angle2 = -180;
    }
    SubpixelPoint *points = nullptr;
    const int n = ArcPolygonPoints(circle, 0, &points);
    if (n != 0) {
        FillPolygonSubpixel(drawable, gc, n, points, -x, -y, fx, fy);
    }
    ServerFree(points);
}

double AngleBetween(const SubpixelPoint &c, const SubpixelPoint &p, const SubpixelPoint &q) {
    double a = DegreeAtan2(-(q.y - c.y), q.x - c.x) - DegreeAtan2(-(p.y - c.y), p.x - c.x);
    if (a <= -180) {
        a += 360;
    } else if (a > 180) {
        a -= 360;
    }
    return a;
}

void MoveFace(ArcFace *face, double dx, double dy) {
    for (SubpixelPoint *p : {&face->clock, &face->center, &face->counterClock}) {
        p->x -= dx;
        p->y -= dy;
    }
}

} // namespace

double PathLengthOfAngle(int angle, const double *map) {
    const double side = map[90];
    double total;
    int q;
    if (angle >= 5760) {
        q = angle / 5760;
        angle %= 5760;
        total = side * q;
    } else if (angle < 0) {
        q = (5759 - angle) / 5760;
        angle += q * 5760;
        total = -(side * q);
    } else {
        total = 0;
        q = 0;
    }
    const bool odd = (q & 1) != 0;
    if (odd) {
        angle = 5760 - angle;
    }
    const int i = angle * 90 / 5760;
    const int rest = angle - i * 5760 / 90;
    double len = map[i];
    if (rest > 0) {
        len += (map[i + 1] - map[i]) * rest * 0.015625;
    }
    return odd ? total + (side - len) : total + len;
}

int AngleFromPathLength(int a0, int a1, const double *map, int *length, bool backwards) {
    if (backwards) {
        a0 = FullCircle - a0;
        a1 = FullCircle - a1;
    }
    if (a1 < a0) {
        a1 += FullCircle;
    }
    const double len0 = PathLengthOfAngle(a0, map);
    double L = len0 + *length;
    const double side = map[90];
    long angle = 0;
    if (side == 0) {
        angle = L >= 0 ? 46080 : -46080;
    } else {
        bool odd = false;
        // Whole quadrants at once: the length is bounded by the int it came from.
        const double quadrants = std::floor(L / side);
        if (std::fabs(quadrants) < 1e6) {
            L -= quadrants * side;
            angle += static_cast<long>(quadrants) * 5760;
            odd = (static_cast<long>(quadrants) & 1) != 0;
        }
        while (L >= side) {
            L -= side;
            angle += 5760;
            odd = !odd;
        }
        while (L < 0) {
            L += side;
            angle -= 5760;
            odd = !odd;
        }
        if (odd) {
            L = side - L;
        }
        int lo = 0;
        int hi = 90;
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (map[mid] < L) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        const double step = map[lo + 1] - map[lo];
        const int e = step > 0 ? static_cast<int>((L - map[lo]) / step * 64 + lo * 5760 / 90)
                               : lo * 5760 / 90;
        angle += odd ? 5760 - e : e;
    }
    if (angle >= a1) {
        const double left = (len0 - PathLengthOfAngle(a1, map)) + *length;
        *length = static_cast<int>(std::clamp(left, -2e9, 2e9));
        angle = a1;
    } else {
        *length = 0;
    }
    if (backwards) {
        angle = FullCircle - angle;
    }
    return static_cast<int>(angle);
}

ArcPhaseList *ComputePolyArcs(const xArc *parcs, int narcs, GCRecord *gc) {
    const bool isDashed = gc->lineStyle != LineSolid;
    const bool isDoubleDash = gc->lineStyle == LineDoubleDash;
    const int phases = isDoubleDash ? 2 : 1;
    auto *ends = static_cast<ArcEnds *>(
        ServerAlloc(static_cast<long>(narcs) * static_cast<long>(sizeof(ArcEnds))));
    auto *lists = static_cast<ArcPhaseList *>(
        ServerAllocZeroed(phases * static_cast<long>(sizeof(ArcPhaseList))));
    if (ends == nullptr || lists == nullptr) {
        ServerFree(ends);
        ServerFree(lists);
        return nullptr;
    }
    for (int i = 0; i < narcs; ++i) {
        const xArc &a = parcs[i];
        const double a0 = a.angle1 * 0.015625;
        const int angle2 = std::clamp<int>(a.angle2, -FullCircle, FullCircle);
        ends[i].selfJoin = angle2 == FullCircle || angle2 == -FullCircle;
        const double a1 = (a.angle1 + angle2) * 0.015625;
        ends[i].x0 = a.x + a.width / 2.0 * (1 + DegreeCos(a0));
        ends[i].y0 = a.y + a.height / 2.0 * (1 - DegreeSin(a0));
        ends[i].x1 = a.x + a.width / 2.0 * (1 + DegreeCos(a1));
        ends[i].y1 = a.y + a.height / 2.0 * (1 - DegreeSin(a1));
    }

    const std::uint8_t *dash = gc->dash;
    const int dashCount = std::max<int>(gc->numInDashList, 1);
    auto dashLength = [&](int index) {
        return dash != nullptr ? std::max<int>(dash[index], 1) : 1;
    };
    int iDash = 0;
    int dashRemaining = dashLength(0);
    int iphase = 0;
    if (isDashed) {
        int offset = gc->dashOffset;
        while (offset > 0) {
            if (offset >= dashRemaining) {
                offset -= dashRemaining;
                iphase = iphase != 0 ? 0 : 1;
                iDash = (iDash + 1) % dashCount;
                dashRemaining = dashLength(iDash);
            } else {
                dashRemaining -= offset;
                offset = 0;
            }
        }
    }
    const int startDashIndex = iDash;
    const int startDashRemaining = dashRemaining;
    const int startPhase = iphase;
    auto resetDash = [&] {
        iDash = startDashIndex;
        dashRemaining = startDashRemaining;
        iphase = startPhase;
    };
    auto drawn = [&](int phase) { return phase == 0 || isDoubleDash; };

    int i = narcs - 1;
    for (; i >= 0; --i) {
        const int j = i + 1 == narcs ? 0 : i + 1;
        if (ends[i].selfJoin || i == j || std::fabs(ends[i].x1 - ends[j].x0) > 0.000001 ||
            std::fabs(ends[i].y1 - ends[j].y0) > 0.000001) {
            if (drawn(iphase)) {
                AddCap(&lists[iphase], RIGHT_END, 0);
            }
            break;
        }
    }
    int start = i + 1;
    if (start == narcs) {
        start = 0;
    }

    bool failed = false;
    i = start;
    do {
        const int nexti = i + 1 == narcs ? 0 : i + 1;
        const int j = nexti;
        int prevphase = iphase;
        if (isDashed) {
            xArc xarc = parcs[i];
            const bool horizontal =
                xarc.height == 0 && xarc.angle1 % FullCircle == 11520 && xarc.angle2 == 11520;
            const bool vertical =
                xarc.width == 0 && xarc.angle1 % FullCircle == 5760 && xarc.angle2 == 11520;
            const bool curved = !horizontal && !vertical;
            double map[91];
            int startAngle;
            int endAngle;
            bool backwards = false;
            if (curved) {
                BuildDashMap(xarc, map);
                startAngle = NormaliseAngle(xarc.angle1);
                const int spanAngle = std::clamp<int>(xarc.angle2, -FullCircle, FullCircle);
                endAngle = startAngle + spanAngle;
                backwards = spanAngle < 0;
            } else if (horizontal) {
                startAngle = xarc.x;
                endAngle = startAngle + xarc.width;
            } else {
                startAngle = xarc.y;
                endAngle = startAngle + xarc.height;
            }
            int dashAngle = startAngle;
            while (dashAngle != endAngle) {
                const int prevDashAngle = dashAngle;
                if (curved) {
                    dashAngle = AngleFromPathLength(prevDashAngle, endAngle, map, &dashRemaining,
                                                    backwards);
                    // A dash shorter than one unit of angle (or rounding on a huge ellipse)
                    // still advances by one unit, and never moves back.
                    if (backwards ? dashAngle >= prevDashAngle : dashAngle <= prevDashAngle) {
                        dashAngle = backwards ? prevDashAngle - 1 : prevDashAngle + 1;
                    }
                } else {
                    const int thisLength = std::min(dashRemaining, endAngle - dashAngle);
                    if (horizontal) {
                        xarc.x = static_cast<std::int16_t>(prevDashAngle);
                        xarc.width = static_cast<std::uint16_t>(thisLength);
                    } else {
                        xarc.y = static_cast<std::int16_t>(prevDashAngle);
                        xarc.height = static_cast<std::uint16_t>(thisLength);
                    }
                    dashAngle = prevDashAngle + thisLength;
                    dashRemaining -= thisLength;
                }
                if (drawn(iphase)) {
                    if (curved) {
                        xarc.angle1 = static_cast<std::int16_t>(NormaliseAngle(prevDashAngle));
                        int spanAngle = dashAngle - prevDashAngle;
                        if (backwards) {
                            if (spanAngle > 0) {
                                spanAngle -= FullCircle;
                            }
                        } else if (spanAngle < 0) {
                            spanAngle += FullCircle;
                        }
                        xarc.angle2 = static_cast<std::int16_t>(
                            std::clamp(spanAngle, -FullCircle, FullCircle));
                    }
                    ArcPhaseList *list = &lists[iphase];
                    ArcRecord *piece = AddArc(list, xarc);
                    if (piece == nullptr) {
                        failed = true;
                        break;
                    }
                    if (gc->lineStyle == LineOnOffDash) {
                        if (prevDashAngle != startAngle) {
                            AddCap(list, RIGHT_END, list->arcCount - 1);
                        }
                        if (dashAngle != endAngle) {
                            AddCap(list, LEFT_END, list->arcCount - 1);
                        }
                    }
                    piece = &list->arcs[list->arcCount - 1];
                    piece->cap = list->capCount;
                    piece->join = list->joinCount;
                    piece->render = false;
                    piece->selfJoin = dashAngle == endAngle && ends[i].selfJoin;
                }
                prevphase = iphase;
                if (dashRemaining <= 0) {
                    iDash = (iDash + 1) % dashCount;
                    iphase = iphase != 0 ? 0 : 1;
                    dashRemaining = dashLength(iDash);
                }
            }
            if (failed) {
                break;
            }
            if (startAngle == endAngle) {
                prevphase = iphase;
                if (gc->lineStyle == LineOnOffDash && iphase == 1) {
                    prevphase = 0;
                }
                ArcRecord *piece = AddArc(&lists[prevphase], parcs[i]);
                if (piece == nullptr) {
                    failed = true;
                    break;
                }
                piece->join = lists[prevphase].joinCount;
                piece->cap = lists[prevphase].capCount;
                piece->selfJoin = ends[i].selfJoin;
            }
        } else {
            ArcRecord *piece = AddArc(&lists[iphase], parcs[i]);
            if (piece == nullptr) {
                failed = true;
                break;
            }
            piece->join = lists[iphase].joinCount;
            piece->cap = lists[iphase].capCount;
            piece->selfJoin = ends[i].selfJoin;
            prevphase = iphase;
        }

        ArcRecord *thisarc = nullptr;
        int k = -1;
        if (drawn(prevphase) && lists[prevphase].arcCount > 0) {
            k = lists[prevphase].arcCount - 1;
            thisarc = &lists[prevphase].arcs[k];
        }
        int nextk = drawn(iphase) ? lists[iphase].arcCount : 0;
        if (nexti == start) {
            nextk = 0;
            if (isDashed) {
                resetDash();
            }
        }
        const bool arcsJoin = narcs > 1 && i != j && IsEqual(ends[i].x1, ends[j].x0) &&
                              IsEqual(ends[i].y1, ends[j].y0) && !ends[i].selfJoin &&
                              !ends[j].selfJoin;
        if (thisarc != nullptr) {
            thisarc->render = !arcsJoin;
        }
        if (arcsJoin && drawn(prevphase) && drawn(iphase)) {
            int joinphase = iphase;
            if (isDoubleDash) {
                if (nexti == start) {
                    joinphase = startPhase;
                }
                if (joinphase != prevphase) {
                    joinphase = 0;
                }
            }
            if (drawn(joinphase) && k >= 0) {
                AddJoin(&lists[joinphase], LEFT_END, k, prevphase, RIGHT_END, nextk, iphase);
                thisarc = &lists[prevphase].arcs[k];
                thisarc->join = lists[prevphase].joinCount;
            }
        } else {
            if (drawn(prevphase) && thisarc != nullptr && !thisarc->selfJoin) {
                AddCap(&lists[prevphase], LEFT_END, k);
                thisarc->cap = lists[prevphase].capCount;
            }
            if (isDashed && !arcsJoin) {
                resetDash();
            }
            nextk = drawn(iphase) ? lists[iphase].arcCount : 0;
            if (nexti == start) {
                nextk = 0;
                resetDash();
            }
            if (drawn(iphase) && (nexti != start || (arcsJoin && isDashed))) {
                AddCap(&lists[iphase], RIGHT_END, nextk);
            }
        }
        i = nexti;
    } while (i != start);

    ServerFree(ends);
    if (failed) {
        FreePolyArcs(lists, gc);
        return nullptr;
    }
    for (int p = 0; p < phases; ++p) {
        ArcPhaseList &list = lists[p];
        if (list.arcCount > 0) {
            ArcRecord &last = list.arcs[list.arcCount - 1];
            last.render = true;
            last.join = list.joinCount;
            last.cap = list.capCount;
        }
    }
    return lists;
}

void FreePolyArcs(ArcPhaseList *lists, GCRecord *gc) {
    if (lists == nullptr) {
        return;
    }
    const int phases = gc->lineStyle == LineDoubleDash ? 2 : 1;
    for (int p = 0; p < phases; ++p) {
        ServerFree(lists[p].arcs);
        ServerFree(lists[p].caps);
        ServerFree(lists[p].joins);
    }
    ServerFree(lists);
}

void ArcCap(DrawableHeader *drawable, GCRecord *gc, const ArcFace *face, int, int x, int y,
            double halfWidth, double halfHeight) {
    const SubpixelPoint corner = face->clock;
    const SubpixelPoint other = face->counterClock;
    const SubpixelPoint centre = face->center;
    switch (gc->capStyle) {
    case CapProjecting: {
        const SubpixelPoint polygon[5] = {
            other,
            corner,
            {corner.x - (centre.y - corner.y), corner.y + (centre.x - corner.x)},
            {other.x - (other.y - centre.y),   other.y + (other.x - centre.x)  },
            other,
        };
        FillPolygonSubpixel(drawable, gc, 5, polygon, x, y, halfWidth, halfHeight);
        break;
    }
    case CapRound:
        RoundCap(drawable, gc, centre, {centre.x + 100, centre.y}, corner, other, -x, -y, halfWidth,
                 halfHeight);
        break;
    default:
        break;
    }
}

void ArcJoin(DrawableHeader *drawable, GCRecord *gc, const ArcFace *pLeft, const ArcFace *pRight,
             int x0, int y0, double hw0, double hh0, int x1, int y1, double hw1, double hh1) {
    const int X = (x1 + x0) / 2;
    const int Y = (y1 + y0) / 2;
    const double FX = (hw1 + hw0) * 0.5;
    const double FY = (hh1 + hh0) * 0.5;
    ArcFace right = *pRight;
    ArcFace left = *pLeft;
    MoveFace(&right, (FX - hw1) + (X - x1), (FY - hh1) + (Y - y1));
    MoveFace(&left, (FX - hw0) + (X - x0), (FY - hh0) + (Y - y0));
    if (SamePoint(right.clock, left.counterClock)) {
        return;
    }
    const SubpixelPoint centre = right.center;
    SubpixelPoint corner;
    SubpixelPoint other;
    double a = AngleBetween(centre, right.clock, left.counterClock);
    if (a >= 0 && a <= 180) {
        corner = right.clock;
        other = left.counterClock;
    } else {
        a = AngleBetween(centre, left.clock, right.counterClock);
        corner = left.clock;
        other = right.counterClock;
    }
    if (gc->joinStyle == JoinRound) {
        SubpixelArc circle = LineWidthCircle(gc, centre);
        circle.angle1 = -DegreeAtan2(corner.y - centre.y, corner.x - centre.x);
        circle.angle2 = a;
        auto *points = static_cast<SubpixelPoint *>(ServerAlloc(3 * sizeof(SubpixelPoint)));
        if (points == nullptr) {
            return;
        }
        points[0] = other;
        points[1] = centre;
        points[2] = corner;
        const int n = ArcPolygonPoints(circle, 3, &points);
        if (n != 0) {
            FillPolygonSubpixel(drawable, gc, 3 + n, points, X, Y, FX, FY);
        }
        ServerFree(points);
        return;
    }
    const SubpixelPoint e{(other.x + corner.x) * 0.5, (other.y + corner.y) * 0.5};
    const double ec2 = ((corner.y - other.y) * (corner.y - other.y) +
                        (corner.x - other.x) * (corner.x - other.x)) *
                       0.25;
    const double ae = std::sqrt((corner.y - centre.y) * (corner.y - centre.y) +
                                (corner.x - centre.x) * (corner.x - centre.x) - ec2);
    // A degenerate corner (no distance from the joint) has no tip: it is bevelled.
    if (gc->joinStyle == JoinMiter && a < 169.0 && ae > 0) {
        const SubpixelPoint tip{e.x + (ec2 / ae) * ((e.x - centre.x) / ae),
                                e.y + (ec2 / ae) * ((e.y - centre.y) / ae)};
        const SubpixelPoint polygon[5] = {corner, centre, other, tip, corner};
        FillPolygonSubpixel(drawable, gc, 5, polygon, X, Y, FX, FY);
        return;
    }
    const SubpixelPoint polygon[4] = {corner, centre, other, corner};
    FillPolygonSubpixel(drawable, gc, 4, polygon, X, Y, FX, FY);
}
