// Wide arcs. A full wide circle has an exact rule: a pixel is drawn when its centre lies
// between the circles of diameters w - lw and w + lw round the arc's centre; a centre on a
// boundary counts when the ring lies to its right (below it on a horizontal tangent). Other
// wide shapes are checked against the ideal stroke: every drawn pixel lies within half the
// line width (plus one pixel) of the ellipse, and every pixel well inside the stroke is drawn.
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/client.h"
#include "core/resources/resource.h"
#include "drawing/arc_pieces.h"
#include "drawing/arc_segment.h"
#include "drawing/arc_spans.h"
#include "drawing/wide_arc.h"
#include "drawing/zero_arc.h"
#include "os/alloc.h"
#include "tests/core/server_client_fixture.h"
#include "tests/drawing/span_canvas.h"

namespace wide_arc_test {
namespace {

using namespace span_canvas;

// The ring rule of a full wide circle, in doubled integer coordinates.
bool InRing(long px, long py, const xArc &a, long lw) {
    const long X = 2 * px - (2L * a.x + a.width);
    const long Y = 2 * py - (2L * a.y + a.height);
    const long d2 = X * X + Y * Y;
    const long ro = a.width + lw;
    const bool insideOuter = d2 < ro * ro || (d2 == ro * ro && (X < 0 || (X == 0 && Y < 0)));
    const long ri = a.width - lw;
    const bool outsideInner =
        ri <= 0 || d2 > ri * ri || (d2 == ri * ri && (X > 0 || (X == 0 && Y > 0)));
    return insideOuter && outsideInner;
}

PixelSet Ring(const xArc &a, int lw, int size) {
    PixelSet out;
    for (int y = -2; y < size; ++y) {
        for (int x = -2; x < size; ++x) {
            if (InRing(x, y, a, lw)) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

PixelSet Draw(Canvas &c, std::vector<xArc> arcs) {
    c.Clear();
    miWideArcs(&c.drawable, &c.gc, static_cast<int>(arcs.size()), arcs.data());
    return c.Set();
}

using WideArcTest = ServerClientTest;

TEST_F(WideArcTest, FullCirclesFollowTheRingRule) {
    Canvas c(3, -2, 80, 80);
    for (int lw = 1; lw <= 14; ++lw) {
        c.gc.lineWidth = static_cast<std::uint16_t>(lw);
        for (int d = 1; d <= 40; ++d) {
            const xArc a = Arc(18, 17, d, d);
            ASSERT_TRUE(SamePixels(Draw(c, {a}), Ring(a, lw, 80))) << "d " << d << " lw " << lw;
            ASSERT_EQ(c.MaxWrites(), 1) << "d " << d << " lw " << lw;
        }
    }
}

TEST_F(WideArcTest, FullCircleThroughTheSegmentPathMatchesTheFill) {
    // A dashed style sends even full circles through the quadrant renderer; one dash longer
    // than the circumference makes it a solid stroke there.
    Canvas c(0, 0, 90, 90);
    c.gc.lineStyle = LineOnOffDash;
    c.SetDashes({255});
    for (int lw = 2; lw <= 9; lw += 7) {
        c.gc.lineWidth = static_cast<std::uint16_t>(lw);
        for (int d = 4; d <= 60; d += 7) {
            const xArc a = Arc(12, 14, d, d);
            ASSERT_TRUE(SamePixels(Draw(c, {a}), Ring(a, lw, 90))) << "d " << d << " lw " << lw;
        }
    }
}

// Brings the distance of each pixel centre within reach of the point (ex, ey) down to the
// distance from that point.
void AddNearPoint(std::map<Pixel, double> &field, double ex, double ey, double reach) {
    const int r = static_cast<int>(std::ceil(reach)) + 1;
    for (int y = static_cast<int>(ey) - r; y <= static_cast<int>(ey) + r; ++y) {
        for (int x = static_cast<int>(ex) - r; x <= static_cast<int>(ex) + r; ++x) {
            const double d = std::hypot(ex - x, ey - y);
            if (d <= reach) {
                auto [it, fresh] = field.try_emplace({x, y}, d);
                if (!fresh) {
                    it->second = std::min(it->second, d);
                }
            }
        }
    }
}

// The distance from each pixel centre near the ellipse to the ellipse (sampled finely); pixels
// farther than reach are absent.
std::map<Pixel, double> DistanceField(const xArc &a, double reach) {
    std::map<Pixel, double> field;
    const double cx = a.x + a.width / 2.0;
    const double cy = a.y + a.height / 2.0;
    for (int i = 0; i < 5760; ++i) {
        const double t = i * std::acos(-1.0) / 2880;
        const double ex = cx + a.width / 2.0 * std::cos(t);
        const double ey = cy - a.height / 2.0 * std::sin(t);
        AddNearPoint(field, ex, ey, reach);
    }
    return field;
}

// Every drawn pixel lies near the stroke; every pixel clearly inside it is drawn.
void CheckStroke(const PixelSet &got, const xArc &a, int lw, bool wholeEllipse) {
    ASSERT_FALSE(got.empty());
    const auto field = DistanceField(a, lw / 2.0 + 1.0);
    for (const Pixel &p : got) {
        ASSERT_EQ(field.count(p), 1u)
            << a.width << "x" << a.height << " lw " << lw << " at " << p.first << "," << p.second;
    }
    if (!wholeEllipse) {
        return;
    }
    for (const auto &[p, d] : field) {
        if (d < lw / 2.0 - 1.0 && p.first >= 0 && p.second >= 0 && p.first < 120 &&
            p.second < 120) {
            ASSERT_EQ(got.count(p), 1u) << a.width << "x" << a.height << " lw " << lw << " missing "
                                        << p.first << "," << p.second;
        }
    }
}

TEST_F(WideArcTest, WideEllipsesStayOnTheStroke) {
    Canvas c(0, 0, 120, 120);
    for (const auto &[w, h, lw] : std::vector<std::tuple<int, int, int>>{
             {60,  30, 5 },
             {31,  80, 8 },
             {90,  17, 3 },
             {40,  41, 12},
             {100, 50, 25},
             {20,  70, 2 }
    }) {
        c.gc.lineWidth = static_cast<std::uint16_t>(lw);
        const xArc full = Arc(10, 12, w, h);
        const PixelSet ring = Draw(c, {full});
        CheckStroke(ring, full, lw, true);
        EXPECT_EQ(c.MaxWrites(), 1);
        // The same ellipse as two joined halves through the pieces stays on the stroke and
        // paints each pixel once.
        const PixelSet halves =
            Draw(c, {Arc(10, 12, w, h, 0, 11520), Arc(10, 12, w, h, 11520, 11520)});
        CheckStroke(halves, full, lw, true);
        EXPECT_EQ(c.MaxWrites(), 1) << w << "x" << h;
    }
}

TEST_F(WideArcTest, QuarterArcsAreCutAlongTheAxes) {
    Canvas c(0, 0, 100, 100);
    c.gc.lineWidth = 6;
    for (const auto &[w, h] : std::vector<std::pair<int, int>>{
             {50, 50},
             {61, 40},
             {30, 71}
    }) {
        const xArc full = Arc(20, 15, w, h);
        const PixelSet ring = Draw(c, {full});
        for (int q = 0; q < 4; ++q) {
            const PixelSet got = Draw(c, {Arc(20, 15, w, h, q * 5760, 5760)});
            for (const Pixel &p : got) {
                // doubled offsets from the centre
                const long X = 2L * p.first - (40 + w);
                const long Y = 2L * p.second - (30 + h);
                const bool right = q == 0 || q == 3;
                const bool upper = q == 0 || q == 1;
                ASSERT_TRUE(right ? X >= -2 : X <= 2) << "quarter " << q << " at " << p.first;
                ASSERT_TRUE(upper ? Y <= 2 : Y >= -2) << "quarter " << q << " at " << p.second;
                ASSERT_EQ(ring.count(p), 1u) << "quarter " << q;
            }
            // well inside the quarter, the quarter has every pixel of the ring
            for (const Pixel &p : ring) {
                const long X = 2L * p.first - (40 + w);
                const long Y = 2L * p.second - (30 + h);
                const bool inside = (q == 0 && X > 3 && Y < -3) || (q == 1 && X < -3 && Y < -3) ||
                                    (q == 2 && X < -3 && Y > 3) || (q == 3 && X > 3 && Y > 3);
                if (inside) {
                    ASSERT_EQ(got.count(p), 1u)
                        << "quarter " << q << " missing " << p.first << "," << p.second;
                }
            }
        }
    }
}

TEST_F(WideArcTest, ZeroSizeArcsAreRectangles) {
    Canvas c(0, 0, 80, 80);
    c.gc.lineWidth = 4;
    c.gc.capStyle = CapButt;
    EXPECT_TRUE(SamePixels(Draw(c, {Arc(10, 20, 30, 0, 0, 11520)}), Rect(10, 18, 30, 4)));
    EXPECT_TRUE(SamePixels(Draw(c, {Arc(10, 20, 0, 30, 5760, 11520)}), Rect(8, 20, 4, 30)));
    c.gc.lineWidth = 3;
    EXPECT_TRUE(SamePixels(Draw(c, {Arc(10, 20, 30, 0, 0, 11520)}), Rect(10, 19, 30, 3)));
}

TEST_F(WideArcTest, CapsExtendTheEndsByTheirStyle) {
    Canvas c(0, 0, 100, 100);
    c.gc.lineWidth = 10;
    const xArc quarter = Arc(20, 20, 60, 60, 0, 5760); // ends at (80, 50) and (50, 20)
    c.gc.capStyle = CapButt;
    const PixelSet butt = Draw(c, {quarter});
    c.gc.capStyle = CapProjecting;
    const PixelSet projecting = Draw(c, {quarter});
    c.gc.capStyle = CapRound;
    const PixelSet round = Draw(c, {quarter});
    for (const Pixel &p : butt) {
        EXPECT_EQ(projecting.count(p), 1u);
        EXPECT_EQ(round.count(p), 1u);
    }
    // Below the start (y > 50) only caps reach: a square of half the line width, or a half
    // disc of radius 5 round (80, 50).
    auto below = [](const PixelSet &s) {
        PixelSet out;
        for (const Pixel &p : s) {
            if (p.second > 51) {
                out.insert(p);
            }
        }
        return out;
    };
    EXPECT_TRUE(below(butt).empty());
    EXPECT_TRUE(SamePixels(below(projecting), Rect(75, 52, 10, 3)));
    for (const Pixel &p : below(round)) {
        EXPECT_LE(std::hypot(p.first - 80, p.second - 50), 5.0 + 0.5) << p.first << "," << p.second;
    }
    EXPECT_GE(below(round).size(), 10u);
}

TEST_F(WideArcTest, JoinedArcsMeetWithTheJoinStyle) {
    // A quarter ending at (50, 50) heading down, and one starting there heading left: a
    // right-angled corner. A miter fills the outer corner, a bevel cuts it, a round join lies
    // between.
    Canvas c(0, 0, 120, 120);
    c.gc.lineWidth = 12;
    const std::vector<xArc> arcs = {Arc(50, 10, 80, 80, 5760, 5760),
                                    Arc(10, 50, 80, 80, 5760, 5760)};
    std::size_t sizes[3];
    const unsigned styles[3] = {JoinBevel, JoinRound, JoinMiter};
    for (int i = 0; i < 3; ++i) {
        c.gc.joinStyle = styles[i];
        sizes[i] = Draw(c, arcs).size();
    }
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
}

TEST_F(WideArcTest, DashesSplitTheStrokeIntoPhases) {
    Canvas c(0, 0, 100, 100);
    c.gc.lineWidth = 6;
    const xArc circle = Arc(15, 15, 70, 70);
    const PixelSet solid = Draw(c, {circle});
    c.SetDashes({20, 20});
    c.gc.lineStyle = LineOnOffDash;
    c.gc.capStyle = CapButt;
    const PixelSet on = Draw(c, {circle});
    for (const Pixel &p : on) {
        ASSERT_EQ(solid.count(p), 1u);
    }
    EXPECT_GT(on.size(), solid.size() * 2 / 5);
    EXPECT_LT(on.size(), solid.size() * 3 / 5);

    c.gc.lineStyle = LineDoubleDash;
    const PixelSet both = Draw(c, {circle});
    EXPECT_EQ(c.gc.fgPixel, 1u) << "the foreground is put back";
    const PixelSet even = c.Set(1);
    const PixelSet odd = c.Set(2);
    EXPECT_GT(odd.size(), solid.size() * 2 / 5);
    for (const Pixel &p : solid) {
        ASSERT_EQ(both.count(p), 1u) << "double dashes cover the stroke";
    }
    for (const Pixel &p : on) {
        ASSERT_EQ(even.count(p), 1u) << "the even dashes are the on-off dashes";
    }
}

TEST_F(WideArcTest, SpansAddedToOneRowAreMerged) {
    Canvas c(0, 0, 50, 50);
    SetArcSpanClip(DrawableClipBox(&c.drawable, &c.gc));
    AddArcSpan(5, 10, 20);
    AddArcSpan(5, 25, 30);
    AddArcSpan(5, 18, 26); // bridges both
    AddArcSpan(6, 3, 3);   // empty: stored, never drawn
    AddArcSpan(7, 40, 42);
    FlushArcSpans(&c.drawable, &c.gc);
    ASSERT_EQ(c.spanCalls.size(), 1u);
    EXPECT_EQ(c.spanCalls[0].count, 2);
    EXPECT_TRUE(c.spanCalls[0].sorted);
    EXPECT_TRUE(SamePixels(c.Set(), Rect(10, 5, 20, 1) + Rect(40, 7, 2, 1)));
    c.Clear();
    FlushArcSpans(&c.drawable, &c.gc); // the store was emptied
    EXPECT_TRUE(c.spanCalls.empty());
}

TEST_F(WideArcTest, OutlineCacheReusesOutlines) {
    ArcSpanData *first = WideEllipseSpans(3, 40, 30);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WideEllipseSpans(3, 40, 30), first);
    // A line width of 0 is the line width 1 outline.
    ArcSpanData *zero = WideEllipseSpans(0, 21, 21);
    EXPECT_EQ(WideEllipseSpans(1, 21, 21), zero);
    // 25 other sizes push the oldest out: it is computed again into the oldest entry.
    for (int i = 0; i < ArcSpanCacheSize; ++i) {
        ASSERT_NE(WideEllipseSpans(5, 100 + i, 60), nullptr);
    }
    ArcSpanData *again = WideEllipseSpans(3, 40, 30);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->k, (30 >> 1) + ((3 - 1) >> 1));
    // Freeing the server's resources at reset empties the cache.
    FreeClientResources(serverClient);
    ASSERT_TRUE(InitClientResources(serverClient));
    ArcSpanData *tall = WideEllipseSpans(3, 40, ArcSpanCacheMaxHeight + 1);
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(WideEllipseSpans(3, 40, ArcSpanCacheMaxHeight + 1), tall);
}

TEST_F(WideArcTest, CircleOutlinesForLinesWiderThanTheCircle) {
    ArcSpanData *data = WideEllipseSpans(9, 8, 8);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->count2, 0);
    EXPECT_EQ(data->bot, 1);
    const ArcSpan &last = data->spans[data->top + data->count1];
    EXPECT_EQ(last.rx, -((9 - 8) >> 1));
    EXPECT_EQ(last.rw, -((9 - 8) >> 1));
}

TEST_F(WideArcTest, LargeThinArcsFromTheZeroWidthCodeAreStrokedWithWidthOne) {
    Canvas c(0, 0, 1000, 60);
    const xArc a = Arc(5, 5, 900, 40);
    c.Clear();
    xArc copy = a;
    miZeroWidthArcs(&c.drawable, &c.gc, 1, &copy);
    const PixelSet got = c.Set();
    ASSERT_GT(got.size(), 1700u);
    const auto field = DistanceField(a, 1.5);
    for (const Pixel &p : got) {
        ASSERT_EQ(field.count(p), 1u) << p.first << "," << p.second;
    }
}

// The distance from each pixel centre of the box (x0, y0)-(x1, y1) near the ellipse to the
// part of the ellipse inside that box grown by reach, sampled every 1/16 pixel or finer along
// a huge ellipse too; pixels farther than reach are absent.
std::map<Pixel, double> NearField(const xArc &a, double reach, int x0, int y0, int x1, int y1) {
    std::map<Pixel, double> field;
    const double cx = a.x + a.width / 2.0;
    const double cy = a.y + a.height / 2.0;
    const double rx = a.width / 2.0;
    const double ry = a.height / 2.0;
    const long steps = static_cast<long>(std::ceil(2 * std::acos(-1.0) * std::max(rx, ry) * 16));
    double lastX = 1e9;
    double lastY = 1e9;
    for (long i = 0; i < steps; ++i) {
        const double t = 2 * std::acos(-1.0) * static_cast<double>(i) / static_cast<double>(steps);
        const double ex = cx + rx * std::cos(t);
        const double ey = cy - ry * std::sin(t);
        if (ex < x0 - reach - 1 || ex > x1 + reach + 1 || ey < y0 - reach - 1 ||
            ey > y1 + reach + 1 || std::hypot(ex - lastX, ey - lastY) < 1.0 / 16) {
            continue;
        }
        lastX = ex;
        lastY = ey;
        AddNearPoint(field, ex, ey, reach);
    }
    return field;
}

// Arcs far larger than the canvas, and arcs with nothing to stroke, in every line style: they
// finish, paint nothing off their stroke (no coordinate wraps round onto the canvas), and the
// degenerate ones paint at most a few pixels at their point.
TEST_F(WideArcTest, HugeAndDegenerateArcsFinish) {
    constexpr int kSize = 200;
    constexpr int kWidth = 40;
    Canvas c(0, 0, kSize, kSize);
    c.gc.lineWidth = kWidth;
    const xArc tall = Arc(10, 10, 3, 65535, 0, -23040);
    const auto field = NearField(tall, kWidth / 2.0 + 1.0, 0, 0, kSize, kSize);
    for (unsigned style : {LineSolid, LineOnOffDash, LineDoubleDash}) {
        c.gc.lineStyle = style;
        c.SetDashes({1, 3}, 7);
        // Both lie tens of thousands of pixels away from the canvas.
        for (const xArc a : {Arc(-32768, -32768, 65535, 65535, 100, 3000),
                             Arc(32000, 100, 65535, 3, -30000, 32767)}) {
            EXPECT_EQ(Draw(c, {a}).size(), 0u) << "style " << style << " arc " << a.x;
        }
        // A sliver of 1/64 degree of a 1 x 1 ellipse, and a whole ellipse of size 0.
        for (const xArc a : {Arc(50, 50, 1, 1, 0, 1), Arc(50, 50, 0, 0, 5000, 23040)}) {
            const PixelSet got = Draw(c, {a});
            EXPECT_LE(got.size(), 4u) << "style " << style << " " << Describe(got);
            for (const Pixel &p : got) {
                EXPECT_LE(
                    std::hypot(p.first - (a.x + a.width / 2.0), p.second - (a.y + a.height / 2.0)),
                    kWidth / 2.0 + 1.0)
                    << p.first << "," << p.second;
            }
        }
        // An ellipse 65535 high whose top crosses the canvas: its stroke there, and only that.
        const PixelSet got = Draw(c, {tall});
        ASSERT_FALSE(got.empty()) << "style " << style;
        for (const Pixel &p : got) {
            ASSERT_TRUE(p.first >= 0 && p.second >= 0 && p.first < kSize && p.second < kSize);
            ASSERT_EQ(field.count(p), 1u) << "style " << style << " " << p.first << "," << p.second;
        }
        if (style != LineOnOffDash) {
            // Solid and double-dashed cover the whole stroke.
            for (const auto &[p, d] : field) {
                if (d < kWidth / 2.0 - 1.0 && p.first >= 0 && p.second >= 0 && p.first < kSize &&
                    p.second < kSize) {
                    ASSERT_EQ(got.count(p), 1u)
                        << "style " << style << " " << p.first << "," << p.second;
                }
            }
        }
    }
}

} // namespace
} // namespace wide_arc_test
