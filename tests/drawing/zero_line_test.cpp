// Zero-width lines against the protocol's thin-line rule, computed here in closed form: on a
// segment of major length a and minor length b, the pixel at major step i lies
// floor((2ib + a) / 2a) minor steps from the start (exact half-way ties step diagonally).
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/zero_line.h"
#include "tests/drawing/span_canvas.h"
#include "tests/support/thin_line.h"

namespace zero_line_test {
namespace {

using namespace span_canvas;

// The pixels of the segment (end point excluded), in the coordinates given.
PixelSet Oracle(long x1, long y1, long x2, long y2) {
    PixelSet out;
    WalkThinLine(x1, y1, x2, y2, [&](long x, long y) {
        out.insert({static_cast<int>(x), static_cast<int>(y)});
    });
    return out;
}

PixelSet InBox(const PixelSet &pixels, int width, int height) {
    PixelSet out;
    for (const Pixel &p : pixels) {
        if (p.first >= 0 && p.second >= 0 && p.first < width && p.second < height) {
            out.insert(p);
        }
    }
    return out;
}

void Line(Canvas &c, std::vector<xPoint> points, int mode = CoordModeOrigin) {
    miZeroWidthLines(&c.drawable, &c.gc, mode, static_cast<int>(points.size()), points.data());
}

TEST(ZeroWidthLines, RandomSegmentsFollowTheThinLineRule) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> coord(0, 63);
    Canvas c(10, 20, 64, 64);
    for (int n = 0; n < 3000; ++n) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        c.Clear();
        Line(c, {
                    {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1)},
                    {static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)}
        });
        PixelSet want = Oracle(x1, y1, x2, y2);
        want.insert({x2, y2});
        ASSERT_TRUE(SamePixels(c.Set(), want)) << x1 << "," << y1 << " - " << x2 << "," << y2;
        ASSERT_EQ(c.MaxWrites(), 1);
        for (const SpanCall &call : c.spanCalls) {
            EXPECT_FALSE(call.sorted);
        }
    }
}

TEST(ZeroWidthLines, HalfWayTiesStepDiagonally) {
    Canvas c(0, 0, 10, 10);
    Line(c, {
                {0, 0},
                {2, 1}
    });
    EXPECT_TRUE(SamePixels(c.Set(), {
                                        {0, 0},
                                        {1, 1},
                                        {2, 1}
    }));
    c.Clear();
    Line(c, {
                {2, 1},
                {0, 0}
    });
    EXPECT_TRUE(SamePixels(c.Set(), {
                                        {2, 1},
                                        {1, 0},
                                        {0, 0}
    }));
}

TEST(ZeroWidthLines, ClippedSegmentsDrawExactlyTheUnclippedPixelsInside) {
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> coord(-300, 300);
    std::uniform_int_distribution<int> size(1, 80);
    for (int n = 0; n < 3000; ++n) {
        const int width = size(rng), height = size(rng);
        Canvas c(coord(rng), coord(rng), width, height);
        // The device does not clip here: the generic code alone keeps to the drawable. A box
        // limit below 0 counts as 32767 (compared unsigned), so a drawable whose right or
        // bottom edge lies left of or above the screen is left to the device's clip.
        c.clipToDrawable = c.drawable.x + width - 1 < 0 || c.drawable.y + height - 1 < 0;
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        Line(c, {
                    {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1)},
                    {static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)}
        });
        PixelSet want = Oracle(x1, y1, x2, y2);
        want.insert({x2, y2});
        ASSERT_TRUE(SamePixels(c.Set(), InBox(want, width, height)))
            << x1 << "," << y1 << " - " << x2 << "," << y2 << " in " << width << "x" << height;
    }
}

TEST(ZeroWidthLines, CoordinatesAtTheEndsOfTheRangeClipInClosedForm) {
    struct Case {
        int originX, originY;
        xPoint a, b;
    };
    const Case cases[] = {
        {0,     0,     {-32768, -32768}, {32767, 32767} },
        {-200,  100,   {32767, -32768},  {-32768, 32000}},
        {32740, 32740, {-32768, 1},      {32767, 5}     },
        {32740, 0,     {10, -32768},     {20, 32767}    },
        {0,     0,     {-100, 3},        {100, 5}       },
    };
    for (const Case &k : cases) {
        Canvas c(k.originX, k.originY, 50, 50);
        c.clipToDrawable = false;
        Line(c, {k.a, k.b});
        PixelSet want = Oracle(k.a.x, k.a.y, k.b.x, k.b.y);
        want.insert({k.b.x, k.b.y});
        // The box stops at screen coordinate 32767.
        const int right = std::min(50, 32768 - k.originX);
        const int bottom = std::min(50, 32768 - k.originY);
        EXPECT_TRUE(SamePixels(c.Set(), InBox(want, right, bottom))) << k.a.x << "," << k.a.y;
    }
}

