// Round caps and joins: discs of the line width at an integer centre, or at a sub-pixel
// centre clipped by the faces of the segments they finish.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/wide_line.h"
#include "drawing/wide_piece.h"
#include "os/alloc.h"

namespace {

// A disc of diameter lw at an integer centre, as exactly lw spans in increasing y.
void IntegerCircle(DrawableHeader *drawable, GCRecord *gc, PieceSpans *spans, int xc, int yc) {
    const int lw = gc->lineWidth;
    std::int64_t xorg = xc;
    std::int64_t yorg = yc;
    if (gc->translate != 0) {
        xorg += drawable->x;
        yorg += drawable->y;
    }
    if (lw <= 1) {
        AddPieceSpan(spans, xorg, yorg, 1);
        return;
    }
    // Bottom spans come out in decreasing y: keep them apart and append them reversed.
    PieceSpans bottom;
    if (!AllocPieceSpans(&bottom, lw, drawable, gc)) {
        return;
    }
    int y = (lw >> 1) + 1;
    int e = (lw & 1) != 0 ? -((y << 2) + 3) : -(y << 3);
    int ex = -4;
    int x = 0;
    while (y > 0) {
        e += (y << 3) - 4;
        while (e >= 0) {
            ++x;
            ex = -((x << 3) + 4);
            e += ex;
        }
        --y;
        int slw = (x << 1) + 1;
        if (e == ex && slw > 1) {
            --slw;
        }
        AddPieceSpan(spans, xorg - x, yorg - y, slw);
        if (y != 0 && (slw > 1 || e != ex)) {
            AddPieceSpan(&bottom, xorg - x, yorg + y, slw);
        }
    }
    for (int i = bottom.count - 1; i >= 0; --i) {
        AddPieceSpan(spans, bottom.points[i].x, bottom.points[i].y, bottom.widths[i]);
    }
    ServerFree(bottom.points);
    ServerFree(bottom.widths);
}

// Applies a clip edge to the span xl .. xr of scan line y when the edge has reached it.
void ClipStepEdge(int y, int *edgeY, WideEdge *edge, bool edgeLeft, std::int64_t *xl,
                  std::int64_t *xr) {
    if (y != *edgeY) {
        return;
    }
    if (edgeLeft) {
        *xl = std::max(*xl, edge->x);
    } else {
        *xr = std::min(*xr, edge->x);
    }
    ++*edgeY;
    StepEdge(edge);
}

// A disc of diameter lw around a sub-pixel centre, clipped by up to two edges.
void SubpixelCircle(DrawableHeader *drawable, GCRecord *gc, PieceSpans *spans, double xorg,
                    double yorg, WideEdge *edge1, int edgeY1, bool edgeLeft1, WideEdge *edge2,
                    int edgeY2, bool edgeLeft2) {
    const double radius = gc->lineWidth / 2.0;
    std::int64_t xbase = static_cast<std::int64_t>(std::floor(xorg));
    const double x0 = xorg - static_cast<double>(xbase);
    int ybase = static_cast<int>(WideCeil(yorg));
    const double y0 = yorg - ybase;
    if (gc->translate != 0) {
        xbase += drawable->x;
        edge1->x += drawable->x;
        edge2->x += drawable->x;
        edgeY1 += drawable->y;
        edgeY2 += drawable->y;
        ybase += drawable->y;
    }
    const double xlk = x0 + x0 + 1.0;
    const double xrk = x0 + x0 - 1.0;
    const double yk = y0 + y0 - 1.0;
    int y = static_cast<int>(std::floor(radius - y0 + 1.0));
    ybase -= y;
    int ymin = ybase;
    int ymax = 65536;
    // A horizontal limit is never stepped, but a minimal one still names the first row.
    const int firstY1 = edgeY1;
    const int firstY2 = edgeY2;
    // True when the edge bounds the arc from above; a horizontal lower limit sets ymax.
    auto boundsFromAbove = [&ymax](const WideEdge *edge, bool edgeLeft, int *edgeY) {
        bool isMin = false;
        if (edge->dy >= 0) {
            if (edge->dy == 0) {
                if (edgeLeft) {
                    isMin = true;
                } else {
                    ymax = *edgeY;
                }
                *edgeY = 65536;
            } else if ((edge->signX < 0) == edgeLeft) {
                isMin = true;
            }
        }
        return isMin;
    };
    const bool edge1IsMin = boundsFromAbove(edge1, edgeLeft1, &edgeY1);
    const bool edge2IsMin = boundsFromAbove(edge2, edgeLeft2, &edgeY2);
    if (edge1IsMin) {
        ymin = firstY1;
        if (edge2IsMin && firstY2 < firstY1) {
            ymin = firstY2;
        }
    } else if (edge2IsMin) {
        ymin = firstY2;
    }
    double el = (radius * radius - x0 * x0) - (y + y0) * (y + y0);
    double er = el + xrk;
    int xl = 1;
    int xr = 0;
    if (x0 < 0.5) {
        xl = 0;
        el -= xlk;
    }
    auto emitRow = [&]() {
        if (ybase < ymin) {
            return;
        }
        std::int64_t xcl = xl + xbase;
        std::int64_t xcr = xr + xbase;
        ClipStepEdge(ybase, &edgeY1, edge1, edgeLeft1, &xcl, &xcr);
        ClipStepEdge(ybase, &edgeY2, edge2, edgeLeft2, &xcl, &xcr);
        if (xcr >= xcl) {
            AddPieceSpan(spans, xcl, ybase, xcr - xcl + 1);
        }
    };
    int boty = y0 < -0.5 ? 1 : 0;
    if (ybase + y - boty > ymax) {
        boty = ymax - ybase - y;
    }
    while (y > boty) {
        const double k = (y << 1) + yk;
        er += k;
        while (er > 0.0) {
            ++xr;
            er += xrk - (xr << 1);
        }
        el += k;
        while (el >= 0.0) {
            --xl;
            el += (xl << 1) - xlk;
        }
        --y;
        ++ybase;
        emitRow();
    }
    er = xrk - (xr << 1) - er;
    el = (xl << 1) - xlk - el;
    boty = static_cast<int>(std::floor((1.0 - y0) - radius));
    if (ybase + y - boty > ymax) {
        boty = ymax - ybase - y;
    }
    while (y > boty) {
        const double k = (y * 2) + yk;
        er -= k;
        while (er >= 0.0 && xr >= 0) {
            --xr;
            er += xrk - (xr << 1);
        }
        el -= k;
        while (el > 0.0 && xl <= 0) {
            ++xl;
            el += (xl << 1) - xlk;
        }
        --y;
        ++ybase;
        emitRow();
    }
}

// The edge through (xa, ya) along (dx, dy) from the face's end point that clips a round join
// or cap (an inactive edge for a horizontal one); returns its first scan line.
int FaceClipEdge(const SegmentFace *face, int dx, int dy, double xa, double ya, double k, bool left,
                 WideEdge *edge, bool *leftEdge) {
    if (dx == 0 && dy == 0) {
        dy = 1;
    }
    int y;
    if (dy == 0) {
        y = static_cast<int>(WideCeil(face->ya)) + face->y;
        InactiveEdge(edge);
    } else {
        y = BuildWideEdge(xa, ya, k, dx, dy, face->x, face->y, !left, edge);
        edge->height = 32767;
    }
    *leftEdge = !left;
    return y;
}

} // namespace

