// Zero-width arcs. There is no closed-form pixel rule for thin ellipses, so the tests check
// what the protocol's definition implies: every pixel lies within one pixel of the ideal
// ellipse, the outline is connected and symmetric, a full outline paints each pixel once,
// partial arcs are pieces of the full outline, and dashes follow the outline.
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/zero_arc.h"
#include "tests/drawing/span_canvas.h"

namespace zero_arc_test {
namespace {

using namespace span_canvas;

PixelSet Draw(Canvas &c, std::vector<xArc> arcs) {
    c.Clear();
    miZeroWidthArcs(&c.drawable, &c.gc, static_cast<int>(arcs.size()), arcs.data());
    return c.Set();
}

// The distance from the pixel centre to the ellipse, from sampled points.
double DistanceToEllipse(int px, int py, const xArc &a) {
    const double cx = a.x + a.width / 2.0;
    const double cy = a.y + a.height / 2.0;
    double best = 1e9;
    for (int i = 0; i < 1440; ++i) {
        const double t = i * std::acos(-1.0) / 720;
        best = std::min(best, std::hypot(cx + a.width / 2.0 * std::cos(t) - px,
                                         cy + a.height / 2.0 * std::sin(t) - py));
    }
    return best;
}

void CheckOutline(Canvas &c, const xArc &a) {
    c.gc.alu = GXxor;
    const PixelSet got = Draw(c, {a});
    c.gc.alu = GXcopy;
    ASSERT_FALSE(got.empty()) << a.width << "x" << a.height;
    EXPECT_EQ(c.MaxWrites(), 1) << a.width << "x" << a.height;
    for (const Pixel &p : got) {
        // symmetric about both axes of the ellipse
        ASSERT_EQ(got.count(Pixel(2 * a.x + a.width - p.first, p.second)), 1u)
            << a.width << "x" << a.height << " at " << p.first << "," << p.second;
        ASSERT_EQ(got.count(Pixel(p.first, 2 * a.y + a.height - p.second)), 1u)
            << a.width << "x" << a.height << " at " << p.first << "," << p.second;
        ASSERT_LT(DistanceToEllipse(p.first, p.second, a), 1.0)
            << a.width << "x" << a.height << " at " << p.first << "," << p.second;
        if (got.size() > 1) {
            bool neighbour = false;
            for (int dy = -1; dy <= 1 && !neighbour; ++dy) {
                for (int dx = -1; dx <= 1 && !neighbour; ++dx) {
                    neighbour =
                        (dx != 0 || dy != 0) && got.count(Pixel(p.first + dx, p.second + dy)) == 1;
                }
            }
            ASSERT_TRUE(neighbour)
                << a.width << "x" << a.height << " at " << p.first << "," << p.second;
        }
    }
}

TEST(ZeroWidthArcs, FullCirclesAreThinSymmetricOutlines) {
    Canvas c(3, 7, 140, 140);
    for (int d = 1; d <= 64; ++d) {
        CheckOutline(c, Arc(2, 3, d, d));
    }
    CheckOutline(c, Arc(2, 3, 100, 100)); // the eight-way path
    CheckOutline(c, Arc(2, 3, 101, 101)); // the general loop
}

TEST(ZeroWidthArcs, FullEllipsesAreThinSymmetricOutlines) {
    Canvas c(0, 0, 80, 80);
    for (int w = 1; w <= 48; w += 3) {
        for (int h = 1; h <= 48; h += 4) {
            CheckOutline(c, Arc(4, 5, w, h));
        }
    }
}

TEST(ZeroWidthArcs, QuartersMakeUpTheFullOutline) {
    Canvas c(0, 0, 80, 80);
    for (const xArc full :
         {Arc(5, 5, 40, 40), Arc(5, 5, 41, 41), Arc(5, 5, 60, 30), Arc(5, 5, 31, 50)}) {
        const PixelSet whole = Draw(c, {full});
        PixelSet pieces;
        for (int q = 0; q < 4; ++q) {
            xArc quarter = full;
            quarter.angle1 = static_cast<std::int16_t>(q * 5760);
            quarter.angle2 = 5760;
            const PixelSet part = Draw(c, {quarter});
            for (const Pixel &p : part) {
                EXPECT_EQ(whole.count(p), 1u) << "quarter " << q;
                // each quarter stays on its side of the centre lines
                const int X = 2 * p.first - (2 * full.x + full.width);
                const int Y = 2 * p.second - (2 * full.y + full.height);
                EXPECT_TRUE((q == 0 || q == 3) ? X >= -1 : X <= 1) << q;
                EXPECT_TRUE(q <= 1 ? Y <= 1 : Y >= -1) << q;
            }
            pieces.insert(part.begin(), part.end());
        }
        EXPECT_TRUE(SamePixels(pieces, whole)) << full.width << "x" << full.height;
    }
}

TEST(ZeroWidthArcs, DashesFollowTheOutlineAndRunOnAcrossJoinedArcs) {
    Canvas c(0, 0, 80, 80);
    c.gc.lineStyle = LineOnOffDash;
    c.SetDashes({5, 3});
    const PixelSet whole = [&] {
        c.gc.lineStyle = LineSolid;
        PixelSet s = Draw(c, {Arc(5, 5, 60, 60)});
        c.gc.lineStyle = LineOnOffDash;
        return s;
    }();
    const PixelSet dashed = Draw(c, {Arc(5, 5, 60, 60)});
    for (const Pixel &p : dashed) {
        EXPECT_EQ(whole.count(p), 1u);
    }
    // five of every eight points
    EXPECT_NEAR(static_cast<double>(dashed.size()) / static_cast<double>(whole.size()), 5.0 / 8,
                0.05);
    EXPECT_TRUE(c.spanCalls.empty() == false);
    // Two halves meeting at 180 degrees continue the pattern: the same pixels as one arc.
    const PixelSet one = Draw(c, {Arc(5, 5, 60, 60, 0, 23000)});
    const PixelSet two = Draw(c, {Arc(5, 5, 60, 60, 0, 11520), Arc(5, 5, 60, 60, 11520, 11480)});
    EXPECT_TRUE(SamePixels(two, one));

    c.gc.lineStyle = LineDoubleDash; // the gaps in the background, the foreground restored
    Draw(c, {Arc(5, 5, 60, 60)});
    EXPECT_TRUE(SamePixels(c.Set(1), dashed));
    EXPECT_TRUE(SamePixels(c.Set(1) + c.Set(2), whole));
    EXPECT_EQ(c.gc.fgPixel, 1u);
}

TEST(ZeroWidthArcs, LargeNonCircularArcsGoToTheWideArcCode) {
    Canvas c(0, 0, 80, 80);
    // The wide-arc code strokes the large arc (its left end lies on the canvas); the small arc
    // is drawn as well.
    const PixelSet got = Draw(c, {Arc(0, 0, 801, 10), Arc(5, 5, 20, 20)});
    const PixelSet small = Draw(c, {Arc(5, 5, 20, 20)});
    const PixelSet large = Draw(c, {Arc(0, 0, 801, 10)});
    EXPECT_FALSE(large.empty());
    EXPECT_TRUE(SamePixels(got, small + large));
}

// The box passes over stretches of the outline it cannot show: what is left is exactly the
// unboxed outline's points that fall in the box, in the same order, so no visible pixel
// changes (and nothing painted twice for xor is lost or added).
TEST(ZeroWidthArcs, BoxedPointsAreTheOutlineCutToTheBox) {
    struct Case {
        xArc arc;
        int boxSize;
    };
    const Case cases[] = {
        {Arc(-32768, -32768,     65535,  65535),              200                         }, // odd circle: the general loop
        {Arc(-32768, -32768,     65534,  65534),              200                         }, // even circle: eight-way
        {Arc(-30000, -25000,     60001,  60001,               1000,                         17000), 200}, // partial, counter-clockwise
        {Arc(-30000,       -25000,                 60000,              60000,                     20000,                            -9000), 150}, // partial, clockwise
        {Arc(-20000,     -20000,         40001,            40001,           2870,   2900), 100}, // across an octant boundary
        {Arc(-20000,     -20000,  40000,40000,17000,                    23040), 100}, // full turn through masks
        {Arc(-20000, -20000, 40000, 40000,                       -5000,                                                  -20000), 100},
        {Arc(0,       0,                 800,              300,                           500,                                                  15000), 40}, // ellipses
        {Arc(0,     0,        301,           799,        -3000,12000), 40},
        {Arc(0,       0,800,800,0,23040), 40},
        {Arc(3,      4,           37,       37),             6                            },
        {Arc(3,        4,                  20,                    13,                                11000,                                                            -7000), 5},
        {Arc(3,         4,             1,                 9),                                                              3                                                                                                                                      },
    };
    // Where the box sits, as fractions of the arc's extent: over the outline, inside it,
    // outside it, on the centre lines and at the diagonals.
    const double at[] = {-0.1, 0.0, 0.07, 0.15, 0.48, 0.5, 0.85, 0.93, 0.99};
    std::vector<xPoint> all(8 * 65536 + 64);
    std::vector<xPoint> boxed(all.size());
    for (const Case &c : cases) {
        const int n = GenerateZeroArcPoints(&c.arc, all.data(), static_cast<int>(all.size()));
        for (const double fx : at) {
            for (const double fy : at) {
                const int x1 = c.arc.x + static_cast<int>(fx * c.arc.width);
                const int y1 = c.arc.y + static_cast<int>(fy * c.arc.height);
                const SpanClipBox box{x1, y1, x1 + c.boxSize, y1 + c.boxSize};
                SCOPED_TRACE(::testing::Message()
                             << c.arc.width << "x" << c.arc.height << " " << c.arc.angle1 << "+"
                             << c.arc.angle2 << " box at " << x1 << "," << y1);
                std::vector<std::pair<int, int>> want;
                for (int i = 0; i < n; ++i) {
                    if (all[i].x >= box.x1 && all[i].x < box.x2 && all[i].y >= box.y1 &&
                        all[i].y < box.y2) {
                        want.emplace_back(all[i].x, all[i].y);
                    }
                }
                const int m = GenerateZeroArcPoints(&c.arc, boxed.data(),
                                                    static_cast<int>(boxed.size()), &box);
                std::vector<std::pair<int, int>> got;
                for (int i = 0; i < m; ++i) {
                    got.emplace_back(boxed[i].x, boxed[i].y);
                }
                ASSERT_EQ(got, want);
            }
        }
    }
}

// A huge arc on a small drawable paints the pixels of the whole outline that fall on it, and
// nothing of the outline beyond the coordinate space wraps round onto it.
TEST(ZeroWidthArcs, HugeArcOnASmallDrawable) {
    Canvas c(30, 40, 200, 200);
    c.gc.alu = GXxor;
    const xArc arc = Arc(-32300, -32300, 38000, 38000, 3000, -20000);
    const PixelSet got = Draw(c, {arc});
    std::vector<xPoint> all(8 * 65536);
    const int n = GenerateZeroArcPoints(&arc, all.data(), static_cast<int>(all.size()));
    std::map<Pixel, int> times;
    for (int i = 0; i < n; ++i) {
        if (all[i].x >= 0 && all[i].x < 200 && all[i].y >= 0 && all[i].y < 200) {
            ++times[{all[i].x, all[i].y}];
        }
    }
    PixelSet want;
    for (const auto &[p, k] : times) {
        if (k % 2 == 1) {
            want.insert(p);
        }
    }
    EXPECT_FALSE(want.empty());
    EXPECT_TRUE(SamePixels(got, want));

    // The bottom of this circle lies at y = 65635, past the last coordinate: the top (y = 100)
    // is all that shows.
    const PixelSet top = Draw(c, {Arc(-32668, 100, 65535, 65535)});
    EXPECT_FALSE(top.empty());
    for (const Pixel &p : top) {
        EXPECT_GE(p.second, 100) << p.first;
    }
}

TEST(ZeroWidthArcs, DegenerateSizes) {
    Canvas c(0, 0, 40, 40);
    EXPECT_TRUE(Draw(c, {Arc(5, 5, 0, 0)}).empty());
    EXPECT_FALSE(Draw(c, {Arc(5, 5, 0, 10)}).empty()); // a vertical line
    EXPECT_FALSE(Draw(c, {Arc(5, 5, 10, 0)}).empty()); // a horizontal line
}

} // namespace
} // namespace zero_arc_test
