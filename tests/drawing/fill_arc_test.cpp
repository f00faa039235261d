// Filled arcs against the protocol's rule: a pixel is filled when its centre is inside the
// ellipse inscribed in the arc's rectangle; a centre on the ellipse counts when the inside is
// to its right, and the top point counts. Decided in integers: with X = 2px - (2x + w) and
// Y = 2py - (2y + h), inside is X²h² + Y²w² < w²h².
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/fill_arc.h"
#include "tests/drawing/span_canvas.h"

namespace fill_arc_test {
namespace {

using namespace span_canvas;

// -1 outside, 0 on the ellipse, 1 inside.
int EllipseSide(long px, long py, const xArc &a) {
    const long X = 2 * px - (2L * a.x + a.width);
    const long Y = 2 * py - (2L * a.y + a.height);
    const long w2 = static_cast<long>(a.width) * a.width;
    const long h2 = static_cast<long>(a.height) * a.height;
    const long lhs = X * X * h2 + Y * Y * w2;
    return lhs < w2 * h2 ? 1 : (lhs == w2 * h2 ? 0 : -1);
}

bool EllipseRule(long px, long py, const xArc &a) {
    const int side = EllipseSide(px, py, a);
    const long X = 2 * px - (2L * a.x + a.width);
    const long Y = 2 * py - (2L * a.y + a.height);
    return side > 0 || (side == 0 && (X < 0 || (X == 0 && Y < 0)));
}

// The quarter q (0: 0..90 degrees, 1: 90..180, 2: 180..270, 3: 270..360) with the tie rule
// on its rays: a vertical ray keeps the pixels whose inside is to their right, a horizontal
// ray those whose inside is below.
bool InQuarter(long px, long py, const xArc &a, int q) {
    const long X = 2 * px - (2L * a.x + a.width);
    const long Y = 2 * py - (2L * a.y + a.height);
    switch (q) {
    case 0:
        return X >= 0 && Y < 0;
    case 1:
        return X < 0 && Y < 0;
    case 2:
        return X < 0 && Y >= 0;
    default:
        return X >= 0 && Y >= 0;
    }
}

PixelSet Fill(Canvas &c, xArc arc) {
    c.Clear();
    miPolyFillArc(&c.drawable, &c.gc, 1, &arc);
    return c.Set();
}

TEST(PolyFillArc, FullEllipsesOfEverySmallSize) {
    Canvas c(7, -3, 80, 80);
    for (int w = 1; w <= 45; ++w) {
        for (int h = 1; h <= 45; ++h) {
            const xArc a = Arc(5, 6, w, h);
            PixelSet want;
            for (int y = 0; y < 80; ++y) {
                for (int x = 0; x < 80; ++x) {
                    if (EllipseRule(x, y, a)) {
                        want.insert({x, y});
                    }
                }
            }
            ASSERT_TRUE(SamePixels(Fill(c, a), want)) << w << "x" << h;
            ASSERT_LE(c.MaxWrites(), 1) << w << "x" << h;
        }
    }
}

TEST(PolyFillArc, LargeCirclesAndDoublePrecisionEllipses) {
    Canvas c(0, 0, 1000, 1000);
    // Circles of any size and ellipses over 800 pixels; ties of the double path are left out.
    for (const xArc a :
         {Arc(3, 2, 801, 801), Arc(1, 5, 900, 451), Arc(0, 0, 801, 800), Arc(40, 100, 300, 877)}) {
        const PixelSet got = Fill(c, a);
        const bool exact = a.width == a.height || (a.width <= 800 && a.height <= 800);
        long checked = 0;
        for (int y = 0; y < 1000; ++y) {
            for (int x = 0; x < 1000; ++x) {
                if (!exact && EllipseSide(x, y, a) == 0) {
                    continue;
                }
                ASSERT_EQ(got.count(Pixel(x, y)) == 1, EllipseRule(x, y, a))
                    << x << "," << y << " of " << a.width << "x" << a.height;
                ++checked;
            }
        }
        EXPECT_GT(checked, 900000);
    }
}

TEST(PolyFillArc, PieSlicesAtTheQuadrantAngles) {
    Canvas c(0, 0, 40, 40);
    for (int w = 2; w <= 29; ++w) {
        for (int h = 2; h <= 29; ++h) {
            for (int q = 0; q < 4; ++q) {
                const xArc a = Arc(4, 5, w, h, q * 5760, 5760);
                PixelSet want;
                for (int y = 0; y < 40; ++y) {
                    for (int x = 0; x < 40; ++x) {
                        if (EllipseRule(x, y, a) && InQuarter(x, y, a, q)) {
                            want.insert({x, y});
                        }
                    }
                }
                PixelSet got = Fill(c, a);
                // The slice from 270 to 360 degrees also takes its apex (the centre pixel).
                if (q == 3 && w % 2 == 0 && h % 2 == 0) {
                    want.insert({4 + w / 2, 5 + h / 2});
                }
                ASSERT_TRUE(SamePixels(got, want)) << w << "x" << h << " quarter " << q;
            }
            // Half slices: the upper and the lower half.
            for (int half = 0; half < 2; ++half) {
                const xArc a = Arc(4, 5, w, h, half * 11520, 11520);
                PixelSet want;
                for (int y = 0; y < 40; ++y) {
                    for (int x = 0; x < 40; ++x) {
                        if (EllipseRule(x, y, a) &&
                            (InQuarter(x, y, a, 2 * half) || InQuarter(x, y, a, 2 * half + 1))) {
                            want.insert({x, y});
                        }
                    }
                }
                ASSERT_TRUE(SamePixels(Fill(c, a), want)) << w << "x" << h << " half " << half;
            }
        }
    }
}

// Pies and chords at other angles derive their edges from rounded slopes: checked away from
// the edges (more than 1.5 pixels from the cut), on circles.
TEST(PolyFillArc, SlicesAtArbitraryAnglesCutWhereTheyShould) {
    Canvas c(0, 0, 90, 90);
    const double pi = std::acos(-1.0);
    for (unsigned mode : {ArcPieSlice, ArcChord}) {
        c.gc.arcMode = mode;
        for (int a1 : {0, 1000, 4000, 6000, 11000, 13000, 20000, -3000}) {
            for (int a2 : {700, 3000, 9000, 15000, 22000, -5000, -17000}) {
                const xArc a = Arc(5, 5, 80, 80, a1, a2);
                const PixelSet got = Fill(c, a);
                const double t1 = a1 / 64.0 * pi / 180;
                const double t2 = (a1 + a2) / 64.0 * pi / 180;
                const double from = std::min(t1, t2);
                const double sweep = std::fabs(t2 - t1);
                const double ex1 = std::cos(t1) * 40, ey1 = std::sin(t1) * 40;
                const double ex2 = std::cos(t2) * 40, ey2 = std::sin(t2) * 40;
                for (int y = 0; y < 90; ++y) {
                    for (int x = 0; x < 90; ++x) {
                        const double px = x - 45.0, py = 45.0 - y; // y upward
                        const double r = std::hypot(px, py);
                        if (std::fabs(r - 40) < 1.5) {
                            continue;
                        }
                        bool inside;
                        double margin;
                        if (mode == ArcPieSlice) {
                            double t = std::atan2(py, px) - from;
                            t = std::fmod(std::fmod(t, 2 * pi) + 2 * pi, 2 * pi);
                            inside = t < sweep;
                            // distance from the two rays (as lines is enough away from apex)
                            const double d1 = std::fabs(px * std::sin(t1) - py * std::cos(t1));
                            const double d2 = std::fabs(px * std::sin(t2) - py * std::cos(t2));
                            margin = std::min(d1, d2);
                            if (r < 3) {
                                continue;
                            }
                        } else {
                            // the side of the chord from end 1 to end 2 the arc lies on
                            const double cross =
                                (ex2 - ex1) * (py - ey1) - (ey2 - ey1) * (px - ex1);
                            const double len = std::hypot(ex2 - ex1, ey2 - ey1);
                            inside =
                                (a2 > 0) == (cross < 0); // the arc lies right of the chord's way
                            margin = std::fabs(cross) / len;
                        }
                        inside = inside && r < 40;
                        if (margin < 1.5) {
                            continue;
                        }
                        ASSERT_EQ(got.count(Pixel(x, y)) == 1, inside)
                            << x << "," << y << " angles " << a1 << "," << a2 << " mode " << mode;
                    }
                }
            }
        }
    }
}

TEST(PolyFillArc, DegenerateArcsAndAngleLimits) {
    Canvas c(0, 0, 40, 40);
    EXPECT_TRUE(Fill(c, Arc(5, 5, 1, 7)).empty()); // one wide, odd height
    EXPECT_FALSE(Fill(c, Arc(5, 5, 1, 8)).empty());
    EXPECT_TRUE(Fill(c, Arc(5, 5, 10, 10, 0, 0)).empty());
    EXPECT_TRUE(Fill(c, Arc(5, 5, 0, 10)).empty());
    const PixelSet full = Fill(c, Arc(5, 5, 20, 14));
    EXPECT_EQ(Fill(c, Arc(5, 5, 20, 14, 3000, -23040)), full);
    EXPECT_EQ(Fill(c, Arc(5, 5, 20, 14, 0, 32767)), full);
    const PixelSet almost = Fill(c, Arc(5, 5, 20, 14, 0, 23039));
    EXPECT_LE(almost.size(), full.size());
    EXPECT_EQ(Fill(c, Arc(5, 5, 20, 14, 30000, 5760)), Fill(c, Arc(5, 5, 20, 14, 6960, 5760)));
    // A pie from 0 to 90 degrees has no row of the lower half.
    for (const Pixel &p : Fill(c, Arc(5, 5, 20, 14, 0, 5760))) {
        EXPECT_LT(p.second, 12);
    }
}

TEST(PolyFillArc, HugeArcsTerminateAndStayInTheCoordinateSpace) {
    Canvas c(0, 0, 64, 64);
    for (const xArc a : {Arc(-32000, -32000, 65000, 65000), Arc(-32768, -1000, 65535, 2200),
                         Arc(-32768, -32768, 65535, 65535, 1000, 12000)}) {
        c.Clear();
        xArc arc = a;
        miPolyFillArc(&c.drawable, &c.gc, 1, &arc);
        for (const SpanCall &call : c.spanCalls) {
            EXPECT_LE(call.count, 65535 + 65535 / 2 + 1);
        }
    }
    c.Clear();
    xArc big = Arc(-32000, -32000, 65000, 65000);
    miPolyFillArc(&c.drawable, &c.gc, 1, &big);
    for (const Pixel &p : Rect(0, 0, 64, 64)) {
        ASSERT_EQ(c.Set().count(p), 1u);
    }
}

} // namespace
} // namespace fill_arc_test
