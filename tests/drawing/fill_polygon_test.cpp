// Polygon fill against the protocol's rules: a pixel is inside when its centre is inside the
// polygon under the fill rule; pixels whose centre lies within one pixel of an edge are left to
// the boundary rules and checked only in the exact cases.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/fill_polygon.h"
#include "tests/drawing/span_canvas.h"

namespace {

using namespace span_canvas;

struct PointD {
    double x;
    double y;
};

// Winding number of the point against the closed polygon.
int WindingNumber(const std::vector<xPoint> &polygon, PointD p) {
    int winding = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const xPoint &a = polygon[i];
        const xPoint &b = polygon[(i + 1) % polygon.size()];
        if (a.y <= p.y) {
            if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) {
                ++winding;
            }
        } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
            --winding;
        }
    }
    return winding;
}

double DistanceToEdges(const std::vector<xPoint> &polygon, PointD p) {
    double best = 1e9;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        PointD a{static_cast<double>(polygon[i].x), static_cast<double>(polygon[i].y)};
        const xPoint &n = polygon[(i + 1) % polygon.size()];
        PointD b{static_cast<double>(n.x), static_cast<double>(n.y)};
        double dx = b.x - a.x;
        double dy = b.y - a.y;
        double length = dx * dx + dy * dy;
        double t = length == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / length;
        t = std::fmax(0, std::fmin(1, t));
        best = std::fmin(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    }
    return best;
}

// Fills the polygon and checks every pixel clear of the edges against the rule.
void ExpectPolygon(const std::vector<xPoint> &polygon, int shape, unsigned rule) {
    Canvas canvas(0, 0, 64, 64);
    canvas.gc.fillRule = rule;
    std::vector<xPoint> points = polygon;
    miFillPoly(&canvas.drawable, &canvas.gc, shape, CoordModeOrigin,
               static_cast<int>(points.size()), points.data());
    int checked = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            PointD centre{x + 0.5, y + 0.5};
            if (DistanceToEdges(polygon, centre) <= 1.0) {
                continue;
            }
            int winding = WindingNumber(polygon, centre);
            bool inside = rule == WindingRule ? winding != 0 : (winding % 2) != 0;
            bool drawn = canvas.pixels.count({x, y}) != 0;
            EXPECT_EQ(drawn, inside) << "pixel " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    for (const auto &[pixel, writes] : canvas.writes) {
        EXPECT_EQ(writes, 1) << "pixel " << pixel.first << "," << pixel.second << " drawn twice";
    }
}

TEST(FillPolygon, RectangleCoversItsInsideOnlyByEitherRoute) {
    for (int shape : {0, 2}) {
        SCOPED_TRACE(shape);
        Canvas canvas(0, 0, 20, 20);
        std::vector<xPoint> points = {
            {0,  0 },
            {10, 0 },
            {10, 10},
            {0,  10},
        };
        miFillPoly(&canvas.drawable, &canvas.gc, shape, CoordModeOrigin, 4, points.data());
        PixelSet expected;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                expected.insert({x, y});
            }
        }
        PixelSet drawn;
        for (const auto &entry : canvas.pixels) {
            drawn.insert(entry.first);
        }
        EXPECT_EQ(drawn, expected);
        for (const SpanCall &call : canvas.spanCalls) {
            EXPECT_TRUE(call.sorted);
        }
    }
}

TEST(FillPolygon, ShapesFollowTheFillRule) {
    const std::vector<xPoint> star = {
        {32, 2 },
        {50, 60},
        {3,  22},
        {61, 22},
        {14, 60},
    };
    const std::vector<xPoint> triangle = {
        {5,  3 },
        {60, 20},
        {12, 58},
    };
    const std::vector<xPoint> concave = {
        {4,  4 },
        {60, 4 },
        {60, 60},
        {32, 20},
        {4,  60},
    };
    ExpectPolygon(star, 0, EvenOddRule);
    ExpectPolygon(star, 0, WindingRule);
    ExpectPolygon(triangle, 2, EvenOddRule);
    ExpectPolygon(triangle, 0, WindingRule);
    ExpectPolygon(concave, 1, EvenOddRule);
}

TEST(FillPolygon, StarCentreEmptyUnderEvenOddFilledUnderWinding) {
    const std::vector<xPoint> star = {
        {32, 2 },
        {50, 60},
        {3,  22},
        {61, 22},
        {14, 60},
    };
    for (unsigned rule : {EvenOddRule, WindingRule}) {
        Canvas canvas(0, 0, 64, 64);
        canvas.gc.fillRule = rule;
        std::vector<xPoint> points = star;
        miFillPoly(&canvas.drawable, &canvas.gc, 0, CoordModeOrigin, 5, points.data());
        EXPECT_EQ(canvas.pixels.count({32, 32}) != 0, rule == WindingRule);
        EXPECT_EQ(canvas.pixels.count({32, 10}), 1u); // a tip is inside under both rules
    }
}

