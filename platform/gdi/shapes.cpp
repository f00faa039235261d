// Closed shapes: Rectangle, Ellipse, Arc, Pie and Chord. The interior is filled with the DC's
// brush, the outline drawn with its pen, both through the DC's binary raster operation. A
// shape keeps inside its bounding box less the right column and bottom row. The ellipse is
// the one inscribed in that smaller box, through the centres of the pixels (left, centre row),
// (right - 1, centre row) and likewise vertically: for the brush a pixel is inside when its
// centre is, a centre on the curve counting when the inside lies to its right or below. A
// one-pixel pen draws the edge of the ellipse grown by half a pixel (the pixels inside or on it
// that have a neighbour outside), so that its outline straddles the curve and is as symmetric
// as the curve, and it always touches the box on every side: where the curve meets a side
// between two pixel centres (an odd size) both pixels are lit. A wider pen draws the pixels
// whose centres lie within half its width of the curve, measured along the axes' scale. Each
// pixel is drawn once. Arcs, pies and chords run counter-clockwise from the radial through the
// start point to the radial through the end point (equal points: the whole ellipse).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <windows.h>

#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/pen.h"
#include "platform/gdi/raster.h"

namespace platform {

namespace {

enum class ShapeKind { Outline, Pie, Chord, Whole };

struct Ellipse2 {
    // Doubled coordinates: the centre is (cx2 / 2, cy2 / 2); the semi-axes are w / 2 and h / 2.
    std::int64_t cx2;
    std::int64_t cy2;
    std::int64_t w;
    std::int64_t h;
};

// -1 outside, 0 on, 1 inside the ellipse grown by d (doubled units) on each semi-axis.
int Side(const Ellipse2 &e, std::int64_t px, std::int64_t py, std::int64_t d) {
    const std::int64_t w = e.w + d;
    const std::int64_t h = e.h + d;
    if (w <= 0 || h <= 0) {
        return -1;
    }
    const double X = static_cast<double>(2 * px - e.cx2);
    const double Y = static_cast<double>(2 * py - e.cy2);
    const double lhs = X * X * static_cast<double>(h) * h + Y * Y * static_cast<double>(w) * w;
    const double rhs = static_cast<double>(w) * w * static_cast<double>(h) * h;
    return lhs < rhs ? 1 : (lhs == rhs ? 0 : -1);
}

// closed: a centre on the curve counts whichever side the inside lies (the one-pixel pen's
// outline, which is symmetric as the curve is).
bool Inside(const Ellipse2 &e, std::int64_t px, std::int64_t py, std::int64_t d,
            bool closed = false) {
    const int side = Side(e, px, py, d);
    if (closed && side == 0) {
        return true;
    }
    const std::int64_t X = 2 * px - e.cx2;
    const std::int64_t Y = 2 * py - e.cy2;
    return side > 0 || (side == 0 && (X < 0 || (X == 0 && Y < 0)));
}

// The counter-clockwise angle (screen y downward) of (x, y) from the centre.
double AngleOf(const Ellipse2 &e, double x2, double y2) {
    return std::atan2(-(y2 - static_cast<double>(e.cy2)), x2 - static_cast<double>(e.cx2));
}

double Turn(double from, double to) {
    constexpr double TwoPi = 6.283185307179586;
    double t = std::fmod(to - from, TwoPi);
    return t < 0 ? t + TwoPi : t;
}

struct Sweep {
    bool whole;
    double start;
    double extent;
    // the chord's end points on the ellipse (doubled coordinates)
    double sx;
    double sy;
    double ex;
    double ey;
    double mx; // a point of the arc between them
    double my;
};

Sweep SweepOf(const Ellipse2 &e, int xs, int ys, int xe, int ye) {
    Sweep s{};
    s.start = AngleOf(e, 2.0 * xs, 2.0 * ys);
    const double end = AngleOf(e, 2.0 * xe, 2.0 * ye);
    s.whole = xs == xe && ys == ye;
    s.extent = s.whole ? 6.283185307179586 : Turn(s.start, end);
    auto onCurve = [&](double a, double *x, double *y) {
        *x = static_cast<double>(e.cx2) + static_cast<double>(e.w) * std::cos(a);
        *y = static_cast<double>(e.cy2) - static_cast<double>(e.h) * std::sin(a);
    };
    onCurve(s.start, &s.sx, &s.sy);
    onCurve(s.start + s.extent, &s.ex, &s.ey);
    onCurve(s.start + s.extent / 2, &s.mx, &s.my);
    return s;
}

bool InSweep(const Ellipse2 &e, const Sweep &s, std::int64_t px, std::int64_t py) {
    if (s.whole) {
        return true;
    }
    const double x2 = 2.0 * static_cast<double>(px);
    const double y2 = 2.0 * static_cast<double>(py);
    if (x2 == static_cast<double>(e.cx2) && y2 == static_cast<double>(e.cy2)) {
        return true;
    }
    return Turn(s.start, AngleOf(e, x2, y2)) <= s.extent;
}

bool OnChordSide(const Sweep &s, std::int64_t px, std::int64_t py) {
    if (s.whole) {
        return true;
    }
    const double dx = s.ex - s.sx;
    const double dy = s.ey - s.sy;
    const double side =
        dx * (2.0 * static_cast<double>(py) - s.sy) - dy * (2.0 * static_cast<double>(px) - s.sx);
    const double arcSide = dx * (s.my - s.sy) - dy * (s.mx - s.sx);
    return side == 0 || (side > 0) == (arcSide > 0);
}

// The pixels x of row y inside the ellipse grown by d, as [first, last + 1): the row of a
// convex shape is one run. The run's ends are estimated from the curve and then settled with
// Inside itself, so that they are the pixels the per-pixel rule gives, at a cost that does not
// grow with the shape's size.
struct Run {
    std::int64_t from;
    std::int64_t to; // exclusive; from >= to: empty
};

Run InsideRun(const Ellipse2 &e, std::int64_t y, std::int64_t d, bool closed = false) {
    const std::int64_t w = e.w + d;
    const std::int64_t h = e.h + d;
    if (w <= 0 || h <= 0) {
        return {0, 0};
    }
    const double Y = static_cast<double>(2 * y - e.cy2);
    const double t = 1.0 - (Y * Y) / (static_cast<double>(h) * static_cast<double>(h));
    if (t < -1e-6) {
        return {0, 0};
    }
    const double half = static_cast<double>(w) * std::sqrt(std::max(t, 0.0)); // doubled units
    const double cx2 = static_cast<double>(e.cx2);
    auto from = static_cast<std::int64_t>(std::ceil((cx2 - half) / 2));
    auto last = static_cast<std::int64_t>(std::floor((cx2 + half) / 2));
    // Settle the left end.
    if (Inside(e, from, y, d, closed)) {
        while (Inside(e, from - 1, y, d, closed)) {
            --from;
        }
    } else {
        const std::int64_t stop = std::max(last, from) + 2;
        while (from <= stop && !Inside(e, from, y, d, closed)) {
            ++from;
        }
        if (from > stop) {
            return {0, 0};
        }
        last = std::max(last, from);
    }
    // Settle the right end.
    if (Inside(e, last, y, d, closed)) {
        while (Inside(e, last + 1, y, d, closed)) {
            ++last;
        }
    } else {
        while (last > from && !Inside(e, last, y, d, closed)) {
            --last;
        }
    }
    return {from, last + 1};
}

Run Intersect(Run a, Run b) {
    return {std::max(a.from, b.from), std::min(a.to, b.to)};
}

std::int64_t FloorHalf(std::int64_t v) {
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// The one-pixel pen's row y: the pixels inside or on the ellipse grown by half a pixel, with
// the pixels where the curve meets the box's sides. Those are the box's first and last column
// in the row or two rows of the centre, and its first and last row in the column or two columns
// of the centre; the grown ellipse misses them when the curve meets the side between two pixel
// centres and the other axis is much longer. A row of the grown ellipse is symmetric about the
// centre, so the joined run stays one run.
Run ThinPenRun(const Ellipse2 &e, std::int64_t y, std::int64_t l, std::int64_t t, std::int64_t r,
               std::int64_t b) {
    Run run = InsideRun(e, y, 1, true);
    auto join = [&run](Run more) {
        run = run.from >= run.to ? more
                                 : Run{std::min(run.from, more.from), std::max(run.to, more.to)};
    };
    if (std::abs(2 * y - e.cy2) <= 1) {
        join({l, r});
    }
    if (y == t || y == b - 1) {
        join({FloorHalf(e.cx2), FloorHalf(e.cx2 + 1) + 1});
    }
    return run;
}

BOOL DrawShape(HDC hdc, int left, int top, int right, int bottom, ShapeKind kind, int xs, int ys,
               int xe, int ye) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr) {
        return FALSE;
    }
    std::int64_t l = std::min(left, right);
    std::int64_t r = std::max(left, right);
    std::int64_t t = std::min(top, bottom);
    std::int64_t b = std::max(top, bottom);
    if (r - l < 2 || b - t < 2) {
        return TRUE;
    }
    const Ellipse2 e{l + (r - 1), t + (b - 1), r - 1 - l, b - 1 - t};
    // Only the part of the box that can show is visited: the bounds of the target's clip (the
    // surface, the window's visible part and the DC's clip region), in DC coordinates.
    DrawTarget bounds;
    if (!ResolveTarget(*record, bounds)) {
        return TRUE;
    }
    const RECT box = RegionBox(bounds.clip);
    const std::int64_t clipLeft = box.left - static_cast<std::int64_t>(bounds.origin.x);
    const std::int64_t clipTop = box.top - static_cast<std::int64_t>(bounds.origin.y);
    const std::int64_t clipRight = box.right - static_cast<std::int64_t>(bounds.origin.x);
    const std::int64_t clipBottom = box.bottom - static_cast<std::int64_t>(bounds.origin.y);
    FinishTarget(bounds);
    if (clipLeft >= clipRight || clipTop >= clipBottom) {
        return TRUE;
    }
    const Run clipColumns{clipLeft, clipRight};
    const Sweep sweep = SweepOf(e, xs, ys, xe, ye);
    const PenObject *pen = LookupObjectOf<PenObject>(record->state.pen);
    const int penWidth = pen == nullptr ? 1 : std::max(pen->width, 1);
    const std::int64_t grow = penWidth > 1 ? penWidth : 0; // doubled: half the width each side

