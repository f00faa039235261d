// Wide dashed lines: each segment is cut into dash pieces along its length by the GC's dash
// list; each piece is a quadrilateral filled with the wide-line pieces. Even dashes take the
// foreground; odd dashes are skipped (on-off) or take the background (double dash). The dash
// position runs on from one segment to the next.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/clip_box.h"
#include "drawing/wide_line.h"
#include "drawing/wide_piece.h"
#include "drawing/zero_line.h"

namespace {

// Vertex and slope indexes of a dash piece.
constexpr int V_TOP = 0;
constexpr int V_RIGHT = 1;
constexpr int V_BOTTOM = 2;
constexpr int V_LEFT = 3;

void NextDash(int *index, int count) {
    if (++*index >= count) {
        *index = 0;
    }
}

void FillPiece(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel, LineSpanGroups *groups,
               const WideVertex *vertices, const WideSlope *slopes, int xi, int yi) {
    WideEdge lefts[4];
    WideEdge rights[4];
    int nleft = 0;
    int nright = 0;
    int height = 0;
    const int y =
        BuildWidePolygon(vertices, slopes, 4, xi, yi, lefts, rights, &nleft, &nright, &height);
    FillWideEdges(drawable, gc, pixel, groups, y, height, lefts, rights, nleft, nright);
}

void DrawWideDashSegment(DrawableHeader *drawable, GCRecord *gc, LineSpanGroups *groups,
                         int *dashOffset, int *dashIndex, int x1, int y1, int x2, int y2,
                         bool projectLeft, bool projectRight, SegmentFace *leftFace,
                         SegmentFace *rightFace) {
    const int lw = gc->lineWidth;
    const std::uint8_t *dash = gc->dash;
    const int dashCount = gc->numInDashList;
    int index = *dashIndex;
    int dashRemain = dash[index] - *dashOffset;
    const std::uint32_t fgPixel = gc->fgPixel;
    std::uint32_t bgPixel = gc->bgPixel;
    if (gc->fillStyle == FillOpaqueStippled || gc->fillStyle == FillTiled) {
        bgPixel = fgPixel;
    }
    const bool onOff = gc->lineStyle == LineOnOffDash;
    const double l = lw / 2.0;
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    double L;
    double rdx;
    double rdy;
    if (dx == 0) {
        L = dy < 0 ? -dy : dy;
        rdx = 0;
        rdy = dy < 0 ? -l : l;
    } else if (dy == 0) {
        L = dx < 0 ? -dx : dx;
        rdx = dx < 0 ? -l : l;
        rdy = 0;
    } else {
        L = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        const double r = l / L;
        rdx = r * dx;
        rdy = r * dy;
    }
    const double k = l * L;
    WideSlope slopes[4];
    slopes[V_TOP] = {dx, dy, k};
    slopes[V_RIGHT] = {-dy, dx, 0.0};
    slopes[V_BOTTOM] = {-dx, -dy, k};
    slopes[V_LEFT] = {dy, -dx, 0.0};
    double LRemain = L;
    WideVertex vertices[4];
    vertices[V_RIGHT] = vertices[V_TOP] = {rdy, -rdx};
    vertices[V_BOTTOM] = vertices[V_LEFT] = {-rdy, rdx};
    if (projectLeft) {
        vertices[V_TOP].x -= rdx;
        vertices[V_TOP].y -= rdy;
        vertices[V_LEFT].x -= rdx;
        vertices[V_LEFT].y -= rdy;
        slopes[V_LEFT].k = rdx * dx + rdy * dy;
    }
    double lcenterx = x1;
    double lcentery = y1;
    SegmentFace lcapFace{};
    SegmentFace rcapFace{};
    if (gc->capStyle == CapRound) {
        lcapFace = {0.0, 0.0, dx, dy, x1, y1, 0.0};
        rcapFace = {0.0, 0.0, -dx, -dy, x1, y1, 0.0};
    }
    // Dashes that cannot reach the drawable are jumped over without being drawn; the dashes
    // that are drawn do not move (see `passed` below). A dash lies within
    // l of the centre line, and along it between its start and end, or l beyond them when
    // each on-off dash has its own projecting or round caps (two pixels more for rounding).
    double boxAlongMin = 0.0;
    double boxAlongMax = 0.0;
    bool segmentShows = true;
    if (L > 0) {
        const double ux = dx / L;
        const double uy = dy / L;
        const double margin = l + 2;
        const bool dashCaps = onOff && (gc->capStyle == CapProjecting || gc->capStyle == CapRound);
        const double alongMargin = dashCaps ? margin : 2.0;
        double acrossMin = 0.0;
        double acrossMax = 0.0;
        const SpanClipBox box = DrawablePointBox(drawable, gc);
        const double xs[2] = {box.x1 - 1.0 - x1, box.x2 + 1.0 - x1};
        const double ys[2] = {box.y1 - 1.0 - y1, box.y2 + 1.0 - y1};
        for (int i = 0; i < 4; ++i) {
            const double cx = xs[i & 1];
            const double cy = ys[i >> 1];
            const double along = cx * ux + cy * uy;
            const double across = cy * ux - cx * uy;
            boxAlongMin = i == 0 ? along : std::min(boxAlongMin, along);
            boxAlongMax = i == 0 ? along : std::max(boxAlongMax, along);
            acrossMin = i == 0 ? across : std::min(acrossMin, across);
            acrossMax = i == 0 ? across : std::max(acrossMax, across);
        }
        boxAlongMin -= alongMargin;
        boxAlongMax += alongMargin;
        segmentShows = acrossMax >= -margin && acrossMin <= margin;
    }
    auto dashShows = [&](double start, double length) {
        return segmentShows && start + length >= boxAlongMin && start <= boxAlongMax;
    };
    bool first = true;
    auto moveTopLeftBack = [&]() {
        vertices[V_TOP].x -= rdx;
        vertices[V_TOP].y -= rdy;
        vertices[V_LEFT].x -= rdx;
        vertices[V_LEFT].y -= rdy;
        slopes[V_LEFT].k =
            vertices[V_LEFT].x * slopes[V_LEFT].dy - vertices[V_LEFT].y * slopes[V_LEFT].dx;
    };
    auto moveRightBottomOn = [&]() {
        vertices[V_RIGHT].x += rdx;
        vertices[V_RIGHT].y += rdy;
        vertices[V_BOTTOM].x += rdx;
        vertices[V_BOTTOM].y += rdy;
        slopes[V_RIGHT].k =
            vertices[V_RIGHT].x * slopes[V_RIGHT].dy - vertices[V_RIGHT].y * slopes[V_RIGHT].dx;
    };
    auto placeLeftCap = [&]() {
        if (dx < 0) {
            lcapFace.xa = -vertices[V_LEFT].x;
            lcapFace.ya = -vertices[V_LEFT].y;
            lcapFace.k = slopes[V_LEFT].k;
        } else {
            lcapFace.xa = vertices[V_TOP].x;
            lcapFace.ya = vertices[V_TOP].y;
            lcapFace.k = -slopes[V_LEFT].k;
        }
    };
    // The length of the dashes passed so far: every dash's corners are computed from it, so
    // a dash is placed the same whether the ones before it were drawn or jumped over.
    std::int64_t passed = 0;
    auto alongBy = [&](std::int64_t length, double *ax, double *ay) {
        *ax = static_cast<double>(length) * dx / L;
        *ay = static_cast<double>(length) * dy / L;
    };
    // Passes over the dashes that end before `bound` (and before the segment's end), keeping
    // the dash index and remainder exact: single dashes up to the pattern's start, then whole
    // patterns, then single dashes again.
    auto passDashesBefore = [&](double bound) {
        bound = std::min(bound, L);
        const std::int64_t before = passed;
        auto passOne = [&]() {
            passed += dashRemain;
            NextDash(&index, dashCount);
            dashRemain = dash[index];
        };
        for (int i = 0; i < dashCount && passed + dashRemain < bound && index != 0; ++i) {
            passOne();
        }
        if (index == 0 && dashRemain == dash[0] && passed + dashRemain < bound) {
            std::int64_t pattern = 0;
            for (int i = 0; i < dashCount; ++i) {
                pattern += dash[i];
            }
            if (pattern > 0) {
                // Whole patterns whose last dash ends before the bound.
                auto patterns = static_cast<std::int64_t>((bound - static_cast<double>(passed)) /
                                                          static_cast<double>(pattern));
                while (patterns > 0 && static_cast<double>(passed + patterns * pattern) >= bound) {
                    --patterns;
                }
                passed += std::max<std::int64_t>(patterns, 0) * pattern;
            }
        }
        for (int i = 0; i < dashCount && passed + dashRemain < bound; ++i) {
            passOne();
        }
        if (passed == before) {
            return;
        }
        first = false;
        LRemain = L - static_cast<double>(passed);
        double ax;
        double ay;
        alongBy(passed, &ax, &ay);
        vertices[V_TOP] = {rdy + ax, -rdx + ay};
        vertices[V_LEFT] = {-rdy + ax, rdx + ay};
        slopes[V_LEFT].k = -(vertices[V_TOP].x * dx + vertices[V_TOP].y * dy);
        lcenterx = x1 + ax;
        lcentery = y1 + ay;
    };
    while (LRemain > dashRemain) {
        const double start = L - LRemain;
        if (!segmentShows || start > boxAlongMax) {
            passDashesBefore(L); // nothing more shows
            if (!(LRemain > dashRemain)) {
                break;
            }
        } else if (start + dashRemain < boxAlongMin) {
            passDashesBefore(boxAlongMin);
            if (!(LRemain > dashRemain)) {
                break;
            }
        }
        double ax;
        double ay;
        alongBy(passed + dashRemain, &ax, &ay);
        const double rcenterx = x1 + ax;
        const double rcentery = y1 + ay;
        vertices[V_RIGHT] = {rdy + ax, -rdx + ay};
        vertices[V_BOTTOM] = {-rdy + ax, rdx + ay};
        slopes[V_RIGHT].k = vertices[V_RIGHT].x * dx + vertices[V_RIGHT].y * dy;
        if ((!onOff || (index & 1) == 0) && dashShows(L - LRemain, dashRemain)) {
            WideVertex savedRight{};
            WideVertex savedBottom{};
            double savedK = 0.0;
            const bool ownEnds = onOff && gc->capStyle == CapProjecting;
            if (ownEnds) {
                savedRight = vertices[V_RIGHT];
                savedBottom = vertices[V_BOTTOM];
                savedK = slopes[V_RIGHT].k;
                if (!first) {
                    moveTopLeftBack();
                }
                moveRightBottomOn();
            }
            FillPiece(drawable, gc, (index & 1) != 0 ? bgPixel : fgPixel, groups, vertices, slopes,
                      x1, y1);
            if (ownEnds) {
                vertices[V_RIGHT] = savedRight;
                vertices[V_BOTTOM] = savedBottom;
                slopes[V_RIGHT].k = savedK;
            }
            if (onOff && gc->capStyle == CapRound) {
                const std::uint32_t pixel = fgPixel;
                if (!first) {
                    placeLeftCap();
                    DrawLineArc(drawable, gc, pixel, groups, &lcapFace, nullptr, lcenterx, lcentery,
                                false);
                }
                if (dx < 0) {
                    rcapFace.xa = vertices[V_BOTTOM].x;
                    rcapFace.ya = vertices[V_BOTTOM].y;
                    rcapFace.k = slopes[V_RIGHT].k;
                } else {
                    rcapFace.xa = -vertices[V_RIGHT].x;
                    rcapFace.ya = -vertices[V_RIGHT].y;
                    rcapFace.k = -slopes[V_RIGHT].k;
                }
                DrawLineArc(drawable, gc, pixel, groups, nullptr, &rcapFace, rcenterx, rcentery,
                            false);
            }
        }
        passed += dashRemain;
        LRemain = L - static_cast<double>(passed);
        NextDash(&index, dashCount);
        dashRemain = dash[index];
        lcenterx = rcenterx;
        lcentery = rcentery;
        vertices[V_TOP] = vertices[V_RIGHT];
        vertices[V_LEFT] = vertices[V_BOTTOM];
        slopes[V_LEFT].k = -slopes[V_RIGHT].k;
        first = false;
    }
    if (!onOff || (index & 1) == 0) {
        vertices[V_TOP].x -= dx;
        vertices[V_TOP].y -= dy;
        vertices[V_LEFT].x -= dx;
        vertices[V_LEFT].y -= dy;
        vertices[V_RIGHT] = {rdy, -rdx};
        vertices[V_BOTTOM] = {-rdy, rdx};
        if (projectRight) {
            moveRightBottomOn();
        } else {
            slopes[V_RIGHT].k = 0.0;
        }
        if (!first && onOff && gc->capStyle == CapProjecting) {
            moveTopLeftBack();
        } else {
            slopes[V_LEFT].k += static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
        }
        FillPiece(drawable, gc, (index & 1) != 0 ? gc->bgPixel : gc->fgPixel, groups, vertices,
                  slopes, x2, y2);
        if (!first && onOff && gc->capStyle == CapRound) {
            lcapFace.x = x2;
            lcapFace.y = y2;
            placeLeftCap();
            DrawLineArc(drawable, gc, fgPixel, groups, &lcapFace, nullptr, lcenterx, lcentery,
                        false);
        }
    }
    dashRemain = static_cast<int>(dashRemain - LRemain);
    if (dashRemain == 0) {
        NextDash(&index, dashCount);
        dashRemain = dash[index];
    }
    *leftFace = {rdy, -rdx, dx, dy, x1, y1, k};
    *rightFace = {-rdy, rdx, -dx, -dy, x2, y2, k};
    *dashIndex = index;
    *dashOffset = dash[index] - dashRemain;
}

} // namespace

void miWideDashedLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count,
                       xPoint *points) {
    if (gc->lineWidth == 0) {
        ZeroWidthDashedLines(drawable, gc, mode, count, points);
        return;
    }
    if (gc->lineStyle == LineDoubleDash &&
        (gc->fillStyle == FillOpaqueStippled || gc->fillStyle == FillTiled)) {
        miWideLines(drawable, gc, mode, count, points);
        return;
    }
    if (count <= 0 || gc->numInDashList == 0 || gc->dash == nullptr) {
        return;
    }
    const bool doubleDash = gc->lineStyle == LineDoubleDash;
    LineSpanGroups groupsStore;
    LineSpanGroups *groups = StartLineSpanGroups(&groupsStore, gc, count);
    const int lw = gc->lineWidth;
    const bool selfJoin = EndsWhereItStarts(mode, count, points);
    bool projectLeft = gc->capStyle == CapProjecting && !selfJoin;
    bool projectRight = false;
    int dashIndex = 0;
    int dashOffset = 0;
    StepDash(gc->dashOffset, &dashIndex, gc->dash, gc->numInDashList, &dashOffset);
    bool first = true;
    bool endIsFg = false;
    bool prevIsFg = false;
    bool firstIsFg = false;
    SegmentFace leftFace{};
    SegmentFace rightFace{};
    SegmentFace prevRightFace{};
    SegmentFace firstFace{};
    PolylineWalk walk(mode, count, points);
    while (walk.Next()) {
        if (walk.AtLastPoint() && gc->capStyle == CapProjecting && (!selfJoin || !firstIsFg)) {
            projectRight = true;
        }
        const int prevDashIndex = dashIndex;
        DrawWideDashSegment(drawable, gc, groups, &dashOffset, &dashIndex, walk.x1, walk.y1,
                            walk.x2, walk.y2, projectLeft, projectRight, &leftFace, &rightFace);
        const bool startIsFg = (prevDashIndex & 1) == 0;
        endIsFg = ((dashIndex & 1) != 0) != (dashOffset != 0);
        if (doubleDash || startIsFg) {
            const std::uint32_t pixel = startIsFg ? gc->fgPixel : gc->bgPixel;
            if (first || (!doubleDash && !prevIsFg)) {
                if (first && selfJoin) {
                    firstFace = leftFace;
                    firstIsFg = startIsFg;
                } else if (gc->capStyle == CapRound) {
                    DrawLineArc(drawable, gc, pixel, groups, &leftFace, nullptr, 0.0, 0.0, true);
                }
            } else {
                DrawLineJoin(drawable, gc, pixel, groups, leftFace, prevRightFace);
            }
        }
        prevRightFace = rightFace;
        prevIsFg = endIsFg;
        first = false;
        projectLeft = false;
    }
    if (!first) {
        if (doubleDash || endIsFg) {
            const std::uint32_t pixel = endIsFg ? gc->fgPixel : gc->bgPixel;
            if (selfJoin && (doubleDash || firstIsFg)) {
                DrawLineJoin(drawable, gc, pixel, groups, firstFace, prevRightFace);
            } else if (gc->capStyle == CapRound) {
                DrawLineArc(drawable, gc, pixel, groups, nullptr, &prevRightFace, 0.0, 0.0, true);
            }
        } else if (selfJoin && firstIsFg) {
            const std::uint32_t pixel = gc->fgPixel;
            if (gc->capStyle == CapProjecting) {
                DrawProjectingCap(drawable, gc, pixel, groups, &firstFace, true, firstFace.x,
                                  firstFace.y, true);
            } else if (gc->capStyle == CapRound) {
                DrawLineArc(drawable, gc, pixel, groups, &firstFace, nullptr, firstFace.x,
                            firstFace.y, true);
            }
        }
    } else if (doubleDash || (dashIndex & 1) == 0) {
        const std::uint32_t pixel = (dashIndex & 1) != 0 ? gc->bgPixel : gc->fgPixel;
        if (gc->capStyle == CapRound) {
            DrawLineArc(drawable, gc, pixel, groups, nullptr, nullptr, walk.x2, walk.y2, false);
        } else if (gc->capStyle == CapProjecting) {
            FillWideRectangle(drawable, gc, pixel, groups, walk.x2 - (lw >> 1), walk.y2 - (lw >> 1),
                              lw, lw);
        }
    }
    FlushLineSpanGroups(drawable, gc, groups, doubleDash);
}
