// The sub-pixel polygon fill's row rounding and the degree functions' exact values.
#include <cmath>

#include <gtest/gtest.h>

#include "drawing/subpixel_polygon.h"
#include "tests/drawing/span_canvas.h"

namespace subpixel_polygon_test {
namespace {

using namespace span_canvas;

TEST(FillPolygonSubpixel, RowsStartAtTheCeilingOfTheShiftedTop) {
    Canvas c(10, 20, 40, 40);
    const SubpixelPoint square[] = {
        {2.0,  3.5 },
        {12.0, 3.5 },
        {12.0, 13.5},
        {2.0,  13.5}
    };
    FillPolygonSubpixel(&c.drawable, &c.gc, 4, square, 1, 2, 0.5, 1.5); // top at 5.0
    // x from ceil(2.5) to ceil(12.5) exclusive, rows ceil(5.0) .. ceil(15.0 - 1)
    EXPECT_TRUE(SamePixels(c.Set(), Rect(4, 7, 10, 10)));
    c.Clear();
    const SubpixelPoint raised[] = {
        {2.0,  3.500002},
        {12.0, 3.500002},
        {12.0, 13.5    },
        {2.0,  13.5    }
    };
    FillPolygonSubpixel(&c.drawable, &c.gc, 4, raised, 1, 2, 0.5, 1.5); // top at 5.000002
    EXPECT_TRUE(SamePixels(c.Set(), Rect(4, 8, 10, 9)));
    ASSERT_FALSE(c.spanCalls.empty());
    EXPECT_TRUE(c.spanCalls[0].sorted);
}

TEST(FillPolygonSubpixel, TrianglesAndDegenerateInput) {
    Canvas c(0, 0, 40, 40);
    const SubpixelPoint triangle[] = {
        {10.0, 2.0 },
        {20.0, 22.0},
        {0.0,  22.0}
    };
    FillPolygonSubpixel(&c.drawable, &c.gc, 3, triangle, 0, 0, 0.0, 0.0);
    const PixelSet got = c.Set();
    EXPECT_EQ(got.count(Pixel(10, 12)), 1u);
    EXPECT_EQ(got.count(Pixel(1, 12)), 0u);
    EXPECT_EQ(got.count(Pixel(10, 22)), 0u); // the bottom row is not filled
    c.Clear();
    FillPolygonSubpixel(&c.drawable, &c.gc, 2, triangle, 0, 0, 0.0, 0.0);
    EXPECT_TRUE(c.spanCalls.empty());
}

TEST(DegreeFunctions, ExactAtRightAngles) {
    EXPECT_EQ(DegreeCos(360), 1.0);
    EXPECT_EQ(DegreeCos(-720), std::cos(-720 * 0.017453292519943295));
    EXPECT_EQ(DegreeSin(-90), -1.0);
    EXPECT_EQ(DegreeSin(180), 0.0);
    EXPECT_EQ(DegreeCos(90), 0.0);
    EXPECT_EQ(DegreeAtan2(1, -1), 135.0);
    EXPECT_EQ(DegreeAtan2(0, -0.5), 180.0);
    EXPECT_EQ(DegreeAtan2(-2, 2), 315.0);
    EXPECT_EQ(DegreeAsin(-1), -90.0);
    EXPECT_EQ(CubeRoot(0), 0.0);
    EXPECT_NEAR(CubeRoot(27), 3.0, 1e-12);
    EXPECT_NEAR(CubeRoot(-1e-18), -1e-6, 1e-12); // rounding noise below zero stays small
}

} // namespace
} // namespace subpixel_polygon_test
