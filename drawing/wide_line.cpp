// Wide solid lines: segments, miter and bevel joins, projecting caps, the integer edge builder
// and filler shared with the dashed lines, and the PolyLine driver.
#include "drawing/wide_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/wide_piece.h"

namespace {

// The miter limit of the protocol (11 degrees): 1 / sin(11/2 degrees) squared.
constexpr double SquaredSecant = 108.856472512142;

int StepAround(int v, int d, int count) {
    v += d;
    if (v < 0) {
        v += count;
    } else if (v >= count) {
        v -= count;
    }
    return v;
}

// Clips a rectangle to the 16-bit coordinate space; false when nothing is left.
bool ClampRectangle(std::int64_t *x, std::int64_t *y, std::int64_t *width, std::int64_t *height) {
    std::int64_t x2 = std::min<std::int64_t>(*x + *width, 32768);
    std::int64_t y2 = std::min<std::int64_t>(*y + *height, 32768);
    *x = std::max<std::int64_t>(*x, -32768);
    *y = std::max<std::int64_t>(*y, -32768);
    *width = x2 - *x;
    *height = y2 - *y;
    return *width > 0 && *height > 0;
}

// The four edges of a segment's (or a cap's) quadrilateral: two on each side, which two
// depending on the way the segment leans.
struct SegmentQuad {
    // The first scan line of each edge, and the line below the last.
    struct Rows {
        int top;
        int left;
        int right;
        int bottom;
        int final;
    };

    explicit SegmentQuad(int dx) : leansLeft(dx < 0) {
        if (leansLeft) {
            right = &rights[1];
            left = &lefts[0];
            top = &rights[0];
            bottom = &lefts[1];
        } else {
            right = &rights[0];
            left = &lefts[1];
            top = &lefts[0];
            bottom = &rights[1];
        }
    }

    void Fill(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel, LineSpanGroups *groups,
              Rows y) {
        if (leansLeft) {
            left->height = y.bottom - y.left;
            right->height = y.final - y.right;
            top->height = y.right - y.top;
        } else {
            right->height = y.bottom - y.right;
            left->height = y.final - y.left;
            top->height = y.left - y.top;
        }
        bottom->height = y.final - y.bottom;
        FillWideEdges(drawable, gc, pixel, groups, y.top, y.final - y.top, lefts, rights, 2, 2);
    }

    bool leansLeft;
    WideEdge lefts[2];
    WideEdge rights[2];
    WideEdge *right;
    WideEdge *left;
    WideEdge *top;
    WideEdge *bottom;
};

} // namespace

bool IsCarefulRasterOp(unsigned alu) {
    return ((alu >> 2) & 3) == 2 || (alu & 3) == 2;
}

std::int64_t WideCeil(double v) {
    const auto t = static_cast<std::int64_t>(v);
    return (v == static_cast<double>(t) || v < 0) ? t : t + 1;
}

int BuildWideEdge(double x0, double y0, double k, int dx, int dy, int xi, int yi, int left,
                  WideEdge *edge) {
    (void)x0;
    if (dy < 0) {
        dy = -dy;
        dx = -dx;
        k = -k;
    }
    const std::int64_t y = WideCeil(y0);
    const std::int64_t xady = WideCeil(k) + y * dx;
    std::int64_t x;
    if (xady <= 0) {
        x = -((-xady) / dy) - 1;
    } else {
        x = (xady - 1) / dy;
    }
    std::int64_t e = xady - x * dy;
    if (dx >= 0) {
        edge->signX = 1;
        edge->stepX = dx / dy;
        edge->dx = dx % dy;
    } else {
        edge->signX = -1;
        edge->stepX = -((-dx) / dy);
        edge->dx = (-dx) % dy;
        e = dy - e + 1;
    }
    edge->dy = dy;
    edge->x = x + left + xi;
    edge->error = static_cast<int>(e - dy);
    return static_cast<int>(y + yi);
}

