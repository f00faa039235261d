// The GDI fast routes against the generic ones: pushed pixels through one BitBlt, a stipple AND
// or a pattern brush equal the spans route and the protocol's pixels; GDI polygons equal the
// generic scan conversion; filled arcs go to GDI only where the route allows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/windows/gdi/gdi_gc_fixture.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"
#include "windows/gdi/push_pixels.h"
#include "windows/gdi/rop_tables.h"

namespace {

using tx_test::Drawn;
using tx_test::GdiGCTest;

std::uint32_t Background(int depth, int x, int y) {
    static const std::uint32_t values[] = {0x000000, 0xFFFFFF, 0x5A3C96, 0xC30F71, 0x0F0F0F};
    return depth == 1 ? static_cast<std::uint32_t>((x + y) % 2) : values[(x + 2 * y) % 5];
}

std::uint32_t GlyphBit(int x, int y) {
    return (x * 7 + y * 3) % 5 < 2 || x == y ? 1u : 0u;
}

std::uint32_t StippleBit(int x, int y) {
    return (x * 3 + y * 5) % 7 < 3 ? 1u : 0u;
}

struct FillCase {
    const char *name;
    int depth;
    unsigned fillStyle;
    int patternSide; // 8: the pattern-brush routes; else the spans
    unsigned alu;
    std::uint32_t planeMask;
    std::uint32_t foreground;
    std::uint32_t background;
    int originX;
    int originY;
};

// clang-format off
const FillCase kPushCases[] = {
    {"solid copy fg all",          24, FillSolid,          8, GXcopy, 0xFFFFFF, 0xFFFFFF, 0,        0,  0},
    {"solid copy fg 0 partial",    24, FillSolid,          8, GXcopy, 0x0FF0F0, 0,        0,        0,  0},
    {"solid xor fg all partial",   24, FillSolid,          8, GXxor,  0x00FFFF, 0xFFFFFF, 0,        0,  0},
    {"solid xor fg 0",             24, FillSolid,          8, GXxor,  0xFFFFFF, 0,        0,        0,  0},
    {"solid copy colour",          24, FillSolid,          8, GXcopy, 0xFFFFFF, 0x3366CC, 0,        0,  0},
    {"solid and colour partial",   24, FillSolid,          8, 1u,     0xF0F0FF, 0x3366CC, 0,        0,  0},
    {"solid invert",               24, FillSolid,          8, 10u,    0xFFFFFF, 0x123456, 0,        0,  0},
    {"solid depth 1 copy fg 0",    1,  FillSolid,          8, GXcopy, 1,        0,        0,        0,  0},
    {"solid depth 1 copy fg 1",    1,  FillSolid,          8, GXcopy, 1,        1,        0,        0,  0},
    {"solid depth 1 xor",          1,  FillSolid,          8, GXxor,  1,        1,        0,        0,  0},
    {"solid depth 1 and",          1,  FillSolid,          8, 1u,     1,        0,        0,        0,  0},
    {"stipple 8x8 copy",           24, FillStippled,       8, GXcopy, 0xFFFFFF, 0x3366CC, 0,        3, -2},
    {"stipple 5x5 copy",           24, FillStippled,       5, GXcopy, 0xFFFFFF, 0x3366CC, 0,        -1, 4},
    {"stipple depth 1 copy fg 0",  1,  FillStippled,       5, GXcopy, 1,        0,        0,        2,  1},
    {"stipple xor spans",          24, FillStippled,       8, GXxor,  0xFFFFFF, 0xFFFFFF, 0,        0,  0},
    {"tile 8x8",                   24, FillTiled,          8, GXcopy, 0xFFFFFF, 0,        0,        5,  1},
    {"tile 5x5 spans",             24, FillTiled,          5, GXcopy, 0xFFFFFF, 0,        0,        1,  1},
    {"tile depth 1",               1,  FillTiled,          8, GXcopy, 1,        0,        0,        -3, 2},
    {"opaque 8x8",                 24, FillOpaqueStippled, 8, GXcopy, 0xFFFFFF, 0xAA5500, 0x0055AA, 2,  7},
    {"opaque 8x8 partial spans",   24, FillOpaqueStippled, 8, GXcopy, 0x0FF00F, 0xAA5500, 0x0055AA, 0,  0},
    {"opaque depth 1 inverted",    1,  FillOpaqueStippled, 8, GXcopy, 1,        0,        1,        1,  3},
};
// clang-format on

class FastRoutesTest : public GdiGCTest {
  protected:
    // Both pixmaps pixel for pixel; the first few differences are reported, with a picture of
    // where they lie ('#' differs, '.' equal).
    void ExpectSamePixels(PixmapRecord *expected, PixmapRecord *actual) {
        std::vector<std::uint32_t> want = Read(expected);
        std::vector<std::uint32_t> got = Read(actual);
        ASSERT_EQ(want.size(), got.size());
        if (want == got) {
            return;
        }
        int width = expected->drawable.width;
        std::string picture;
        for (std::size_t i = 0; i < want.size(); ++i) {
            picture += want[i] != got[i] ? '#' : '.';
            if (static_cast<int>(i % static_cast<std::size_t>(width)) == width - 1) {
                picture += '\n';
            }
        }
        ADD_FAILURE() << "pixels differ:\n" << picture;
    }

