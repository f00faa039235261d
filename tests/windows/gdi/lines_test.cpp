// Lines, segments, rectangles and points through GDI against the protocol's zero-width rule:
// a segment with major length a and minor length b (x major only when strictly longer) sets,
// at major step i, the pixel whose minor offset is floor((2ib + a) / 2a); a polyline sets each
// joint once and its last point unless the cap style is CapNotLast.
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <qlmcfg.h>

#include "tests/support/thin_line.h"
#include "tests/windows/gdi/gdi_gc_fixture.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"

namespace tx_test {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

// The pixels of the segment without its end point.
void SegmentPixels(int x0, int y0, int x1, int y1, PixelSet *out) {
    WalkThinLine(x0, y0, x1, y1, [&](long x, long y) {
        out->insert({static_cast<int>(x), static_cast<int>(y)});
    });
}

class GdiLinesTest : public GdiGCTest {
  protected:
    void SetUp() override {
        GdiGCTest::SetUp();
        for (int item = CFG_PERF_THIN_LINES; item <= CFG_PERF_LINE_BATCH; ++item) {
            saved_.push_back(PerfSetting(item));
        }
    }
    void TearDown() override {
        for (int item = CFG_PERF_THIN_LINES; item <= CFG_PERF_LINE_BATCH; ++item) {
            SetPerfSetting(item, saved_[static_cast<std::size_t>(item - CFG_PERF_THIN_LINES)]);
        }
        GdiGCTest::TearDown();
    }
    // A cleared 1-bit pixmap and a GC drawing 1s with the function.
    std::pair<PixmapRecord *, GCRecord *> Target(int w, int h, unsigned alu = GXcopy) {
        PixmapRecord *pixmap = Pattern(w, h, 1, [](int, int) { return 0u; });
        GCRecord *gc = MakeGC(1, [&](GCRecord *g) {
            g->fgPixel = 1;
            g->bgPixel = 0;
            g->alu = static_cast<std::uint8_t>(alu);
            g->capStyle = CapButt;
        });
        Validate(gc, pixmap);
        return {pixmap, gc};
    }
    static PixelSet Ones(PixmapRecord *pixmap) {
        PixelSet out;
        std::vector<std::uint32_t> pixels = Read(pixmap);
        const int w = pixmap->drawable.width;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != 0) {
                out.insert({static_cast<int>(i) % w, static_cast<int>(i) / w});
            }
        }
        return out;
    }
    std::vector<int> saved_;
};

TEST_F(GdiLinesTest, ThinPolylinesAndSegmentsFollowTheZeroWidthRule) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> coordinate(0, 39);
    for (int batch : {3, 5}) {
        SetPerfSetting(CFG_PERF_LINE_BATCH, batch);
        for (int route : {1, 2}) { // the generic code, then GDI
            SetPerfSetting(CFG_PERF_THIN_LINES, route);
            for (int trial = 0; trial < 60; ++trial) {
                auto [pixmap, gc] = Target(40, 40);
                const int n = 2 + trial % 5;
                std::vector<xPoint> points;
                for (int i = 0; i < n; ++i) {
                    points.push_back({static_cast<std::int16_t>(coordinate(random)),
                                      static_cast<std::int16_t>(coordinate(random))});
                }
                PixelSet want;
                for (int i = 0; i + 1 < n; ++i) {
                    SegmentPixels(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                                  &want);
                }
                want.insert({points[n - 1].x, points[n - 1].y});
                std::vector<xPoint> copy = points;
                WPolyLine(&pixmap->drawable, gc, CoordModeOrigin, n, copy.data());
                ASSERT_EQ(Ones(pixmap), want) << "route " << route << " trial " << trial;

                // The same points as segments, drawn right to left as well.
                auto [segPixmap, segGC] = Target(40, 40);
                std::vector<xSegment> segments;
                PixelSet segWant;
                for (int i = 0; i + 1 < n; ++i) {
                    segments.push_back(
                        {points[i + 1].x, points[i + 1].y, points[i].x, points[i].y});
                    SegmentPixels(points[i + 1].x, points[i + 1].y, points[i].x, points[i].y,
                                  &segWant);
                    segWant.insert({points[i].x, points[i].y});
                }
                WPolySegment(&segPixmap->drawable, segGC, n - 1, segments.data());
                ASSERT_EQ(Ones(segPixmap), segWant) << "route " << route << " trial " << trial;
            }
        }
    }
}

