// Wide lines against the protocol's rule for wide shapes: a pixel is drawn when its centre is
// inside the stroked outline; a centre exactly on the outline is left out of the comparison
// (which side takes it depends on the evaluation order), except where the outline is
// axis-aligned or a whole-pixel disc, whose ties are fixed. Inside and outside are decided
// with integer arithmetic.
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/wide_line.h"
#include "tests/drawing/span_canvas.h"

namespace wide_line_test {
namespace {

using namespace span_canvas;

enum class Side { Inside, Outside, Tie };

// Where the pixel centre (px, py) lies against the segment (x1, y1)-(x2, y2) stroked with
// width lw and butt ends.
Side SegmentSide(long px, long py, long x1, long y1, long x2, long y2, long lw) {
    const long dx = x2 - x1, dy = y2 - y1;
    const long vx = px - x1, vy = py - y1;
    const long dot = vx * dx + vy * dy;
    const long len2 = dx * dx + dy * dy;
    const long cross = vx * dy - vy * dx;
    const long lhs = 4 * cross * cross;
    const long rhs = lw * lw * len2;
    if (dot < 0 || dot > len2 || lhs > rhs) {
        return Side::Outside;
    }
    if (dot == 0 || dot == len2 || lhs == rhs) {
        return Side::Tie;
    }
    return Side::Inside;
}

// The disc of diameter lw round an integer point, with the protocol's tie rule (a boundary
// centre counts when the inside is to its right, or below it at the top).
PixelSet Disc(int cx, int cy, int lw) {
    PixelSet out;
    for (int y = cy - lw; y <= cy + lw; ++y) {
        for (int x = cx - lw; x <= cx + lw; ++x) {
            const long X = x - cx, Y = y - cy;
            const long d = 4 * (X * X + Y * Y);
            const long r = static_cast<long>(lw) * lw;
            if (d < r || (d == r && (X < 0 || (X == 0 && Y < 0)))) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

void Lines(Canvas &c, std::vector<xPoint> points, int mode = CoordModeOrigin) {
    miWideLines(&c.drawable, &c.gc, mode, static_cast<int>(points.size()), points.data());
}

TEST(WideLines, AxisSegmentsAreRectangles) {
    Canvas c(3, 4, 60, 60);
    c.gc.lineWidth = 5;
    Lines(c, {
                 {10, 10},
                 {20, 10}
    });
    EXPECT_TRUE(SamePixels(c.Set(), Rect(10, 8, 10, 5)));
    c.Clear();
    c.gc.capStyle = CapProjecting;
    Lines(c, {
                 {10, 10},
                 {20, 10}
    });
    EXPECT_TRUE(SamePixels(c.Set(), Rect(8, 8, 15, 5)));
    c.Clear();
    Lines(c, {
                 {30, 40},
                 {30, 12}
    }); // vertical, drawn upward
    EXPECT_TRUE(SamePixels(c.Set(), Rect(28, 10, 5, 33)));
}

TEST(WideLines, DiagonalSegmentsCoverTheStrokedRectangle) {
    std::mt19937 rng(1717);
    std::uniform_int_distribution<int> coord(12, 68);
    std::uniform_int_distribution<int> width(2, 9);
    Canvas c(-7, 9, 80, 80);
    for (int n = 0; n < 1500; ++n) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        const int lw = width(rng);
        if (x1 == x2 || y1 == y2) {
            continue;
        }
        c.Clear();
        c.gc.lineWidth = static_cast<std::uint16_t>(lw);
        Lines(c, {
                     {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1)},
                     {static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)}
        });
        const PixelSet got = c.Set();
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                const Side side = SegmentSide(x, y, x1, y1, x2, y2, lw);
                if (side == Side::Tie) {
                    continue;
                }
                ASSERT_EQ(got.count(Pixel(x, y)) == 1, side == Side::Inside)
                    << "pixel " << x << "," << y << " of " << x1 << "," << y1 << " - " << x2 << ","
                    << y2 << " width " << lw;
            }
        }
    }
}

TEST(WideLines, CoincidentPointsDrawTheCapAlone) {
    Canvas c(0, 0, 40, 40);
    c.gc.lineWidth = 6;
    c.gc.capStyle = CapButt;
    Lines(c, {
                 {20, 20},
                 {20, 20},
                 {20, 20}
    });
    EXPECT_TRUE(c.Set().empty());
    c.gc.capStyle = CapProjecting;
    Lines(c, {
                 {20, 20},
                 {20, 20}
    });
    EXPECT_TRUE(SamePixels(c.Set(), Rect(17, 17, 6, 6)));
    for (unsigned join : {JoinMiter, JoinRound}) { // clipped halves, or one whole-pixel disc
        c.Clear();
        c.gc.capStyle = CapRound;
        c.gc.joinStyle = join;
        Lines(c, {
                     {20, 20},
                     {20, 20}
        });
        EXPECT_TRUE(SamePixels(c.Set(), Disc(20, 20, 6))) << "join " << join;
    }
}