    // The brush: spans of the inside (pies and chords cut by their edges).
    const BrushObject *brush = LookupObjectOf<BrushObject>(record->state.brush);
    if (kind != ShapeKind::Outline && brush != nullptr && brush->style != BS_NULL) {
        const std::uint8_t code = Rop2ToRop3(record->state.rop2);
        for (std::int64_t y = std::max(t, clipTop); y < std::min(b, clipBottom); ++y) {
            const Run run = Intersect(Intersect(InsideRun(e, y, 0), {l, r}), clipColumns);
            if (run.from >= run.to) {
                continue;
            }
            if (kind != ShapeKind::Pie && kind != ShapeKind::Chord) {
                (void)BlitInto(*record, run.from, y, run.to - run.from, 1, nullptr, code);
                continue;
            }
            std::int64_t runStart = 0;
            bool inRun = false;
            for (std::int64_t x = run.from; x <= run.to; ++x) {
                bool in = x < run.to;
                if (in && kind == ShapeKind::Pie) {
                    in = InSweep(e, sweep, x, y);
                } else if (in && kind == ShapeKind::Chord) {
                    in = OnChordSide(sweep, x, y);
                }
                if (in && !inRun) {
                    runStart = x;
                    inRun = true;
                } else if (!in && inRun) {
                    (void)BlitInto(*record, runStart, y, x - runStart, 1, nullptr, code);
                    inRun = false;
                }
            }
        }
    }