int BuildWidePolygon(const WideVertex *vertices, const WideSlope *slopes, int count, int xi, int yi,
                     WideEdge *left, WideEdge *right, int *leftCount, int *rightCount,
                     int *height) {
    int top = 0;
    int bottom = 0;
    double miny = vertices[0].y;
    double maxy = vertices[0].y;
    for (int i = 1; i < count; ++i) {
        const double s = vertices[i].y;
        if (s < miny) {
            miny = s;
            top = i;
        }
        if (s >= maxy) {
            maxy = s;
            bottom = i;
        }
    }
    int direction = 1;
    int slopeOffset = 0;
    const int j = StepAround(top, -1, count);
    if (static_cast<std::int64_t>(slopes[j].dy) * slopes[top].dx >
        static_cast<std::int64_t>(slopes[top].dy) * slopes[j].dx) {
        direction = -1;
        slopeOffset = -1;
    }
    const int bottomy = static_cast<int>(WideCeil(maxy)) + yi;
    int topy = bottomy;
    int lasty = 0;
    int nright = 0;
    int i = top;
    int s = StepAround(top, slopeOffset, count);
    while (i != bottom) {
        if (slopes[s].dy != 0) {
            const int y = BuildWideEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx,
                                        slopes[s].dy, xi, yi, 0, &right[nright]);
            if (nright != 0) {
                right[nright - 1].height = y - lasty;
            } else {
                topy = y;
            }
            ++nright;
            lasty = y;
        }
        i = StepAround(i, direction, count);
        s = StepAround(s, direction, count);
    }
    if (nright != 0) {
        right[nright - 1].height = bottomy - lasty;
    }
    slopeOffset = slopeOffset == 0 ? -1 : 0;
    int nleft = 0;
    i = top;
    s = StepAround(top, slopeOffset, count);
    while (i != bottom) {
        if (slopes[s].dy != 0) {
            const int y = BuildWideEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx,
                                        slopes[s].dy, xi, yi, 1, &left[nleft]);
            if (nleft != 0) {
                left[nleft - 1].height = y - lasty;
            }
            ++nleft;
            lasty = y;
        }
        i = StepAround(i, -direction, count);
        s = StepAround(s, -direction, count);
    }
    if (nleft != 0) {
        left[nleft - 1].height = bottomy - lasty;
    }
    *leftCount = nleft;
    *rightCount = nright;
    *height = bottomy - topy;
    return topy;
}

void FillWideEdges(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                   LineSpanGroups *groups, int y, int overallHeight, WideEdge *left,
                   WideEdge *right, int leftCount, int rightCount) {
    PieceSpans spans;
    if (!AllocPieceSpans(&spans, overallHeight, drawable, gc)) {
        return;
    }
    std::int64_t xorg = 0;
    std::int64_t row = y;
    if (gc->translate != 0) {
        row += drawable->y;
        xorg = drawable->x;
    }
    WideEdge l{};
    WideEdge r{};
    int leftHeight = 0;
    int rightHeight = 0;
    int rowsDone = 0;
    while (rowsDone < overallHeight && (leftCount > 0 || leftHeight > 0) &&
           (rightCount > 0 || rightHeight > 0)) {
        if (leftHeight <= 0 && leftCount > 0) {
            l = *left++;
            --leftCount;
            leftHeight = std::max(l.height, 0);
        }
        if (rightHeight <= 0 && rightCount > 0) {
            r = *right++;
            --rightCount;
            rightHeight = std::max(r.height, 0);
        }
        int h = std::min(leftHeight, rightHeight);
        leftHeight -= h;
        rightHeight -= h;
        // Edges whose heights disagree with the overall height stop at its end.
        h = std::min(h, overallHeight - rowsDone);
        rowsDone += std::max(h, 0);
        // Rows above the clip box are stepped over at once; nothing below it shows.
        if (row >= spans.clip.y2) {
            break;
        }
        if (h > 0 && row < spans.clip.y1) {
            const auto skip = static_cast<int>(std::min<std::int64_t>(h, spans.clip.y1 - row));
            StepEdgeBy(&l, skip);
            StepEdgeBy(&r, skip);
            row += skip;
            h -= skip;
        }
        h = static_cast<int>(std::min<std::int64_t>(h, spans.clip.y2 - row));
        while (--h >= 0) {
            if (r.x >= l.x) {
                AddPieceSpan(&spans, l.x + xorg, row, r.x - l.x + 1);
            }
            ++row;
            StepEdge(&l);
            StepEdge(&r);
        }
    }
    FinishPiece(drawable, gc, pixel, groups, &spans);
}

