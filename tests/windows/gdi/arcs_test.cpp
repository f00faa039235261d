// Wide full arcs through GDI against the generic route and the protocol's rules. A full circle
// of diameter d and line width w covers the pixels whose centres lie inside the circle of
// diameter d + w and outside the one of diameter d - w (a centre on the outer circle counts
// when the inside lies to its right or below it, one on the inner circle when the inside lies
// to its left or above). A full ellipse of width or height 0 is the segment across its box: it
// covers the pixels whose centres lie in the box widened by w / 2 on each side of the segment,
// a centre on the left or top edge counting, one on the right or bottom edge not. The cap style
// does not change a closed arc.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/windows/gdi/gdi_gc_fixture.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"

namespace {

using tx_test::GdiGCTest;

constexpr int kCell = 56; // each arc in a cell of its own, its box at (12, 12) in the cell
constexpr int kColumns = 8;
constexpr int kInset = 12;

struct Box {
    int width;
    int height;
};

bool InRing(int px, int py, int x, int y, int d, int lw) {
    // Doubled coordinates, the centre at 0.
    const long X = 2L * px - (2L * x + d);
    const long Y = 2L * py - (2L * y + d);
    const long d2 = X * X + Y * Y;
    const long ro = d + lw;
    const bool insideOuter = d2 < ro * ro || (d2 == ro * ro && (X < 0 || (X == 0 && Y < 0)));
    const long ri = d - lw;
    const bool outsideInner =
        ri <= 0 || d2 > ri * ri || (d2 == ri * ri && (X > 0 || (X == 0 && Y > 0)));
    return insideOuter && outsideInner;
}

bool InFlatBox(int px, int py, int x, int y, Box box, int lw) {
    if (box.width == 0) {
        return 2 * px >= 2 * x - lw && 2 * px < 2 * x + lw && py >= y && py < y + box.height;
    }
    return 2 * py >= 2 * y - lw && 2 * py < 2 * y + lw && px >= x && px < x + box.width;
}

class WideArcsTest : public GdiGCTest {
  protected:
    void SetUp() override {
        GdiGCTest::SetUp();
        saved_ = drawingSettings.wideArcs;
    }
    void TearDown() override {
        drawingSettings.wideArcs = saved_;
        GdiGCTest::TearDown();
    }

    // Every box as a full arc of the given extent, all in one PolyArc, each in its cell.
    std::vector<std::uint32_t> Draw(std::uint8_t route, const std::vector<Box> &boxes, int lw,
                                    unsigned cap, int extent) {
        drawingSettings.wideArcs = route;
        GCRecord *gc = MakeGC(24, [&](GCRecord *g) {
            g->fgPixel = 0xFFFFFF;
            g->lineWidth = static_cast<std::uint16_t>(lw);
            g->capStyle = cap;
        });
        const int rows = (static_cast<int>(boxes.size()) + kColumns - 1) / kColumns;
        PixmapRecord *target =
            Pattern(kColumns * kCell, rows * kCell, 24, [](int, int) { return 0u; });
        Validate(gc, target);
        std::vector<xArc> arcs;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const int at = static_cast<int>(i);
            arcs.push_back({static_cast<std::int16_t>(at % kColumns * kCell + kInset),
                            static_cast<std::int16_t>(at / kColumns * kCell + kInset),
                            static_cast<std::uint16_t>(boxes[i].width),
                            static_cast<std::uint16_t>(boxes[i].height), 90 * 64,
                            static_cast<std::int16_t>(extent)});
        }
        gc->ops->PolyArc(&target->drawable, gc, static_cast<int>(arcs.size()), arcs.data());
        return Read(target);
    }

    // The pixels of each box's cell that differ from its rule (a flat box's or a circle's), as
    // "box: (x, y) ..." lines.
    static std::string Misses(const std::vector<std::uint32_t> &pixels,
                              const std::vector<Box> &boxes, int lw) {
        const int width = kColumns * kCell;
        std::string out;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const int cx = static_cast<int>(i) % kColumns * kCell;
            const int cy = static_cast<int>(i) / kColumns * kCell;
            std::string cell;
            int count = 0;
            for (int y = 0; y < kCell; ++y) {
                for (int x = 0; x < kCell; ++x) {
                    const bool ring = boxes[i].width != 0 && boxes[i].height != 0;
                    const bool want = ring ? InRing(x, y, kInset, kInset, boxes[i].width, lw)
                                           : InFlatBox(x, y, kInset, kInset, boxes[i], lw);
                    const bool lit =
                        pixels[static_cast<std::size_t>((cy + y) * width + cx + x)] != 0;
                    if (want != lit && count++ < 4) {
                        cell += " (" + std::to_string(x - kInset) + "," +
                                std::to_string(y - kInset) + (lit ? ") lit" : ") unlit");
                    }
                }
            }
            if (count > 0) {
                out += std::to_string(boxes[i].width) + "x" + std::to_string(boxes[i].height) +
                       ": " + std::to_string(count) + " pixels," + cell + "\n";
            }
        }
        return out;
    }

  private:
    std::uint8_t saved_ = 0;
};

// Width or height 0, as the 0 by 40 arc of line width 5 drawn as the 5 by 40 box: the GDI route
// once drew a one-pixel line there, one pixel longer than the box.
TEST_F(WideArcsTest, FlatFullArcsCoverTheirWidenedBoxOnBothRoutes) {
    const std::vector<Box> boxes = {
        {0,  40},
        {40, 0 },
        {0,  17},
        {17, 0 },
        {0,  1 },
        {1,  0 },
        {0,  2 },
        {2,  0 }
    };
    for (int lw = 1; lw <= 9; ++lw) {
        for (unsigned cap : {CapButt, CapRound, CapProjecting}) {
            for (int extent : {360 * 64, -400 * 64}) {
                for (std::uint8_t route : {kDrawGeneric, kDrawGdi}) {
                    SCOPED_TRACE("line width " + std::to_string(lw) + ", cap " +
                                 std::to_string(cap) + ", extent " + std::to_string(extent) +
                                 (route == kDrawGdi ? ", GDI" : ", generic"));
                    EXPECT_EQ(Misses(Draw(route, boxes, lw, cap, extent), boxes, lw), "");
                }
            }
        }
    }
}

// Full circles of every diameter from 1 to 40: the ring rule on both routes. Flat arcs come
// first in the same request: the circles after them are outlines still.
TEST_F(WideArcsTest, FullCirclesFollowTheRingRuleOnBothRoutes) {
    std::vector<Box> boxes = {
        {0, 9},
        {9, 0}
    };
    for (int d = 1; d <= 40; ++d) {
        boxes.push_back({d, d});
    }
    for (int lw = 1; lw <= 9; ++lw) {
        for (unsigned cap : {CapButt, CapRound}) {
            for (std::uint8_t route : {kDrawGeneric, kDrawGdi}) {
                SCOPED_TRACE("line width " + std::to_string(lw) + ", cap " + std::to_string(cap) +
                             (route == kDrawGdi ? ", GDI" : ", generic"));
                EXPECT_EQ(Misses(Draw(route, boxes, lw, cap, 360 * 64), boxes, lw), "");
            }
        }
    }
}

} // namespace
