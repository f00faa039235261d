// Span generators clipped to the drawable: a shape far larger than a small drawable hands the
// device only spans inside the drawable, and those are exactly the big shape's pixels that
// fall there (the same shape drawn on a drawable large enough to hold it, then cut out).
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/client.h"
#include "core/regions/region.h"
#include "core/resources/resource.h"
#include "drawing/arc_segment.h"
#include "drawing/fill_polygon.h"
#include "drawing/wide_arc.h"
#include "drawing/wide_line.h"
#include "drawing/wide_piece.h"
#include "drawing/zero_arc.h"
#include "tests/core/server_client_fixture.h"
#include "tests/drawing/span_canvas.h"

namespace clipped_spans_test {
namespace {

using namespace span_canvas;

xArc Arc(int x, int y, int w, int h, int a1, int a2) {
    return {static_cast<std::int16_t>(x),  static_cast<std::int16_t>(y),
            static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
            static_cast<std::int16_t>(a1), static_cast<std::int16_t>(a2)};
}

// Draws the shape with its origin moved by (dx, dy).
using DrawFn = std::function<void(Canvas &c, int dx, int dy)>;

struct ClipCase {
    const char *name;
    DrawFn draw;
};

// The points moved by dx, dy.
std::vector<xPoint> Shifted(int dx, int dy, std::vector<xPoint> points) {
    for (xPoint &p : points) {
        p.x = static_cast<std::int16_t>(p.x + dx);
        p.y = static_cast<std::int16_t>(p.y + dy);
    }
    return points;
}

void DashedArc(Canvas &c, int dx, int dy, int style, int lw) {
    c.gc.lineWidth = static_cast<std::uint16_t>(lw);
    c.gc.lineStyle = static_cast<unsigned>(style);
    c.SetDashes({13, 7}, 5);
    xArc arc = Arc(10 + dx, 10 + dy, 380, 300, 700, 20000);
    miWideArcs(&c.drawable, &c.gc, 1, &arc);
}

void ThinArc(Canvas &c, int dx, int dy, int style) {
    c.gc.lineWidth = 0;
    c.gc.lineStyle = static_cast<unsigned>(style);
    c.SetDashes({7, 3, 1, 4, 2}, 6);
    // The first two meet, so the dashes run on from one to the other.
    xArc arcs[] = {
        Arc(10 + dx, 10 + dy, 380, 380, 1000, 9000), Arc(10 + dx, 10 + dy, 380, 380, 10000, 9000),
        Arc(30 + dx, 5 + dy, 300, 385, -2000, -15000), Arc(2 + dx, 40 + dy, 396, 351, 0, 23040)};
    miZeroWidthArcs(&c.drawable, &c.gc, 4, arcs);
}

void Polygon(Canvas &c, int dx, int dy, int rule) {
    c.gc.fillRule = static_cast<unsigned>(rule);
    std::vector<xPoint> points = Shifted(dx, dy, {
        {0,   0  },
        {390, 40 },
        {20,  390},
        {380, 300},
        {200, 5  },
        {5,   250}
    });
    miFillPoly(&c.drawable, &c.gc, 0, CoordModeOrigin, static_cast<int>(points.size()),
               points.data());
}

void WideLine(Canvas &c, int dx, int dy, int style, int cap, int join) {
    c.gc.lineWidth = 37;
    c.gc.lineStyle = static_cast<unsigned>(style);
    c.gc.capStyle = static_cast<unsigned>(cap);
    c.gc.joinStyle = static_cast<unsigned>(join);
    c.SetDashes({29, 11}, 3);
    std::vector<xPoint> points = Shifted(dx, dy, {
        {20,  20 },
        {380, 90 },
        {330, 350},
        {60,  370},
        {200, 150}
    });
    if (style == LineSolid) {
        miWideLines(&c.drawable, &c.gc, CoordModeOrigin, static_cast<int>(points.size()),
                    points.data());
    } else {
        miWideDashedLines(&c.drawable, &c.gc, CoordModeOrigin, static_cast<int>(points.size()),
                          points.data());
    }
}

// Short dashes of an odd-length list along long diagonals: small windows far along a segment
// jump over hundreds of dashes, which must leave the drawn ones where they were.
void ShortDashLine(Canvas &c, int dx, int dy, int style, int cap) {
    c.gc.lineWidth = 9;
    c.gc.lineStyle = static_cast<unsigned>(style);
    c.gc.capStyle = static_cast<unsigned>(cap);
    c.gc.joinStyle = JoinMiter;
    c.SetDashes({3, 1, 2}, 4);
    std::vector<xPoint> points = Shifted(dx, dy, {
        {-300, -250},
        {395,  390 },
        {10,   395 },
        {390,  7   }
    });
    miWideDashedLines(&c.drawable, &c.gc, CoordModeOrigin, static_cast<int>(points.size()),
                      points.data());
}

using ClippedSpansTest = ServerClientTest;

std::vector<ClipCase> Cases() {
    return {
        {"thin arcs",                         [](Canvas &c, int dx, int dy) { ThinArc(c, dx, dy, LineSolid); }                         },
        {"thin on-off arcs",                  [](Canvas &c, int dx, int dy) { ThinArc(c, dx, dy, LineOnOffDash); }                     },
        {"thin double-dashed arcs",
         [](Canvas &c,                                      int dx, int dy) { ThinArc(c, dx, dy, LineDoubleDash); }                    },
        {"double-dashed wide arc",
         [](Canvas &c,                                      int dx, int dy) { DashedArc(c, dx, dy, LineDoubleDash, 31); }              },
        {"on-off wide arc",
         [](Canvas &c,                                      int dx, int dy) { DashedArc(c, dx, dy, LineOnOffDash, 8); }                },
        {"solid wide arc",                    [](Canvas &c, int dx, int dy) { DashedArc(c, dx, dy, LineSolid, 17); }                   },
        {"solid wide line, round joins",
         [](Canvas &c,                                      int dx, int dy) { WideLine(c, dx, dy, LineSolid, CapButt, JoinRound); }    },
        {"double-dashed wide line",
         [](Canvas &c,                                      int dx, int dy) {
             WideLine(c, dx, dy, LineDoubleDash, CapProjecting, JoinMiter);
         }                                                          },
        {"on-off wide line, round caps",
         [](Canvas &c,                                      int dx, int dy) {
             WideLine(c, dx, dy, LineOnOffDash, CapRound, JoinRound);
         }                                                          },
        {"on-off wide line, projecting caps",
         [](Canvas &c,                                      int dx, int dy) {
             WideLine(c, dx, dy, LineOnOffDash, CapProjecting, JoinBevel);
         }                                                          },
        {"short dashes, double",
         [](Canvas &c,                                      int dx, int dy) { ShortDashLine(c, dx, dy, LineDoubleDash, CapButt); }     },
        {"short dashes, on-off, round",
         [](Canvas &c,                                      int dx, int dy) { ShortDashLine(c, dx, dy, LineOnOffDash, CapRound); }     },
        {"short dashes, on-off, projecting",
         [](Canvas &c,                                      int dx, int dy) { ShortDashLine(c, dx, dy, LineOnOffDash, CapProjecting); }},
        {"even-odd polygon",                  [](Canvas &c, int dx, int dy) { Polygon(c, dx, dy, EvenOddRule); }                       },
        {"winding polygon",                   [](Canvas &c, int dx, int dy) { Polygon(c, dx, dy, WindingRule); }                       },
    };
}

TEST_F(ClippedSpansTest, SmallDrawablesGetOnlyTheirOwnPixelsOfTheBigShape) {
    const std::vector<ClipCase> cases = Cases();
    // Windows of the big picture: on the outline, across dash ends, and at its corners.
    const Pixel windows[] = {
        {0,   0  },
        {170, 0  },
        {330, 140},
        {150, 290},
        {20,  200},
        {340, 340},
    };
    constexpr int Size = 400;
    constexpr int Cut = 50;
    for (const ClipCase &test : cases) {
        SCOPED_TRACE(test.name);
        Canvas big(0, 0, Size, Size);
        test.draw(big, 0, 0);
        for (const auto &[wx, wy] : windows) {
            SCOPED_TRACE(testing::Message() << "window at " << wx << "," << wy);
            PixelSet expected;
            std::map<Pixel, std::uint32_t> expectedValues;
            for (const auto &[p, v] : big.pixels) {
                if (p.first >= wx && p.first < wx + Cut && p.second >= wy && p.second < wy + Cut) {
                    expectedValues[{p.first - wx, p.second - wy}] = v;
                }
            }
            // The small drawable sits elsewhere on the screen; the device does not clip, so
            // anything handed to it outside the drawable would show up.
            Canvas small(7, 11, Cut, Cut);
            small.clipToDrawable = false;
            test.draw(small, -wx, -wy);
            for (const auto &[p, v] : small.pixels) {
                ASSERT_TRUE(p.first >= 0 && p.first < Cut && p.second >= 0 && p.second < Cut)
                    << "a span outside the drawable at " << p.first << "," << p.second;
            }
            EXPECT_EQ(small.pixels, expectedValues);
        }
    }
}

// A region client clip bounds the work too: the device (which here ignores the client clip)
// is handed only what lies within the clip's extents, and that is the shape's own pixels there.
TEST_F(ClippedSpansTest, TheClientClipsExtentsBoundTheSpans) {
    constexpr int Size = 400;
    const Box clipBox{10, 20, 60, 45}; // at the clip origin (120, 250)
    Region *clip = RegionNew(&clipBox, 1);
    ASSERT_NE(clip, nullptr);
    for (const ClipCase &test : Cases()) {
        SCOPED_TRACE(test.name);
        Canvas big(0, 0, Size, Size);
        test.draw(big, 0, 0);
        std::map<Pixel, std::uint32_t> expected;
        for (const auto &[p, v] : big.pixels) {
            if (p.first >= 130 && p.first < 180 && p.second >= 270 && p.second < 295) {
                expected[p] = v;
            }
        }
        Canvas clipped(5, 9, Size, Size);
        clipped.gc.clientClipType = CT_REGION;
        clipped.gc.clientClip = clip;
        clipped.gc.clipOrgX = 120;
        clipped.gc.clipOrgY = 250;
        test.draw(clipped, 0, 0);
        EXPECT_EQ(clipped.pixels, expected);
    }
    RegionFree(clip);
}

TEST_F(ClippedSpansTest, AHugeDashedArcOnASmallDrawableStaysSmall) {
    // The span store keeps only the drawable's rows: without the clip this arc's dashes
    // would store spans for about 200,000 rows each.
    Canvas c(0, 0, 64, 64);
    c.clipToDrawable = false;
    c.gc.lineWidth = 65535;
    c.gc.lineStyle = LineDoubleDash;
    xArc arc = Arc(-100, -32768, 65535, 65535, 100, 32767);
    miWideArcs(&c.drawable, &c.gc, 1, &arc);
    for (const auto &[p, v] : c.pixels) {
        ASSERT_TRUE(p.first >= 0 && p.first < 64 && p.second >= 0 && p.second < 64);
    }
    EXPECT_EQ(c.pixels.size(), 64u * 64u) << "the stroke covers the drawable";
}

TEST(EdgeStepping, ManyStepsAtOnceMatchOneAtATime) {
    struct Case {
        int stepX, signX, error, dy, dx;
    };
    const Case cases[] = {
        {0,  1,  0,   7,     3    },
        {2,  -1, -6,  7,     6    },
        {-3, -1, -1,  40000, 39999},
        {0,  1,  -12, 13,    0    },
        {1,  1,  0,   1,     0    },
    };
    for (const Case &c : cases) {
        for (int n : {0, 1, 2, 5, 13, 1000, 65535}) {
            WideEdge stepped{100, -50, c.stepX, c.signX, c.error, c.dy, c.dx};
            WideEdge jumped = stepped;
            for (int i = 0; i < n; ++i) {
                StepEdge(&stepped);
            }
            StepEdgeBy(&jumped, n);
            ASSERT_EQ(jumped.x, stepped.x) << c.stepX << " " << c.dy << " " << c.dx << " n " << n;
            ASSERT_EQ(jumped.error, stepped.error) << c.dy << " " << c.dx << " n " << n;
        }
    }
}

TEST_F(ClippedSpansTest, StoredSpansAreCutToTheClipBox) {
    Canvas c(0, 0, 50, 50);
    c.clipToDrawable = false;
    SetArcSpanClip({10, 0, 30, 20});
    AddArcSpan(5, 0, 15);  // cut on the left
    AddArcSpan(6, 25, 90); // cut on the right
    AddArcSpan(7, 0, 9);   // wholly left
    AddArcSpan(20, 0, 50); // below
    AddArcSpan(-1, 0, 50); // above
    FlushArcSpans(&c.drawable, &c.gc);
    EXPECT_TRUE(SamePixels(c.Set(), Rect(10, 5, 5, 1) + Rect(25, 6, 5, 1)));
    SetArcSpanClip(DrawableClipBox(&c.drawable, &c.gc));
}

} // namespace
} // namespace clipped_spans_test