TEST(WideLines, RoundCapsAreDiscsOfTheLineWidth) {
    for (int lw = 2; lw <= 31; ++lw) {
        Canvas c(0, 0, 100, 100);
        c.gc.lineWidth = static_cast<std::uint16_t>(lw);
        c.gc.capStyle = CapRound;
        c.gc.joinStyle = JoinRound; // whole-pixel discs at the ends
        Lines(c, {
                     {30, 50},
                     {70, 50}
        });
        const PixelSet want = Rect(30, 50 - lw / 2, 40, lw) + Disc(30, 50, lw) + Disc(70, 50, lw);
        EXPECT_TRUE(SamePixels(c.Set(), want)) << "width " << lw;
    }
}

TEST(WideLines, JoinStylesAtARightAngle) {
    struct Case {
        unsigned join;
        bool outerCorner; // the pixel (54, 54) beyond the joint
    };
    for (const Case &k : {
             Case{JoinMiter, true },
             Case{JoinBevel, false},
             Case{JoinRound, false}
    }) {
        Canvas c(0, 0, 80, 80);
        c.gc.lineWidth = 10;
        c.gc.joinStyle = k.join;
        Lines(c, {
                     {10, 50},
                     {50, 50},
                     {50, 10}
        });
        const PixelSet got = c.Set();
        EXPECT_EQ(got.count(Pixel(54, 54)), k.outerCorner ? 1u : 0u) << "join " << k.join;
        EXPECT_EQ(got.count(Pixel(51, 51)), 1u) << "join " << k.join;
        EXPECT_EQ(got.count(Pixel(55, 55)), 0u);
    }
}

TEST(WideLines, SharpMitersBecomeBevels) {
    Canvas c(0, 0, 300, 100);
    c.gc.lineWidth = 8;
    c.gc.joinStyle = JoinMiter;
    Lines(c, {
                 {10,  50},
                 {100, 50},
                 {10,  44}
    }); // about 4 degrees between the segments
    int maxX = 0;
    for (const Pixel &p : c.Set()) {
        maxX = std::max(maxX, p.first);
    }
    EXPECT_LT(maxX, 106);
    c.Clear(); // a wide angle keeps its miter point
    Lines(c, {
                 {10,  50},
                 {100, 50},
                 {10,  10}
    });
    maxX = 0;
    for (const Pixel &p : c.Set()) {
        maxX = std::max(maxX, p.first);
    }
    EXPECT_GT(maxX, 106);
}

TEST(WideLines, ClosedPathsJoinInsteadOfCapping) {
    const std::vector<xPoint> triangle = {
        {10, 10},
        {60, 20},
        {25, 55},
        {10, 10}
    };
    Canvas butt(0, 0, 80, 80);
    butt.gc.lineWidth = 7;
    Lines(butt, triangle);
    Canvas projecting(0, 0, 80, 80);
    projecting.gc.lineWidth = 7;
    projecting.gc.capStyle = CapProjecting;
    Lines(projecting, triangle);
    EXPECT_TRUE(SamePixels(projecting.Set(), butt.Set()));
}

TEST(WideLines, CarefulRasterOpsPaintEachPixelOnce) {
    for (unsigned join : {JoinMiter, JoinRound, JoinBevel}) {
        for (unsigned cap : {CapButt, CapRound, CapProjecting}) {
            Canvas c(5, 5, 100, 100);
            c.gc.lineWidth = 10;
            c.gc.alu = GXxor;
            c.gc.joinStyle = join;
            c.gc.capStyle = cap;
            Lines(c, {
                         {10, 10},
                         {80, 30},
                         {20, 70},
                         {75, 85},
                         {40, 20}
            });
            EXPECT_EQ(c.MaxWrites(), 1) << "join " << join << " cap " << cap;
            EXPECT_EQ(c.spanCalls.size(), 1u);
            EXPECT_TRUE(c.spanCalls[0].sorted);
            EXPECT_EQ(c.Set(), c.Set(1)); // nothing xored back to zero
            EXPECT_GT(c.Set().size(), 500u);
        }
    }
}

TEST(WideLines, RoundJoinsCoverTheDiscAtTheJoint) {
    Canvas c(0, 0, 100, 100);
    c.gc.lineWidth = 12;
    c.gc.joinStyle = JoinRound;
    c.gc.alu = GXxor;
    Lines(c, {
                 {10, 20},
                 {50, 60},
                 {90, 20}
    });
    EXPECT_EQ(c.MaxWrites(), 1);
    const PixelSet got = c.Set();
    for (const Pixel &p : Disc(50, 60, 12)) {
        EXPECT_EQ(got.count(p), 1u) << p.first << "," << p.second;
    }
}

TEST(WideLines, WidthOneJoinsWithoutSpanGroupsArePoints) {
    Canvas c(0, 0, 40, 40);
    c.gc.lineWidth = 1;
    c.gc.joinStyle = JoinRound;
    Lines(c, {
                 {5,  5 },
                 {20, 5 },
                 {5,  20}
    }); // turning back horizontally
    EXPECT_EQ(c.pointCalls, 1);
    EXPECT_EQ(c.Set().count(Pixel(20, 5)), 1u);
    c.Clear(); // continuing in the same horizontal direction: no join at all
    Lines(c, {
                 {5,  5},
                 {20, 5},
                 {30, 5}
    });
    EXPECT_EQ(c.pointCalls, 0);
}