TEST(ZeroWidthLines, LastPixelRules) {
    Canvas c(0, 0, 40, 40);
    Line(c, {
                {0, 5},
                {9, 5}
    });
    EXPECT_TRUE(SamePixels(c.Set(), Rect(0, 5, 10, 1)));
    c.Clear();
    c.gc.capStyle = CapNotLast;
    Line(c, {
                {0, 5},
                {9, 5}
    });
    EXPECT_TRUE(SamePixels(c.Set(), Rect(0, 5, 9, 1)));
    c.gc.capStyle = CapButt;

    c.Clear(); // two equal points: one pixel; one point: nothing
    Line(c, {
                {3, 3},
                {3, 3}
    });
    EXPECT_TRUE(SamePixels(c.Set(), {
                                        {3, 3}
    }));
    c.Clear();
    Line(c, {
                {3, 3}
    });
    EXPECT_TRUE(c.Set().empty());

    c.Clear(); // a closed triangle paints its first point once
    c.gc.alu = GXxor;
    Line(c, {
                {5,  5 },
                {30, 8 },
                {12, 30},
                {5,  5 }
    });
    EXPECT_EQ(c.MaxWrites(), 1);
    EXPECT_EQ(c.pixels[Pixel(5, 5)], 1u);
    c.Clear(); // the same relative to the previous point
    Line(c,
         {
             {5,   5  },
             {25,  3  },
             {-18, 22 },
             {-7,  -25}
    },
         CoordModePrevious);
    EXPECT_EQ(c.MaxWrites(), 1);
    EXPECT_EQ(c.Set().count(Pixel(5, 5)), 1u);
    c.gc.alu = GXcopy;

    c.Clear(); // both ends left of the drawable: nothing, not even the last pixel
    Line(c, {
                {-10, 5},
                {-3,  9}
    });
    EXPECT_TRUE(c.Set().empty());
    EXPECT_TRUE(c.spanCalls.empty());
}

TEST(ZeroWidthLines, OneSpanPerRowPerSegment) {
    Canvas c(0, 0, 100, 100);
    Line(c, {
                {0,  0},
                {90, 3},
                {10, 3}
    });
    ASSERT_EQ(c.spanCalls.size(), 2u);
    EXPECT_EQ(c.spanCalls[0].count, 4); // rows 0..3 of the first segment (its end excluded)
    EXPECT_EQ(c.spanCalls[1].count, 1); // the second segment plus the last pixel
}

TEST(StepDash, WrapsWholePatternsAndLandsInsideADash) {
    const std::uint8_t dash[] = {3, 2};
    int index = 0;
    int offset = 1;
    StepDash(13, &index, dash, 2, &offset);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(offset, 1);
    index = 0;
    offset = 0;
    StepDash(2, &index, dash, 2, &offset); // inside the first dash
    EXPECT_EQ(index, 0);
    EXPECT_EQ(offset, 2);
    StepDash(1, &index, dash, 2, &offset); // exactly to its end
    EXPECT_EQ(index, 1);
    EXPECT_EQ(offset, 0);
}

TEST(ZeroWidthDashedLines, DrawAtWidthOneAndLeaveTheWidthAtZero) {
    Canvas c(5, 5, 40, 20);
    c.gc.lineStyle = LineOnOffDash;
    c.SetDashes({4, 4});
    xPoint points[] = {
        {0,  5},
        {20, 5}
    };
    ZeroWidthDashedLines(&c.drawable, &c.gc, CoordModeOrigin, 2, points);
    EXPECT_EQ(c.gc.lineWidth, 0);
    EXPECT_TRUE(SamePixels(c.Set(), Rect(0, 5, 4, 1) + Rect(8, 5, 4, 1) + Rect(16, 5, 4, 1)));
}

} // namespace
} // namespace zero_line_test