TEST_F(GdiLinesTest, EndPixelsByCapStyleAndClosedFiguresUnderXor) {
    SetPerfSetting(CFG_PERF_THIN_LINES, 2);
    {
        auto [pixmap, gc] = Target(20, 20);
        gc->capStyle = CapNotLast;
        xSegment s{15, 3, 2, 9};
        WPolySegment(&pixmap->drawable, gc, 1, &s);
        PixelSet want;
        SegmentPixels(15, 3, 2, 9, &want);
        EXPECT_EQ(Ones(pixmap), want);
    }
    {
        // A closed polyline inverts every pixel once; a two-point line of equal points sets it.
        auto [pixmap, gc] = Target(20, 20, GXxor);
        xPoint square[5] = {
            {2,  2 },
            {12, 4 },
            {10, 14},
            {3,  11},
            {2,  2 }
        };
        WPolyLine(&pixmap->drawable, gc, CoordModeOrigin, 5, square);
        PixelSet want;
        const xPoint corners[5] = {
            {2,  2 },
            {12, 4 },
            {10, 14},
            {3,  11},
            {2,  2 }
        };
        for (int i = 0; i < 4; ++i) {
            SegmentPixels(corners[i].x, corners[i].y, corners[i + 1].x, corners[i + 1].y, &want);
        }
        EXPECT_EQ(Ones(pixmap), want);
        xPoint dot[2] = {
            {17, 17},
            {17, 17}
        };
        WPolyLine(&pixmap->drawable, gc, CoordModeOrigin, 2, dot);
        want.insert({17, 17});
        EXPECT_EQ(Ones(pixmap), want);
    }
}

TEST_F(GdiLinesTest, ServerDashesStepThroughTheDashList) {
    SetPerfSetting(CFG_PERF_DASHED_LINES, 1);
    std::uint8_t dashes[2] = {3, 3};
    for (const auto &[offset, first] : std::vector<std::pair<int, int>>{
             {0, 0},
             {4, 2}
    }) {
        auto [pixmap, gc] = Target(24, 3);
        gc->lineStyle = LineOnOffDash;
        gc->dash = dashes;
        gc->numInDashList = 2;
        gc->dashOffset = static_cast<std::uint16_t>(offset);
        xPoint line[2] = {
            {0,  1},
            {17, 1}
        };
        WPolyLine(&pixmap->drawable, gc, CoordModeOrigin, 2, line);
        PixelSet want;
        for (int start = first; start <= 17; start += 6) {
            for (int x = start; x < start + 3 && x <= 17; ++x) {
                want.insert({x, 1});
            }
        }
        // offset 4 starts one pixel into the first gap: the first dash begins at pixel 2
        EXPECT_EQ(Ones(pixmap), want) << "offset " << offset;
        gc->dash = DefaultDash;
    }
}

TEST_F(GdiLinesTest, RectangleOutlinesByEveryRoute) {
    const std::vector<xRectangle> list = {
        {2,  3,  10, 2},
        {15, 1,  6,  7},
        {4,  12, 10, 1},
        {24, 2,  0,  5}
    };
    PixelSet want;
    for (const xRectangle &r : list) {
        for (int x = r.x; x <= r.x + r.width; ++x) {
            want.insert({x, r.y});
            want.insert({x, r.y + r.height});
        }
        for (int y = r.y; y <= r.y + r.height; ++y) {
            want.insert({r.x, y});
            want.insert({r.x + r.width, y});
        }
    }
    for (int setting : {0, 1, 2}) {
        SetPerfSetting(CFG_PERF_RECTANGLES, setting);
        for (bool one : {false, true}) { // one at a time takes the edge rectangles
            auto [pixmap, gc] = Target(30, 16, GXxor);
            std::vector<xRectangle> copy = list;
            if (one) {
                for (xRectangle &r : copy) {
                    WPolyRectangle(&pixmap->drawable, gc, 1, &r);
                }
            } else {
                WPolyRectangle(&pixmap->drawable, gc, static_cast<int>(copy.size()), copy.data());
            }
            EXPECT_EQ(Ones(pixmap), want) << "setting " << setting << " one " << one;
        }
    }
}