void FillWideRectangle(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                       LineSpanGroups *groups, std::int64_t x, std::int64_t y, std::int64_t width,
                       std::int64_t height) {
    if (groups == nullptr) {
        if (!ClampRectangle(&x, &y, &width, &height) || width > 65535 || height > 65535) {
            width = std::min<std::int64_t>(width, 65535);
            height = std::min<std::int64_t>(height, 65535);
            if (width <= 0 || height <= 0) {
                return;
            }
        }
        xRectangle rectangle{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                             static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        PixelSwitch guard(drawable, gc, pixel);
        gc->ops->PolyFillRectangle(drawable, gc, 1, &rectangle);
        return;
    }
    if (gc->translate != 0) {
        x += drawable->x;
        y += drawable->y;
    }
    if (!ClampRectangle(&x, &y, &width, &height)) {
        return;
    }
    PieceSpans spans;
    if (!AllocPieceSpans(&spans, static_cast<long>(height), drawable, gc)) {
        return;
    }
    const std::int64_t firstRow = std::max<std::int64_t>(0, spans.clip.y1 - y);
    const std::int64_t endRow = std::min<std::int64_t>(height, spans.clip.y2 - y);
    for (std::int64_t i = firstRow; i < endRow; ++i) {
        AddPieceSpan(&spans, x, y + i, width);
    }
    FinishPiece(drawable, gc, pixel, groups, &spans);
}

void DrawOnePoint(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel, int x, int y) {
    PixelSwitch guard(drawable, gc, pixel);
    if (gc->fillStyle == FillSolid) {
        xPoint point{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        gc->ops->PolyPoint(drawable, gc, CoordModeOrigin, 1, &point);
        return;
    }
    if (gc->translate != 0) {
        x += drawable->x;
        y += drawable->y;
    }
    xPoint point{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    int width = 1;
    gc->ops->FillSpans(drawable, gc, 1, &point, &width, true);
}

void DrawWideSegment(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                     LineSpanGroups *groups, int x1, int y1, int x2, int y2, bool projectLeft,
                     bool projectRight, SegmentFace *leftFace, SegmentFace *rightFace) {
    const int lw = gc->lineWidth;
    const double l = lw / 2.0;
    if (y2 < y1 || (y2 == y1 && x2 < x1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(projectLeft, projectRight);
        std::swap(leftFace, rightFace);
    }
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    leftFace->x = x1;
    leftFace->y = y1;
    leftFace->dx = dx;
    leftFace->dy = dy;
    rightFace->x = x2;
    rightFace->y = y2;
    rightFace->dx = -dx;
    rightFace->dy = -dy;
    if (dy == 0) {
        rightFace->xa = 0;
        rightFace->ya = lw / 2.0;
        rightFace->k = -(static_cast<double>(lw) * dx) / 2.0;
        leftFace->xa = 0;
        leftFace->ya = -lw / 2.0;
        leftFace->k = rightFace->k;
        std::int64_t x = x1;
        if (projectLeft) {
            x -= lw >> 1;
        }
        const std::int64_t y = y1 - (lw >> 1);
        std::int64_t width = x2 - x;
        if (projectRight) {
            width += (lw + 1) >> 1;
        }
        FillWideRectangle(drawable, gc, pixel, groups, x, y, width, lw);
        return;
    }
    if (dx == 0) {
        leftFace->xa = lw / 2.0;
        leftFace->ya = 0;
        leftFace->k = (static_cast<double>(lw) * dy) / 2.0;
        rightFace->xa = -lw / 2.0;
        rightFace->ya = 0;
        rightFace->k = leftFace->k;
        std::int64_t y = y1;
        if (projectLeft) {
            y -= lw >> 1;
        }
        const std::int64_t x = x1 - (lw >> 1);
        std::int64_t height = y2 - y;
        if (projectRight) {
            height += (lw + 1) >> 1;
        }
        FillWideRectangle(drawable, gc, pixel, groups, x, y, lw, height);
        return;
    }
    const double L = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    const double r = l / L;
    double ya = -r * dx;
    double xa = r * dy;
    double k = l * L;
    const double projectXoff = -ya;
    const double projectYoff = xa;
    leftFace->xa = xa;
    leftFace->ya = ya;
    leftFace->k = k;
    rightFace->xa = -xa;
    rightFace->ya = -ya;
    rightFace->k = k;
    SegmentQuad quad(dx);
    int righty;
    if (projectLeft) {
        righty =
            BuildWideEdge(xa - projectXoff, ya - projectYoff, k, dx, dy, x1, y1, 0, quad.right);
    } else {
        righty = BuildWideEdge(xa, ya, k, dx, dy, x1, y1, 0, quad.right);
    }
    ya = -ya;
    xa = -xa;
    k = -k;
    int lefty;
    if (projectLeft) {
        lefty = BuildWideEdge(xa - projectXoff, ya - projectYoff, k, dx, dy, x1, y1, 1, quad.left);
    } else {
        lefty = BuildWideEdge(xa, ya, k, dx, dy, x1, y1, 1, quad.left);
    }
    if (dx > 0) {
        ya = -ya;
        xa = -xa;
    }
    int topy;
    if (projectLeft) {
        const double xap = xa - projectXoff;
        const double yap = ya - projectYoff;
        topy = BuildWideEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x1, y1, dx > 0, quad.top);
    } else {
        topy = BuildWideEdge(xa, ya, 0.0, -dy, dx, x1, y1, dx > 0, quad.top);
    }
    int bottomy;
    double maxy;
    if (projectRight) {
        const double xap = xa + projectXoff;
        const double yap = ya + projectYoff;
        bottomy =
            BuildWideEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x2, y2, dx < 0, quad.bottom);
        maxy = -ya + projectYoff;
    } else {
        bottomy = BuildWideEdge(xa, ya, 0.0, -dy, dx, x2, y2, dx < 0, quad.bottom);
        maxy = -ya;
    }
    const int finaly = static_cast<int>(WideCeil(maxy)) + y2;
    quad.Fill(drawable, gc, pixel, groups, {topy, lefty, righty, bottomy, finaly});
}

void DrawLineJoin(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                  LineSpanGroups *groups, SegmentFace left, SegmentFace right) {
    const int lw = gc->lineWidth;
    unsigned joinStyle = gc->joinStyle;
    double denom = 0.0;
    if (lw == 1 && groups == nullptr) {
        if ((right.dx <= 0) == (left.dx >= 0)) {
            return;
        }
        if (joinStyle != JoinRound) {
            denom =
                -static_cast<double>(left.dx) * right.dy + static_cast<double>(right.dx) * left.dy;
            if (denom == 0.0) {
                return;
            }
        }
        if (joinStyle != JoinMiter) {
            DrawOnePoint(drawable, gc, pixel, left.x, left.y);
            return;
        }
    } else {
        if (joinStyle == JoinRound) {
            DrawLineArc(drawable, gc, pixel, groups, &left, &right, 0.0, 0.0, true);
            return;
        }
        denom = -static_cast<double>(left.dx) * right.dy + static_cast<double>(right.dx) * left.dy;
        if (denom == 0.0) {
            return;
        }
    }
    bool swapSlopes = false;
    if (denom > 0) {
        left.xa = -left.xa;
        left.ya = -left.ya;
        left.dx = -left.dx;
        left.dy = -left.dy;
    } else {
        right.xa = -right.xa;
        right.ya = -right.ya;
        right.dx = -right.dx;
        right.dy = -right.dy;
        swapSlopes = true;
    }
    WideVertex vertices[4];
    WideSlope slopes[4];
    vertices[0] = {right.xa, right.ya};
    slopes[0] = {-right.dy, right.dx, 0.0};
    vertices[1] = {0.0, 0.0};
    slopes[1] = {left.dy, -left.dx, 0.0};
    vertices[2] = {left.xa, left.ya};
    double mx = 0.0;
    double my = 0.0;
    if (joinStyle == JoinMiter) {
        my = (left.dy * (right.xa * right.dy - right.ya * right.dx) -
              right.dy * (left.xa * left.dy - left.ya * left.dx)) /
             denom;
        if (left.dy != 0) {
            mx = left.xa + (my - left.ya) / left.dy * left.dx;
        } else {
            mx = right.xa + (my - right.ya) / right.dy * right.dx;
        }
        if ((mx * mx + my * my) * 4 > SquaredSecant * lw * lw) {
            joinStyle = JoinBevel;
        }
    }
    int count;
    if (joinStyle == JoinMiter) {
        slopes[2] = {left.dx, left.dy, left.k};
        slopes[3] = {right.dx, right.dy, right.k};
        if (swapSlopes) {
            slopes[2] = {-slopes[2].dx, -slopes[2].dy, -slopes[2].k};
            slopes[3] = {-slopes[3].dx, -slopes[3].dy, -slopes[3].k};
        }
        vertices[3] = {mx, my};
        count = 4;
    } else {
        const double ex = right.xa - left.xa;
        const double ey = right.ya - left.ya;
        const double scale = std::fabs(ex) > std::fabs(ey) ? std::fabs(ex) : std::fabs(ey);
        if (scale == 0.0) {
            return;
        }
        slopes[2].dx = static_cast<int>(ex * 65536 / scale);
        slopes[2].dy = static_cast<int>(ey * 65536 / scale);
        slopes[2].k =
            ((left.xa + right.xa) * slopes[2].dy - (left.ya + right.ya) * slopes[2].dx) * 0.5;
        count = 3;
    }
    WideEdge lefts[4];
    WideEdge rights[4];
    int nleft = 0;
    int nright = 0;
    int height = 0;
    const int y = BuildWidePolygon(vertices, slopes, count, left.x, left.y, lefts, rights, &nleft,
                                   &nright, &height);
    FillWideEdges(drawable, gc, pixel, groups, y, height, lefts, rights, nleft, nright);
}

void DrawProjectingCap(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                       LineSpanGroups *groups, const SegmentFace *face, bool isLeft, double xorg,
                       double yorg, bool isInt) {
    (void)isLeft;
    (void)xorg;
    (void)yorg;
    (void)isInt;
    const int lw = gc->lineWidth;
    const int dx = face->dx;
    const int dy = face->dy;
    const int x = face->x;
    const int y = face->y;
    if (dy == 0 || dx == 0) {
        // An axis face: the cap is the lw-wide square half a line width deep beyond the face,
        // the same square a projecting end of an axis segment gets.
        if (dy == 0 && dx == 0) {
            return;
        }
        const int depthBefore = lw >> 1;
        const int depthAfter = (lw + 1) >> 1;
        if (dy == 0) {
            const std::int64_t top = y - (lw >> 1);
            if (dx > 0) {
                FillWideRectangle(drawable, gc, pixel, groups, x - depthBefore, top, depthBefore,
                                  lw);
            } else {
                FillWideRectangle(drawable, gc, pixel, groups, x, top, depthAfter, lw);
            }
        } else {
            const std::int64_t leftX = x - (lw >> 1);
            if (dy > 0) {
                FillWideRectangle(drawable, gc, pixel, groups, leftX, y - depthBefore, lw,
                                  depthBefore);
            } else {
                FillWideRectangle(drawable, gc, pixel, groups, leftX, y, lw, depthAfter);
            }
        }
        return;
    }
    double xa = face->xa;
    double ya = face->ya;
    double k = face->k;
    const double projectXoff = -ya;
    const double projectYoff = xa;
    SegmentQuad quad(dx);
    const int righty = BuildWideEdge(xa, ya, k, dx, dy, x, y, 0, quad.right);
    xa = -xa;
    ya = -ya;
    k = -k;
    const int lefty =
        BuildWideEdge(xa - projectXoff, ya - projectYoff, k, dx, dy, x, y, 1, quad.left);
    if (dx > 0) {
        ya = -ya;
        xa = -xa;
    }
    const double xap = xa - projectXoff;
    const double yap = ya - projectYoff;
    const int topy = BuildWideEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x, y, dx > 0, quad.top);
    const int bottomy = BuildWideEdge(xa, ya, 0.0, -dy, dx, x, y, dx < 0, quad.bottom);
    const int finaly = static_cast<int>(WideCeil(-ya)) + y;
    quad.Fill(drawable, gc, pixel, groups, {topy, lefty, righty, bottomy, finaly});
}

void miWideLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    if (count <= 0) {
        return;
    }
    LineSpanGroups groupsStore;
    LineSpanGroups *groups = StartLineSpanGroups(&groupsStore, gc, count);
    const std::uint32_t pixel = gc->fgPixel;
    const int lw = gc->lineWidth;
    const bool selfJoin = count > 1 && EndsWhereItStarts(mode, count, points);
    bool projectLeft = gc->capStyle == CapProjecting && !selfJoin;
    bool projectRight = false;
    bool first = true;
    SegmentFace leftFace{};
    SegmentFace rightFace{};
    SegmentFace prevRightFace{};
    SegmentFace firstFace{};
    PolylineWalk walk(mode, count, points);
    while (walk.Next()) {
        const int x1 = walk.x1;
        const int y1 = walk.y1;
        const int x2 = walk.x2;
        const int y2 = walk.y2;
        if (walk.AtLastPoint() && gc->capStyle == CapProjecting && !selfJoin) {
            projectRight = true;
        }
        DrawWideSegment(drawable, gc, pixel, groups, x1, y1, x2, y2, projectLeft, projectRight,
                        &leftFace, &rightFace);
        if (first) {
            if (selfJoin) {
                firstFace = leftFace;
            } else if (gc->capStyle == CapRound) {
                if (lw == 1 && groups == nullptr) {
                    DrawOnePoint(drawable, gc, pixel, x1, y1);
                } else {
                    DrawLineArc(drawable, gc, pixel, groups, &leftFace, nullptr, 0.0, 0.0, true);
                }
            }
        } else {
            DrawLineJoin(drawable, gc, pixel, groups, leftFace, prevRightFace);
        }
        prevRightFace = rightFace;
        first = false;
        projectLeft = false;
    }
    if (!first) {
        if (selfJoin) {
            DrawLineJoin(drawable, gc, pixel, groups, firstFace, prevRightFace);
        } else if (gc->capStyle == CapRound) {
            if (lw == 1 && groups == nullptr) {
                DrawOnePoint(drawable, gc, pixel, walk.x2, walk.y2);
            } else {
                DrawLineArc(drawable, gc, pixel, groups, nullptr, &prevRightFace, 0.0, 0.0, true);
            }
        }
    } else {
        const bool project = gc->capStyle == CapProjecting;
        DrawWideSegment(drawable, gc, pixel, groups, walk.x2, walk.y2, walk.x2, walk.y2, project,
                        project, &leftFace, &rightFace);
        if (gc->capStyle == CapRound) {
            DrawLineArc(drawable, gc, pixel, groups, &leftFace, nullptr, 0.0, 0.0, true);
            rightFace.dx = -1;
            DrawLineArc(drawable, gc, pixel, groups, nullptr, &rightFace, 0.0, 0.0, true);
        }
    }
    FlushLineSpanGroups(drawable, gc, groups, gc->lineStyle == LineDoubleDash);
}