    // The pen: per row, the runs of the outline, each pixel then checked against the sweep.
    LineState line;
    if (!BeginLine(*record, line)) {
        return TRUE;
    }
    const std::int64_t margin = penWidth;
    const Run penColumns = Intersect(clipColumns, {l - margin, r + margin});
    auto plotRun = [&](Run run, std::int64_t y) {
        run = Intersect(run, penColumns);
        for (std::int64_t x = run.from; x < run.to; ++x) {
            if (InSweep(e, sweep, x, y)) {
                Plot(line, x, y, true);
            }
        }
    };
    for (std::int64_t y = std::max(t - margin, clipTop); y < std::min(b + margin, clipBottom);
         ++y) {
        if (grow > 0) {
            // The outer run less the inner one.
            const Run outer = InsideRun(e, y, grow);
            const Run inner = InsideRun(e, y, -grow);
            if (inner.from >= inner.to) {
                plotRun(outer, y);
            } else {
                plotRun({outer.from, std::min(outer.to, inner.from)}, y);
                plotRun({std::max(outer.from, inner.to), outer.to}, y);
            }
            continue;
        }
        // Pixels of the pen's region with a neighbour outside it: the run's two ends, and the
        // pixels that the rows above or below do not also cover.
        const Run here = ThinPenRun(e, y, l, t, r, b);
        if (here.from >= here.to) {
            continue;
        }
        const Run middle =
            Intersect(Intersect(ThinPenRun(e, y - 1, l, t, r, b), ThinPenRun(e, y + 1, l, t, r, b)),
                      {here.from + 1, here.to - 1});
        if (middle.from >= middle.to) {
            plotRun(here, y);
        } else {
            plotRun({here.from, middle.from}, y);
            plotRun({middle.to, here.to}, y);
        }
    }
    // The straight edges of pies and chords.
    if (!sweep.whole && (kind == ShapeKind::Pie || kind == ShapeKind::Chord)) {
        const auto sx = static_cast<std::int64_t>(std::lround(sweep.sx / 2));
        const auto sy = static_cast<std::int64_t>(std::lround(sweep.sy / 2));
        const auto ex = static_cast<std::int64_t>(std::lround(sweep.ex / 2));
        const auto ey = static_cast<std::int64_t>(std::lround(sweep.ey / 2));
        if (kind == ShapeKind::Pie) {
            const std::int64_t cx = e.cx2 / 2;
            const std::int64_t cy = e.cy2 / 2;
            DrawLine(line, ex, ey, cx, cy);
            DrawLine(line, cx, cy, sx, sy);
        } else {
            DrawLine(line, ex, ey, sx, sy);
        }
    }
    FinishTarget(line.target);
    return TRUE;
}

} // namespace

} // namespace platform

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    platform::DCRecord *record = platform::LookupDC(hdc);
    if (record == nullptr) {
        return FALSE;
    }
    const std::int64_t l = std::min(left, right);
    const std::int64_t r = std::max(left, right);
    const std::int64_t t = std::min(top, bottom);
    const std::int64_t b = std::max(top, bottom);
    if (r - l < 2 || b - t < 2) {
        return TRUE;
    }
    const auto *brush = platform::LookupObjectOf<platform::BrushObject>(record->state.brush);
    if (brush != nullptr && brush->style != BS_NULL) {
        (void)platform::BlitInto(*record, l + 1, t + 1, r - l - 2, b - t - 2, nullptr,
                                 platform::Rop2ToRop3(record->state.rop2));
    }
    platform::LineState line;
    if (platform::BeginLine(*record, line)) {
        // The outline of [l, r - 1] x [t, b - 1], each pixel once.
        for (std::int64_t x = l; x < r; ++x) {
            platform::Plot(line, x, t, true);
            platform::Plot(line, x, b - 1, true);
        }
        for (std::int64_t y = t + 1; y < b - 1; ++y) {
            platform::Plot(line, l, y, true);
            platform::Plot(line, r - 1, y, true);
        }
        platform::FinishTarget(line.target);
    }
    return TRUE;
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return platform::DrawShape(hdc, left, top, right, bottom, platform::ShapeKind::Whole, 0, 0, 0,
                               0);
}

BOOL WINAPI Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    return platform::DrawShape(hdc, left, top, right, bottom, platform::ShapeKind::Outline, xs, ys,
                               xe, ye);
}

BOOL WINAPI Pie(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    return platform::DrawShape(hdc, left, top, right, bottom, platform::ShapeKind::Pie, xs, ys, xe,
                               ye);
}

BOOL WINAPI Chord(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe,
                  int ye) {
    return platform::DrawShape(hdc, left, top, right, bottom, platform::ShapeKind::Chord, xs, ys,
                               xe, ye);
}