TEST_F(GdiLinesTest, LongPolylinesBatchLikeOnePolyline) {
    SetPerfSetting(CFG_PERF_THIN_LINES, 2);
    std::vector<xPoint> zigzag;
    for (int i = 0; i < 500; ++i) {
        zigzag.push_back(
            {static_cast<std::int16_t>(i % 2 == 0 ? 1 : 30), static_cast<std::int16_t>(i / 4)});
    }
    PixelSet pictures[2];
    int k = 0;
    for (int batch : {3, 5}) {
        SetPerfSetting(CFG_PERF_LINE_BATCH, batch);
        auto [pixmap, gc] = Target(32, 130, GXxor);
        std::vector<xPoint> copy = zigzag;
        WPolyLine(&pixmap->drawable, gc, CoordModeOrigin, 500, copy.data());
        pictures[k++] = Ones(pixmap);
    }
    EXPECT_FALSE(pictures[0].empty());
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(GdiLinesTest, PointLatticesAndSinglePoints) {
    // 16 points on a 4 by 4 lattice of step 4, then a list whose second row is shifted.
    for (bool shifted : {false, true}) {
        for (unsigned alu : {GXcopy, GXxor}) {
            auto [pixmap, gc] = Target(24, 24, alu);
            std::vector<xPoint> points;
            PixelSet want;
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 4; ++column) {
                    const int x = 3 + column * 4 + (shifted && row == 1 ? 2 : 0);
                    const int y = 2 + row * 4;
                    points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
                    want.insert({x, y});
                }
            }
            WPolyPoint(&pixmap->drawable, gc, CoordModeOrigin, 16, points.data());
            EXPECT_EQ(Ones(pixmap), want) << "shifted " << shifted << " alu " << alu;
        }
    }
    auto [pixmap, gc] = Target(8, 8, GXxor);
    gc->fgPixel = 0;
    Validate(gc, pixmap);
    std::vector<xPoint> row;
    for (int i = 0; i < 12; ++i) {
        row.push_back({static_cast<std::int16_t>(i % 8), 3});
    }
    WPolyPoint(&pixmap->drawable, gc, CoordModeOrigin, 12, row.data());
    EXPECT_TRUE(Ones(pixmap).empty()) << "xor with 0 changes nothing";
}

TEST_F(GdiLinesTest, ArcEndPointsAtTheAxesAndNegativeExtents) {
    const ArcEndPointsResult full = ArcEndPoints(0, 23040, 40, 21);
    EXPECT_EQ(full.startX, full.endX);
    EXPECT_EQ(full.startY, 11);
    const ArcEndPointsResult quarter = ArcEndPoints(0, 5760, 40, 20);
    EXPECT_EQ(quarter.startX, 40);
    EXPECT_EQ(quarter.startY, 10);
    EXPECT_EQ(quarter.endX, 20);
    EXPECT_EQ(quarter.endY, 0);
    const ArcEndPointsResult negative = ArcEndPoints(5760, -5760, 40, 20);
    EXPECT_EQ(negative.startX, quarter.startX);
    EXPECT_EQ(negative.startY, quarter.startY);
    EXPECT_EQ(negative.endX, quarter.endX);
    EXPECT_EQ(negative.endY, quarter.endY);
}

} // namespace
} // namespace tx_test