LineSpanGroups *StartLineSpanGroups(LineSpanGroups *store, const GCRecord *gc, int count) {
    if ((count < 3 && gc->capStyle != CapRound) || !IsCarefulRasterOp(gc->alu)) {
        return nullptr;
    }
    InitSpanGroup(&store->foreground);
    InitSpanGroup(&store->background);
    return store;
}

void FlushLineSpanGroups(DrawableHeader *drawable, GCRecord *gc, LineSpanGroups *groups,
                         bool background) {
    if (groups == nullptr) {
        return;
    }
    if (background) {
        PixelSwitch guard(drawable, gc, gc->bgPixel);
        FillUniqueSpans(drawable, gc, &groups->background);
    }
    FreeSpanGroup(&groups->background);
    FillUniqueSpans(drawable, gc, &groups->foreground);
    FreeSpanGroup(&groups->foreground);
}

bool EndsWhereItStarts(int mode, int count, const xPoint *points) {
    if (mode == CoordModePrevious) {
        int nx = 0;
        int ny = 0;
        for (int i = 1; i < count; ++i) {
            nx += points[i].x;
            ny += points[i].y;
        }
        return nx == 0 && ny == 0;
    }
    return points[count - 1].x == points[0].x && points[count - 1].y == points[0].y;
}