    std::uint32_t TilePixel(int depth, int x, int y) {
        std::uint32_t v = static_cast<std::uint32_t>(x * 0x2B1F07 + y * 0x0711D3 + 0x405060);
        return depth == 1 ? ((x + 2 * y) % 3 == 0 ? 1u : 0u) : v & DepthMask[depth];
    }

    GCRecord *FillGC(const FillCase &c) {
        PixmapRecord *pattern = nullptr;
        if (c.fillStyle == FillTiled) {
            pattern = Pattern(c.patternSide, c.patternSide, c.depth,
                              [&](int x, int y) { return TilePixel(c.depth, x, y); });
        } else if (c.fillStyle != FillSolid) {
            pattern = Pattern(c.patternSide, c.patternSide, 1, StippleBit);
        }
        if (pattern != nullptr) {
            ++pattern->refcnt;
        }
        return MakeGC(c.depth, [&](GCRecord *g) { SetFill(g, c, pattern); });
    }

    // What the protocol draws at (x, y) when the fill covers it.
    std::uint32_t Filled(const FillCase &c, int x, int y, std::uint32_t d) {
        std::uint32_t mask = DepthMask[c.depth];
        int px = ((x - c.originX) % c.patternSide + c.patternSide) % c.patternSide;
        int py = ((y - c.originY) % c.patternSide + c.patternSide) % c.patternSide;
        switch (c.fillStyle) {
        case FillTiled:
            return Drawn(c.alu, TilePixel(c.depth, px, py), d, c.planeMask, mask);
        case FillStippled:
            return StippleBit(px, py) != 0 ? Drawn(c.alu, c.foreground, d, c.planeMask, mask) : d;
        case FillOpaqueStippled:
            return Drawn(c.alu, StippleBit(px, py) != 0 ? c.foreground : c.background, d,
                         c.planeMask, mask);
        default:
            return Drawn(c.alu, c.foreground, d, c.planeMask, mask);
        }
    }
};

TEST_F(FastRoutesTest, PushedPixelsEqualTheSpansRouteAndTheProtocol) {
    constexpr int kWidth = 29;
    constexpr int kHeight = 17;
    constexpr int kPushX = 3;
    constexpr int kPushY = 2;
    constexpr int kBitmapWidth = 21;
    constexpr int kBitmapHeight = 12;
    for (const FillCase &c : kPushCases) {
        SCOPED_TRACE(c.name);
        auto background = [&](int x, int y) { return Background(c.depth, x, y); };
        GCRecord *gc = FillGC(c);
        PixmapRecord *fast = Pattern(kWidth, kHeight, c.depth, background);
        PixmapRecord *spans = Pattern(kWidth, kHeight, c.depth, background);
        // A stippled push ANDs the stipple into its bitmap: each push gets its own.
        PixmapRecord *bitmapFast = Pattern(kBitmapWidth, kBitmapHeight, 1, GlyphBit);
        PixmapRecord *bitmapSpans = Pattern(kBitmapWidth, kBitmapHeight, 1, GlyphBit);
        Validate(gc, fast);
        // Only 19 x 11 of the bitmap are pushed.
        gc->ops->PushPixels(gc, bitmapFast, &fast->drawable, 19, 11, kPushX, kPushY);
        Validate(gc, spans);
        ASSERT_TRUE(PushPixelsBySpans(gc, bitmapSpans, &spans->drawable, 19, 11, kPushX, kPushY));
        ExpectSamePixels(spans, fast);
        ExpectPixels(fast, [&](int x, int y) {
            std::uint32_t d = background(x, y);
            int bx = x - kPushX;
            int by = y - kPushY;
            bool set = bx >= 0 && bx < 19 && by >= 0 && by < 11 && GlyphBit(bx, by) != 0;
            return set ? Filled(c, x, y, d) : d;
        });
    }
}

TEST_F(FastRoutesTest, PushRoutesRefuseWhatTheyCannotDraw) {
    const FillCase tile5 = {"tile 5x5", 24, FillTiled, 5, GXcopy, 0xFFFFFF, 0, 0, 0, 0};
    GCRecord *gc = FillGC(tile5);
    PixmapRecord *target = Pixmap(10, 10, 24);
    PixmapRecord *bitmap = Pattern(4, 4, 1, GlyphBit);
    Validate(gc, target);
    EXPECT_FALSE(PushPixelsPattern(gc, bitmap, &target->drawable, 4, 4, 0, 0));
}

// Polygons through GDI's Polygon equal the generic scan conversion: both take the pixels whose
// centres are inside, the left edges included.
TEST_F(FastRoutesTest, GdiPolygonsEqualTheGenericRoute) {
    struct Shape {
        const char *name;
        std::vector<xPoint> points;
        int mode;
        unsigned rule;
    };
    const std::vector<Shape> shapes = {
        {"triangle",      {{2, 1}, {27, 6}, {9, 18}},                    CoordModeOrigin,   EvenOddRule},
        {"concave",       {{1, 1}, {28, 2}, {14, 9}, {26, 19}, {3, 17}}, CoordModeOrigin,   EvenOddRule},
        {"star even-odd",
         {{15, 0}, {24, 19}, {1, 7}, {29, 7}, {6, 19}},
         CoordModeOrigin,                                                                   EvenOddRule},
        {"star winding",
         {{15, 0}, {24, 19}, {1, 7}, {29, 7}, {6, 19}},
         CoordModeOrigin,                                                                   WindingRule},
        {"relative",      {{4, 3}, {20, 0}, {3, 12}, {-19, 2}},          CoordModePrevious, EvenOddRule},
        {"outside left",  {{-8, 2}, {12, 5}, {-3, 16}},                  CoordModeOrigin,   EvenOddRule},
        {"thin sliver",   {{0, 0}, {30, 1}, {30, 2}},                    CoordModeOrigin,   EvenOddRule},
    };
    // clang-format off
    const FillCase fills[] = {
        {"solid copy",           24, FillSolid,          8, GXcopy, 0xFFFFFF, 0x3366CC, 0,        0,  0},
        {"solid copy fg 0",      24, FillSolid,          8, GXcopy, 0xFFFFFF, 0,        0,        0,  0},
        {"solid xor all",        24, FillSolid,          8, GXxor,  0xFFFFFF, 0xFFFFFF, 0,        0,  0},
        {"solid and",            24, FillSolid,          8, 1u,     0xFFFFFF, 0x3366CC, 0,        0,  0},
        {"tile 8x8",             24, FillTiled,          8, GXcopy, 0xFFFFFF, 0,        0,        3, -1},
        {"stipple copy fg all",  24, FillStippled,       8, GXcopy, 0xFFFFFF, 0xFFFFFF, 0,        1,  2},
        {"stipple copy fg 0",    24, FillStippled,       8, GXcopy, 0xFFFFFF, 0,        0,        0,  5},
        {"stipple or",           24, FillStippled,       8, 7u,     0xFFFFFF, 0x123456, 0,        2,  0},
        {"stipple copy colour",  24, FillStippled,       8, GXcopy, 0xFFFFFF, 0x123456, 0,        0,  0},
        {"opaque",               24, FillOpaqueStippled, 8, GXcopy, 0xFFFFFF, 0xAA5500, 0x0055AA, 6,  6},
        {"depth 1 stipple fg 0", 1,  FillStippled,       8, GXcopy, 1,        0,        0,        1,  1},
        {"depth 1 opaque",       1,  FillOpaqueStippled, 8, GXcopy, 1,        0,        1,        0,  3},
        {"depth 1 tile",         1,  FillTiled,          8, GXxor,  1,        0,        0,        2,  2},
    };
    // clang-format on
    const std::uint8_t saved = drawingSettings.polygons;
    for (const FillCase &c : fills) {
        for (const Shape &shape : shapes) {
            SCOPED_TRACE(std::string(c.name) + ", " + shape.name);
            auto background = [&](int x, int y) { return Background(c.depth, x, y); };
            GCRecord *gc = FillGC(c);
            gc->fillRule = shape.rule;
            std::vector<PixmapRecord *> targets;
            for (std::uint8_t route : {kDrawGeneric, kDrawGdi}) {
                drawingSettings.polygons = route;
                PixmapRecord *target = Pattern(31, 21, c.depth, background);
                Validate(gc, target);
                std::vector<xPoint> points = shape.points;
                gc->ops->FillPoly(&target->drawable, gc, /*Complex*/ 0, shape.mode,
                                  static_cast<int>(points.size()), points.data());
                targets.push_back(target);
            }
            ExpectSamePixels(targets[0], targets[1]);
        }
    }
    drawingSettings.polygons = saved;
}

TEST_F(FastRoutesTest, GdiPolygonsLeaveLargeTilesToTheGenericRoute) {
    const FillCase tile16 = {"tile 16", 24, FillTiled, 16, GXcopy, 0xFFFFFF, 0, 0, 0, 0};
    GCRecord *gc = FillGC(tile16);
    PixmapRecord *target = Pixmap(10, 10, 24);
    Validate(gc, target);
    xPoint points[] = {
        {0, 0},
        {9, 0},
        {0, 9}
    };
    EXPECT_EQ(GdiFillPolygon(&target->drawable, gc, CoordModeOrigin, 3, points), 0);
    const FillCase tile8 = {"tile 8", 24, FillTiled, 8, GXcopy, 0xFFFFFF, 0, 0, 0, 0};
    gc = FillGC(tile8);
    Validate(gc, target);
    EXPECT_EQ(GdiFillPolygon(&target->drawable, gc, CoordModeOrigin, 3, points), 1);
}

TEST_F(FastRoutesTest, GdiFilledArcsKeepOnlyTheNarrowOnesForTheGenericRoute) {
    GCRecord *gc = MakeGC(24, [](GCRecord *g) {
        g->fgPixel = 0x00FF00;
        g->arcMode = ArcPieSlice;
    });
    PixmapRecord *target = Pattern(40, 30, 24, [](int, int) { return 0u; });
    Validate(gc, target);
    xArc arcs[] = {
        {5,  5,  1,  1,  0,       360 * 64}, // one pixel: PatBlt
        {10, 3,  2,  9,  0,       360 * 64}, // too narrow: generic
        {14, 2,  12, 10, 0,       360 * 64}, // a full ellipse
        {2,  14, 20, 14, 90 * 64, 90 * 64 }, // a quarter pie
        {30, 3,  5,  1,  0,       180 * 64}, // too flat: generic
    };
    int left = GdiPolyFillArcs(&target->drawable, gc, 5, arcs);
    ASSERT_EQ(left, 2);
    EXPECT_EQ(arcs[0].x, 10);
    EXPECT_EQ(arcs[1].x, 30);
    std::vector<std::uint32_t> pixels = Read(target);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 40 + x]; };
    EXPECT_EQ(at(5, 5), 0x00FF00u);
    EXPECT_EQ(at(20, 7), 0x00FF00u); // the ellipse's centre
    EXPECT_EQ(at(7, 18), 0x00FF00u); // inside the upper-left quarter
    EXPECT_EQ(at(17, 18), 0u);       // the upper-right quarter is not drawn
    EXPECT_EQ(at(5, 25), 0u);        // the pie's lower half is not drawn
    EXPECT_EQ(at(11, 6), 0u);        // the narrow arc was left alone

    const FillCase stipple5 = {"stipple 5", 24, FillStippled, 5, GXcopy, 0xFFFFFF, 0xFF, 0, 0, 0};
    GCRecord *stippled = FillGC(stipple5);
    Validate(stippled, target);
    EXPECT_EQ(GdiPolyFillArcs(&target->drawable, stippled, 5, arcs), 5);
}

} // namespace
