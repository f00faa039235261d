// One-pixel lines and closed shapes of our GDI. Lines follow the zero-width rule of the X
// protocol without their end point (checked against the closed form); shapes keep inside their
// box less its right column and bottom row.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/platform/gdi/gdi_fixture.h"

namespace tx_test {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

class ShapesTest : public GdiTest {
  protected:
    HDC Canvas() {
        HDC dc = MemoryDC(64, 64, true);
        PatBlt(dc, 0, 0, 64, 64, BLACKNESS);
        Keep(SelectObject(dc, CreatePen(PS_SOLID, 1, 0xFFFFFF)));
        return dc;
    }
    static PixelSet Ink(HDC dc) {
        PixelSet out;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                if (GetPixel(dc, x, y) != 0) {
                    out.insert({x, y});
                }
            }
        }
        return out;
    }
};

TEST_F(ShapesTest, LinesFollowTheZeroWidthRuleWithoutTheEndPoint) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> coordinate(0, 63);
    for (int trial = 0; trial < 300; ++trial) {
        HDC dc = Canvas();
        const int x0 = coordinate(random), y0 = coordinate(random);
        const int x1 = coordinate(random), y1 = coordinate(random);
        MoveToEx(dc, x0, y0, nullptr);
        LineTo(dc, x1, y1);
        PixelSet want;
        const int adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
        const bool xMajor = adx > ady;
        const long a = xMajor ? adx : ady, b = xMajor ? ady : adx;
        for (long i = 0; i < a; ++i) {
            const int minor = static_cast<int>((2 * i * b + a) / (2 * a));
            const int major = static_cast<int>(i);
            const int sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
            want.insert(xMajor ? std::make_pair(x0 + major * sx, y0 + minor * sy)
                               : std::make_pair(x0 + minor * sx, y0 + major * sy));
        }
        ASSERT_EQ(Ink(dc), want) << x0 << "," << y0 << " to " << x1 << "," << y1;
    }
    // Half-way ties step whichever way the line runs.
    HDC dc = Canvas();
    MoveToEx(dc, 2, 1, nullptr);
    LineTo(dc, 0, 0);
    EXPECT_EQ(Ink(dc), (PixelSet{
                           {2, 1},
                           {1, 0}
    }));
}

TEST_F(ShapesTest, RectanglesAndEllipsesKeepInsideTheirBox) {
    HDC dc = Canvas();
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 5, 6, 16, 10); // the outline of [5, 15] x [6, 9]
    PixelSet want;
    for (int x = 5; x <= 15; ++x) {
        want.insert({x, 6});
        want.insert({x, 9});
    }
    for (int y = 6; y <= 9; ++y) {
        want.insert({5, y});
        want.insert({15, y});
    }
    EXPECT_EQ(Ink(dc), want);

    for (const auto &[w, h] : std::vector<std::pair<int, int>>{
             {20, 20},
             {31, 12},
             {7,  40}
    }) {
        HDC e = Canvas();
        SelectObject(e, GetStockObject(WHITE_BRUSH));
        Ellipse(e, 10, 11, 10 + w, 11 + h);
        const PixelSet filled = Ink(e);
        ASSERT_FALSE(filled.empty());
        for (const auto &[x, y] : filled) {
            // The pen reaches the last column and row inside the box where the curve passes
            // through their centres.
            EXPECT_TRUE(x >= 10 && x < 10 + w && y >= 11 && y < 11 + h) << x << "," << y;
        }
        // The whole-ellipse arc (equal end points) is the filled ellipse's outline, and a
        // quarter is part of it.
        HDC outline = Canvas();
        Arc(outline, 10, 11, 10 + w, 11 + h, 0, 0, 0, 0);
        const PixelSet ring = Ink(outline);
        HDC quarter = Canvas();
        Arc(quarter, 10, 11, 10 + w, 11 + h, 10 + w, 11 + h / 2, 10 + w / 2, 11);
        const PixelSet part = Ink(quarter);
        EXPECT_LT(part.size(), ring.size());
        for (const auto &p : part) {
            EXPECT_EQ(ring.count(p), 1u);
            EXPECT_GE(p.first, 10 + w / 2 - 1); // the upper right quarter
            EXPECT_LE(p.second, 11 + h / 2 + 1);
        }
        for (const auto &p : ring) {
            EXPECT_EQ(filled.count(p), 1u);
        }
    }
}