TEST(FillPolygon, RelativePointsBecomeAbsoluteScreenPoints) {
    Canvas canvas(100, 50, 40, 40);
    std::vector<xPoint> points = {
        {2,   3 },
        {20,  0 },
        {-10, 15},
    };
    miFillPoly(&canvas.drawable, &canvas.gc, 2, CoordModePrevious, 3, points.data());
    std::vector<xPoint> absolute = {
        {102, 53},
        {122, 53},
        {112, 68},
    };
    for (std::size_t i = 0; i < absolute.size(); ++i) {
        EXPECT_EQ(points[i].x, absolute[i].x);
        EXPECT_EQ(points[i].y, absolute[i].y);
    }
    EXPECT_EQ(canvas.pixels.count({12, 5}), 1u);
    EXPECT_EQ(canvas.pixels.count({12, 20}), 0u);
}

TEST(FillPolygon, ConvexRouteDrawsNothingForABowTie) {
    Canvas canvas(0, 0, 40, 40);
    std::vector<xPoint> points = {
        {0,  0 },
        {30, 20},
        {30, 10},
        {0,  30},
    };
    // The left chain runs down to (30, 20), then up to (30, 10): not convex after all.
    miFillPoly(&canvas.drawable, &canvas.gc, 2, CoordModeOrigin, 4, points.data());
    EXPECT_TRUE(canvas.pixels.empty());
}

TEST(FillPolygon, ManyScanLinesUseMoreBucketBlocksAndSpanBatches) {
    // A zigzag with 30 distinct upper-vertex rows and more than 200 spans.
    std::vector<xPoint> points;
    for (int i = 0; i < 30; ++i) {
        points.push_back(
            {static_cast<std::int16_t>(i % 2 == 0 ? 0 : 10), static_cast<std::int16_t>(i * 8)});
    }
    points.push_back({40, 240});
    points.push_back({40, 0});
    Canvas canvas(0, 0, 64, 256);
    std::vector<xPoint> copy = points;
    miFillPoly(&canvas.drawable, &canvas.gc, 0, CoordModeOrigin, static_cast<int>(copy.size()),
               copy.data());
    EXPECT_GT(canvas.spanCalls.size(), 1u);
    EXPECT_EQ(canvas.pixels.count({30, 100}), 1u);
    EXPECT_EQ(canvas.pixels.count({45, 100}), 0u);
}

TEST(FillPolygon, AnEdgeMovedManyRowsAtOnceMatchesOneRowAtATime) {
    struct Case {
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {0,      0,      0,      10   },
        {0,      0,      7,      3    },
        {0,      0,      3,      7    },
        {5,      -4,     -9,     30   },
        {-32768, -32768, 32767,  32767},
        {32767,  -32768, -32768, 32767},
        {100,    0,      -65535, 65535},
        {0,      0,      65535,  1    },
        {3,      1,      -2,     65000},
    };
    for (const Case &c : cases) {
        for (int start : {0, 1, 2, 17}) {
            for (int n : {0, 1, 2, 3, 5, 13, 1000, 40000}) {
                if (start + n > c.y2 - c.y1) {
                    continue;
                }
                SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << ","
                                                  << c.y2 << " from " << start << " by " << n);
                EdgeStepper stepped{};
                SetupEdgeStepper(&stepped, c.x1, c.y1, c.x2, c.y2);
                for (int i = 0; i < start; ++i) {
                    AdvanceEdgeStepper(&stepped);
                }
                EdgeStepper jumped = stepped;
                for (int i = 0; i < n; ++i) {
                    AdvanceEdgeStepper(&stepped);
                }
                AdvanceEdgeStepperBy(&jumped, n);
                EXPECT_EQ(jumped.x, stepped.x);
                EXPECT_EQ(jumped.decision, stepped.decision);
            }
        }
    }
}

// A polygon reaching far above a small drawable: the rows above are passed in one go, and
// the rows on the drawable are the ones the same polygon gives on a drawable that holds it.
TEST(FillPolygon, RowsAboveTheDrawableAreSkippedWithoutChangingTheRest) {
    const std::vector<xPoint> shape = {
        {-300, -900 },
        {180,  40   },
        {-20,  60   },
        {150,  -700 },
        {40,   90   },
        {-5,   -1000},
        {90,   30   }
    };
    for (const int rule : {EvenOddRule, WindingRule}) {
        Canvas big(0, 0, 200, 1200);
        big.gc.fillRule = static_cast<unsigned>(rule);
        std::vector<xPoint> moved = shape;
        for (xPoint &p : moved) {
            p.y = static_cast<std::int16_t>(p.y + 1000);
        }
        miFillPoly(&big.drawable, &big.gc, 0, CoordModeOrigin, static_cast<int>(moved.size()),
                   moved.data());
        PixelSet want;
        for (const Pixel &p : big.Set()) {
            if (p.second >= 1000) {
                want.insert({p.first, p.second - 1000});
            }
        }
        Canvas small(0, 0, 200, 200);
        small.gc.fillRule = static_cast<unsigned>(rule);
        std::vector<xPoint> points = shape;
        miFillPoly(&small.drawable, &small.gc, 0, CoordModeOrigin, static_cast<int>(points.size()),
                   points.data());
        EXPECT_FALSE(want.empty());
        EXPECT_TRUE(SamePixels(small.Set(), want)) << "rule " << rule;
    }
}

} // namespace