TEST(WideLines, HugeCoordinatesStayInsideTheDrawable) {
    Canvas c(0, 0, 64, 64);
    c.gc.lineWidth = 40000;
    c.gc.capStyle = CapRound;
    c.gc.joinStyle = JoinRound;
    Lines(c, {
                 {-32768, -32768},
                 {32767,  32767 },
                 {-32768, 32767 }
    });
    // Every pixel of the drawable is far inside this stroke.
    for (const Pixel &p : Rect(0, 0, 64, 64)) {
        ASSERT_EQ(c.Set().count(p), 1u);
    }
}

// Dashed lines.

void Dashed(Canvas &c, std::vector<xPoint> points, int mode = CoordModeOrigin) {
    miWideDashedLines(&c.drawable, &c.gc, mode, static_cast<int>(points.size()), points.data());
}

TEST(WideDashedLines, OnOffAndDoubleDashesAlongAnAxis) {
    Canvas c(2, 3, 60, 30);
    c.gc.lineWidth = 4;
    c.gc.lineStyle = LineOnOffDash;
    c.SetDashes({10, 10});
    Dashed(c, {
                  {0,  10},
                  {40, 10}
    });
    EXPECT_TRUE(SamePixels(c.Set(), Rect(0, 8, 10, 4) + Rect(20, 8, 10, 4)));

    c.Clear();
    c.gc.lineStyle = LineDoubleDash;
    Dashed(c, {
                  {0,  10},
                  {40, 10}
    });
    EXPECT_TRUE(SamePixels(c.Set(1), Rect(0, 8, 10, 4) + Rect(20, 8, 10, 4)));
    EXPECT_TRUE(SamePixels(c.Set(2), Rect(10, 8, 10, 4) + Rect(30, 8, 10, 4)));
    EXPECT_EQ(c.gc.fgPixel, 1u);

    c.Clear();
    c.gc.lineStyle = LineOnOffDash;
    c.SetDashes({10, 10}, 15); // five pixels into the first gap
    Dashed(c, {
                  {0,  10},
                  {40, 10}
    });
    EXPECT_TRUE(SamePixels(c.Set(), Rect(5, 8, 10, 4) + Rect(25, 8, 10, 4)));
}

TEST(WideDashedLines, ProjectingCapsGiveEveryDashItsOwnEnds) {
    Canvas c(0, 0, 60, 30);
    c.gc.lineWidth = 4;
    c.gc.lineStyle = LineOnOffDash;
    c.gc.capStyle = CapProjecting;
    c.SetDashes({10, 10});
    Dashed(c, {
                  {5,  10},
                  {45, 10}
    });
    EXPECT_TRUE(SamePixels(c.Set(), Rect(3, 8, 14, 4) + Rect(23, 8, 14, 4)));
}

TEST(WideDashedLines, TheDashRunsOnAcrossSegments) {
    Canvas straight(0, 0, 60, 30);
    straight.gc.lineWidth = 3;
    straight.gc.lineStyle = LineOnOffDash;
    straight.SetDashes({7, 5});
    Dashed(straight, {
                         {2,  10},
                         {50, 10}
    });
    Canvas split(0, 0, 60, 30);
    split.gc.lineWidth = 3;
    split.gc.lineStyle = LineOnOffDash;
    split.SetDashes({7, 5});
    Dashed(split, {
                      {2,  10},
                      {13, 10},
                      {31, 10},
                      {50, 10}
    });
    EXPECT_TRUE(SamePixels(split.Set(), straight.Set()));
}

TEST(WideDashedLines, DoubleDashWithATileIsOneSolidLine) {
    Canvas c(0, 0, 60, 30);
    c.gc.lineWidth = 4;
    c.gc.lineStyle = LineDoubleDash;
    c.gc.fillStyle = FillTiled;
    c.SetDashes({3, 3});
    Dashed(c, {
                  {0,  10},
                  {40, 10}
    });
    EXPECT_TRUE(SamePixels(c.Set(1), Rect(0, 8, 40, 4)));
}

TEST(WideDashedLines, CarefulRasterOpsPaintEachPixelOnce) {
    for (unsigned style : {LineOnOffDash, LineDoubleDash}) {
        for (unsigned cap : {CapButt, CapRound, CapProjecting}) {
            Canvas c(0, 0, 100, 100);
            c.gc.lineWidth = 9;
            c.gc.alu = GXxor;
            c.gc.lineStyle = style;
            c.gc.capStyle = cap;
            c.gc.joinStyle = JoinRound;
            c.SetDashes({13, 6, 2, 6});
            Dashed(c, {
                          {10, 10},
                          {80, 30},
                          {20, 70},
                          {75, 85},
                          {10, 10}
            });
            EXPECT_EQ(c.MaxWrites(), 1) << "style " << style << " cap " << cap;
        }
    }
}

} // namespace
} // namespace wide_line_test