TEST_F(ShapesTest, ThinOutlineIsAsSymmetricAsItsCurve) {
    // Boxes whose curve passes through the centres of their outer pixels: the one-pixel pen
    // lights the first and the last column and row inside the box, as an X arc touches its
    // bounding box on every side.
    for (const auto &[w, h] : std::vector<std::pair<int, int>>{
             {20, 20},
             {40, 40},
             {16, 30},
             {56, 24}
    }) {
        HDC outline = Canvas();
        Arc(outline, 3, 4, 3 + w + 1, 4 + h + 1, 0, 0, 0, 0);
        long left = LONG_MAX, top = LONG_MAX, right = LONG_MIN, bottom = LONG_MIN;
        for (const auto &[x, y] : Ink(outline)) {
            left = std::min<long>(left, x);
            top = std::min<long>(top, y);
            right = std::max<long>(right, x);
            bottom = std::max<long>(bottom, y);
        }
        EXPECT_EQ(std::vector<long>({left, top, right, bottom}),
                  std::vector<long>({3, 4, 3 + w, 4 + h}))
            << w << "x" << h;
    }
}

struct Extremes {
    long left, top, right, bottom;
    bool operator==(const Extremes &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Extremes &e) {
    return out << "x " << e.left << ".." << e.right << ", y " << e.top << ".." << e.bottom;
}

Extremes ExtremesOf(const std::set<std::pair<int, int>> &pixels) {
    Extremes e{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (const auto &[x, y] : pixels) {
        e = {std::min<long>(e.left, x), std::min<long>(e.top, y), std::max<long>(e.right, x),
             std::max<long>(e.bottom, y)};
    }
    return e;
}

TEST_F(ShapesTest, ThinOutlinesTouchEverySideOfTheirBoxAtEverySize) {
    // The box [x, x + w] x [y, y + h] is given as GDI's (x, y, x + w + 1, y + h + 1). Odd
    // sides put the curve's extreme points between two pixel centres; long thin boxes leave
    // them far from the ellipse's other pixels.
    struct Case {
        int w, h;
    };
    std::vector<Case> cases;
    for (int n = 3; n <= 40; ++n) {
        cases.push_back({n, n});
    }
    for (const Case extra : {
             Case{17, 6 },
             {6,  17},
             {40, 3 },
             {3,  40},
             {31, 4 },
             {5,  33},
             {9,  22},
             {22, 9 }
    }) {
        cases.push_back(extra);
    }
    const int x = 3;
    const int y = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const Extremes box{x, y, x + c.w, y + c.h};
        const int r = x + c.w + 1;
        const int b = y + c.h + 1;
        HDC whole = Canvas();
        Arc(whole, x, y, r, b, 0, 0, 0, 0);
        const PixelSet ring = Ink(whole);
        EXPECT_EQ(ExtremesOf(ring), box);
        HDC outlined = Canvas();
        SelectObject(outlined, GetStockObject(NULL_BRUSH));
        Ellipse(outlined, x, y, r, b);
        EXPECT_EQ(Ink(outlined), ring);
        HDC filled = Canvas();
        SelectObject(filled, GetStockObject(WHITE_BRUSH));
        Ellipse(filled, x, y, r, b);
        EXPECT_EQ(ExtremesOf(Ink(filled)), box);
        // Each pixel once: inverting draws the same pixels as copying.
        HDC inverted = Canvas();
        SetROP2(inverted, R2_NOT);
        Arc(inverted, x, y, r, b, 0, 0, 0, 0);
        EXPECT_EQ(Ink(inverted), ring);
        // The upper right quarter, from the radial just above the centre row (or on it) to
        // the one just right of the centre column (or on it): it holds the right side's upper
        // extreme pixel and the top side's right one.
        const long cx2 = 2L * x + c.w;
        const long cy2 = 2L * y + c.h;
        HDC quarter = Canvas();
        Arc(quarter, x, y, r, b, r + 20, static_cast<int>(cy2 / 2), static_cast<int>((cx2 + 1) / 2),
            y - 20);
        EXPECT_EQ(ExtremesOf(Ink(quarter)), (Extremes{(cx2 + 1) / 2, y, x + c.w, cy2 / 2}));
    }
}

// The ellipse rule of the shapes, in doubled integer coordinates: inside the ellipse of box
// [l, r - 1] x [t, b - 1] grown by d on each semi-axis when the centre is, a centre on the
// curve counting when it lies left of the centre (or straight above it).
// closed: a centre on the curve counts on every side (the one-pixel pen's outline).
bool InsideRule(long l, long t, long r, long b, long d, long x, long y, bool closed = false) {
    const long w = r - 1 - l + d;
    const long h = b - 1 - t + d;
    if (w <= 0 || h <= 0) {
        return false;
    }
    const long X = 2 * x - (l + r - 1);
    const long Y = 2 * y - (t + b - 1);
    const long lhs = X * X * h * h + Y * Y * w * w;
    const long rhs = w * w * h * h;
    return lhs < rhs || (lhs == rhs && (closed || X < 0 || (X == 0 && Y < 0)));
}

// The one-pixel pen's region: inside or on the ellipse grown by half a pixel, and the pixels
// where the curve meets the box's sides (the side's pixel in the centre row or the two rows
// about the centre, and likewise for the top and bottom rows).
bool ThinPenRule(long l, long t, long r, long b, long x, long y) {
    if (x < l || x >= r || y < t || y >= b) {
        return false;
    }
    return InsideRule(l, t, r, b, 1, x, y, true) ||
           ((x == l || x == r - 1) && std::abs(2 * y - (t + b - 1)) <= 1) ||
           ((y == t || y == b - 1) && std::abs(2 * x - (l + r - 1)) <= 1);
}

TEST_F(ShapesTest, ShapesLargerThanTheSurfaceKeepThePixelRule) {
    // Boxes far larger than the 64 x 64 surface, partly off it, and small ones: each row's
    // pixels are found from the curve, and must be those of the per-pixel rule.
    struct Case {
        int l, t, r, b, pen;
    };
    const Case cases[] = {
        {-900,  -40,   1100, 3000, 1},
        {-900,  -40,   1100, 3000, 7},
        {10,    11,    52,   40,   1},
        {10,    11,    52,   40,   4},
        {-3000, -10,   70,   2500, 1},
        {30,    -2000, 4000, 70,   3},
        {-20,   -20,   90,   90,   2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.l << "," << c.t << " " << c.r << "," << c.b << " pen " << c.pen);
        PixelSet filled;
        PixelSet outline;
        const long grow = c.pen > 1 ? c.pen : 0;
        for (long y = 0; y < 64; ++y) {
            for (long x = 0; x < 64; ++x) {
                auto in = [&](long px, long py, long d) {
                    return InsideRule(c.l, c.t, c.r, c.b, d, px, py);
                };
                auto on_or_in = [&](long px, long py) {
                    return ThinPenRule(c.l, c.t, c.r, c.b, px, py);
                };
                if (in(x, y, 0) && x >= c.l && x < c.r && y >= c.t && y < c.b) {
                    filled.insert({x, y});
                }
                const bool on =
                    grow > 0 ? in(x, y, grow) && !in(x, y, -grow)
                             : on_or_in(x, y) && (!on_or_in(x - 1, y) || !on_or_in(x + 1, y) ||
                                                  !on_or_in(x, y - 1) || !on_or_in(x, y + 1));
                if (on) {
                    outline.insert({x, y});
                }
            }
        }
        HDC fill = Canvas();
        SelectObject(fill, GetStockObject(NULL_PEN));
        SelectObject(fill, GetStockObject(WHITE_BRUSH));
        Ellipse(fill, c.l, c.t, c.r, c.b);
        EXPECT_EQ(Ink(fill), filled);
        HDC ring = Canvas();
        Keep(SelectObject(ring, CreatePen(PS_SOLID, c.pen, 0xFFFFFF)));
        Arc(ring, c.l, c.t, c.r, c.b, 0, 0, 0, 0);
        EXPECT_EQ(Ink(ring), outline);
    }
}

} // namespace
} // namespace tx_test