int RoundJoinFaceEdge(const SegmentFace *face, WideEdge *edge, bool *leftEdge) {
    int dx = -face->dy;
    int dy = face->dx;
    double xa = face->xa;
    double ya = face->ya;
    bool left = true;
    if (ya > 0) {
        ya = 0.0;
        xa = 0.0;
    }
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        left = !left;
    }
    return FaceClipEdge(face, dx, dy, xa, ya, 0.0, left, edge, leftEdge);
}

int RoundCapClipEdge(const SegmentFace *face, bool isInt, WideEdge *edge, bool *leftEdge) {
    int dx = -face->dy;
    int dy = face->dx;
    double xa = face->xa;
    double ya = face->ya;
    const double k = isInt ? 0.0 : face->k;
    bool left = true;
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        xa = -xa;
        ya = -ya;
        left = !left;
    }
    return FaceClipEdge(face, dx, dy, xa, ya, k, left, edge, leftEdge);
}

void DrawLineArc(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                 LineSpanGroups *groups, const SegmentFace *leftFace, const SegmentFace *rightFace,
                 double xorg, double yorg, bool isInt) {
    const int lw = gc->lineWidth;
    int xorgi = 0;
    int yorgi = 0;
    if (isInt) {
        const SegmentFace *face = leftFace != nullptr ? leftFace : rightFace;
        xorgi = face->x;
        yorgi = face->y;
    }
    // A disc wholly off the drawable draws nothing: its rows are not worked out.
    const double reach = lw / 2.0 + 2;
    const double cx = isInt ? xorgi : xorg;
    const double cy = isInt ? yorgi : yorg;
    if (cx + reach < 0 || cx - reach > drawable->width || cy + reach < 0 ||
        cy - reach > drawable->height) {
        return;
    }
    WideEdge edge1{};
    WideEdge edge2{};
    edge1.dy = -1;
    edge2.dy = -1;
    int edgeY1 = 65536;
    int edgeY2 = 65536;
    bool edgeLeft1 = false;
    bool edgeLeft2 = false;
    if ((gc->lineStyle != LineSolid || lw > 2) &&
        ((gc->capStyle == CapRound && gc->joinStyle != JoinRound) ||
         (gc->joinStyle == JoinRound && gc->capStyle == CapButt))) {
        if (isInt) {
            xorg = xorgi;
            yorg = yorgi;
        }
        if (leftFace != nullptr && rightFace != nullptr) {
            SegmentFace left = *leftFace;
            SegmentFace right = *rightFace;
            const double denom =
                -static_cast<double>(left.dx) * right.dy + static_cast<double>(right.dx) * left.dy;
            if (denom >= 0) {
                left.xa = -left.xa;
                left.ya = -left.ya;
            } else {
                right.xa = -right.xa;
                right.ya = -right.ya;
            }
            edgeY1 = RoundJoinFaceEdge(&left, &edge1, &edgeLeft1);
            edgeY2 = RoundJoinFaceEdge(&right, &edge2, &edgeLeft2);
        } else if (leftFace != nullptr) {
            edgeY1 = RoundCapClipEdge(leftFace, isInt, &edge1, &edgeLeft1);
        } else if (rightFace != nullptr) {
            edgeY2 = RoundCapClipEdge(rightFace, isInt, &edge2, &edgeLeft2);
        }
        isInt = false;
    }
    PieceSpans spans;
    // A sub-pixel disc can reach one row more than its diameter.
    if (!AllocPieceSpans(&spans, static_cast<long>(lw) + 2, drawable, gc)) {
        return;
    }
    if (isInt) {
        IntegerCircle(drawable, gc, &spans, xorgi, yorgi);
    } else {
        SubpixelCircle(drawable, gc, &spans, xorg, yorg, &edge1, edgeY1, edgeLeft1, &edge2, edgeY2,
                       edgeLeft2);
    }
    FinishPiece(drawable, gc, pixel, groups, &spans);
}
