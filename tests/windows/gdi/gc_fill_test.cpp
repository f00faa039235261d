// The GDI GC's fills against pixels computed from the protocol's rules: every function under
// full and partial plane masks, tiles, stipples and opaque stipples with pattern origins,
// client clips, and the raster-operation passes and object caches behind them.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "core/gc/gc.h"
#include "core/regions/region.h"
#include "os/alloc.h"
#include "tests/windows/gdi/gdi_gc_fixture.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/rop_tables.h"

namespace {

using tx_test::Drawn;
using tx_test::GdiGCTest;

std::uint32_t Background24(int x, int y) {
    static const std::uint32_t values[] = {0x000000, 0xFFFFFF, 0x5A3C96, 0xC30F71};
    return values[(x + 2 * y) % 4];
}

std::uint32_t Background1(int x, int y) {
    return static_cast<std::uint32_t>((x + y) % 2);
}

TEST_F(GdiGCTest, SolidRectanglesFollowEveryFunctionAndPlaneMask) {
    struct Case {
        int depth;
        std::uint32_t planeMask;
        std::uint32_t foreground;
    };
    const Case cases[] = {
        {24, 0xFFFFFF, 0x000000},
        {24, 0xFFFFFF, 0xFFFFFF},
        {24, 0xFFFFFF, 0x35A1C3},
        {24, 0x0F0F0F, 0x35A1C3},
        {24, 0x0F0F0F, 0xFFFFFF},
        {24, 0x0F0F0F, 0x000000},
        {24, 0x00FF00, 0x123456},
        {24, 0x000000, 0x123456},
        {1,  1,        0       },
        {1,  1,        1       },
        {1,  0,        1       },
    };
    for (const Case &c : cases) {
        std::uint32_t mask = DepthMask[c.depth];
        auto background = c.depth == 1 ? Background1 : Background24;
        for (unsigned alu = 0; alu < 16; ++alu) {
            SCOPED_TRACE(testing::Message() << "depth " << c.depth << " pm 0x" << std::hex
                                            << c.planeMask << " fg 0x" << c.foreground
                                            << " alu " << std::dec << alu);
            PixmapRecord *target = Pattern(6, 4, c.depth, background);
            GCRecord *gc = MakeGC(c.depth, [&](GCRecord *g) {
                g->alu = static_cast<std::uint8_t>(alu);
                g->planemask = c.planeMask;
                g->fgPixel = c.foreground;
            });
            Validate(gc, target);
            xRectangle rectangles[] = {
                {1, 1, 4, 2},
                {0, 0, 1, 1},
            };
            WPolyFillRectangle(&target->drawable, gc, 2, rectangles);
            ExpectPixels(target, [&](int x, int y) {
                std::uint32_t d = background(x, y);
                bool inside = (x >= 1 && x < 5 && y >= 1 && y < 3) || (x == 0 && y == 0);
                return inside ? Drawn(alu, c.foreground, d, c.planeMask, mask) : d;
            });
        }
    }
}

TEST_F(GdiGCTest, SpansDrawTheirRunsAndSortThemselves) {
    PixmapRecord *target = Pattern(8, 6, 24, Background24);
    GCRecord *gc = MakeGC(24, [](GCRecord *g) {
        g->alu = GXxor;
        g->fgPixel = 0x00FF00;
    });
    Validate(gc, target);
    // Unsorted; the three rows at x 2 form one run, the last span has width 0.
    xPoint points[] = {
        {2, 3},
        {2, 1},
        {2, 2},
        {0, 5},
        {6, 0},
    };
    int widths[] = {3, 3, 3, 8, 0};
    WFillSpans(&target->drawable, gc, 5, points, widths, false);
    ExpectPixels(target, [](int x, int y) {
        std::uint32_t d = Background24(x, y);
        bool inside = (y >= 1 && y <= 3 && x >= 2 && x < 5) || y == 5;
        return inside ? d ^ 0x00FF00 : d;
    });
}

// Tiles, stipples and opaque stipples: the pattern pixel under (x, y) is the one at
// ((x - origin x) mod width, (y - origin y) mod height).
TEST_F(GdiGCTest, PatternFillsFollowTheOriginFunctionAndPlaneMask) {
    struct Case {
        const char *name;
        int depth;
        unsigned fillStyle;
        int patternWidth;
        int patternHeight;
        unsigned alu;
        std::uint32_t planeMask;
        std::uint32_t foreground;
        std::uint32_t background;
        int originX;
        int originY;
    };
    const Case cases[] = {
        {"tile 8x8 brush",              24, FillTiled,          8, 8, GXcopy,  0xFFFFFF, 0,        0,        3,  -2},
        {"tile 3x2 blit",               24, FillTiled,          3, 2, GXcopy,  0xFFFFFF, 0,        0,        -1, 5 },
        {"tile 5x3 xor partial",        24, FillTiled,          5, 3, GXxor,   0x0F0FF0, 0,        0,        2,  1 },
        {"tile 8x8 and partial",        24, FillTiled,          8, 8, 1u,   0xFF00FF, 0,        0,        0,  0 },
        {"tile depth 1",                1,  FillTiled,          3, 3, GXcopy,  1,        0,        0,        1,  1 },
        {"stipple 8x8 copy fg all",     24, FillStippled,       8, 8, GXcopy,  0xFFFFFF, 0xFFFFFF, 0,        1,  2 },
        {"stipple 5x3 copy fg 0",       24, FillStippled,       5, 3, GXcopy,  0xFFFFFF, 0,        0,        -3, 0 },
        {"stipple 8x8 xor fg all pm",   24, FillStippled,       8, 8, GXxor,   0x00FFFF, 0xFFFFFF, 0,        2,  2 },
        {"stipple 5x3 copy colour",     24, FillStippled,       5, 3, GXcopy,  0xFFFFFF, 0x3366CC, 0,        1,  -1},
        {"stipple 8x8 or partial",      24, FillStippled,       8, 8, 7u,    0x0000FF, 0x123456, 0,        4,  4 },
        {"stipple 5x3 copy fg 0 part",  24, FillStippled,       5, 3, GXcopy,  0xF0F0F0, 0,        0,        0,  1 },
        {"stipple depth 1 fg 0",        1,  FillStippled,       5, 3, GXcopy,  1,        0,        1,        2,  0 },
        {"stipple depth 1 xor",         1,  FillStippled,       8, 8, GXxor,   1,        1,        0,        1,  3 },
        {"stipple depth 1 and",         1,  FillStippled,       5, 3, 1u,   1,        0,        1,        0,  0 },
        {"opaque 8x8 copy",             24, FillOpaqueStippled, 8, 8, GXcopy,  0xFFFFFF, 0xAA5500, 0x0055AA, 5,  1 },
        {"opaque 5x3 xor partial",      24, FillOpaqueStippled, 5, 3, GXxor,   0x0FF00F, 0xAA5500, 0x0055AA, 1,  2 },
        {"opaque 5x3 copy",             24, FillOpaqueStippled, 5, 3, GXcopy,  0xFFFFFF, 0x102030, 0xF0E0D0, -2, -7},
        {"opaque depth 1 fg 0 bg 1",    1,  FillOpaqueStippled, 5, 3, GXcopy,  1,        0,        1,        1,  1 },
        {"opaque depth 1 8x8 inverted", 1,  FillOpaqueStippled, 8, 8, GXcopy,  1,        0,        1,        3,  0 },
        {"opaque depth 1 equal",        1,  FillOpaqueStippled, 5, 3, GXcopy,  1,        1,        1,        0,  0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t mask = DepthMask[c.depth];
        auto background = c.depth == 1 ? Background1 : Background24;
        auto tilePixel = [&](int x, int y) -> std::uint32_t {
            std::uint32_t v = static_cast<std::uint32_t>(x * 0x2B1F07 + y * 0x0711D3 + 0x405060);
            return c.depth == 1 ? (x + 2 * y) % 3 == 0 : v & mask;
        };
        auto stippleBit = [&](int x, int y) { return (x * 3 + y * 5) % 7 < 3 ? 1u : 0u; };
        bool tiled = c.fillStyle == FillTiled;
        PixmapRecord *pattern =
            tiled ? Pattern(c.patternWidth, c.patternHeight, c.depth, tilePixel)
                  : Pattern(c.patternWidth, c.patternHeight, 1, stippleBit);
        ++pattern->refcnt;
        PixmapRecord *target = Pattern(23, 13, c.depth, background);
        GCRecord *gc = MakeGC(c.depth, [&](GCRecord *g) { SetFill(g, c, pattern); });
        Validate(gc, target);
        xRectangle rectangles[] = {
            {1,  1, 20, 4},
            {-3, 6, 9,  7},
            {12, 7, 11, 5},
        };
        WPolyFillRectangle(&target->drawable, gc, 3, rectangles);
        ExpectPixels(target, [&](int x, int y) {
            std::uint32_t d = background(x, y);
            bool inside = (x >= 1 && x < 21 && y >= 1 && y < 5) || (x < 6 && y >= 6) ||
                          (x >= 12 && y >= 7 && y < 12);
            if (!inside) {
                return d;
            }
            int px = ((x - c.originX) % c.patternWidth + c.patternWidth) % c.patternWidth;
            int py = ((y - c.originY) % c.patternHeight + c.patternHeight) % c.patternHeight;
            if (tiled) {
                return Drawn(c.alu, tilePixel(px, py), d, c.planeMask, mask);
            }
            bool set = stippleBit(px, py) != 0;
            if (c.fillStyle == FillStippled) {
                return set ? Drawn(c.alu, c.foreground, d, c.planeMask, mask) : d;
            }
            return Drawn(c.alu, set ? c.foreground : c.background, d, c.planeMask, mask);
        });
    }
}

TEST_F(GdiGCTest, ClientClipRectanglesAndClipMasksLimitTheFill) {
    PixmapRecord *clipMask = Pattern(12, 8, 1, [](int x, int y) { return x >= 2 && x < 6 && y >= 1 && y < 4 ? 1u : 0u; });
    struct Case {
        const char *name;
        bool useMask;
    };
    for (const Case c : {Case{"rectangles", false}, Case{"mask", true}}) {
        SCOPED_TRACE(c.name);
        PixmapRecord *target = Pattern(14, 10, 24, Background24);
        GCRecord *gc = MakeGC(24, [](GCRecord *g) { g->fgPixel = 0x00FF00; });
        gc->clipOrgX = 3;
        gc->clipOrgY = 2;
        if (c.useMask) {
            ++clipMask->refcnt;
            gc->funcs->ChangeClip(gc, CT_PIXMAP, clipMask, 0);
        } else {
            auto *rectangles = static_cast<xRectangle *>(ServerAlloc(2 * sizeof(xRectangle)));
            ASSERT_NE(rectangles, nullptr);
            rectangles[0] = {2, 1, 4, 2};
            rectangles[1] = {2, 3, 4, 1};
            gc->funcs->ChangeClip(gc, CT_UNSORTED, rectangles, 2);
        }
        EXPECT_EQ(gc->clientClipType, static_cast<unsigned>(CT_REGION));
        Validate(gc, target);
        xRectangle all = {0, 0, 14, 10};
        WPolyFillRectangle(&target->drawable, gc, 1, &all);
        ExpectPixels(target, [](int x, int y) {
            bool inside = x >= 5 && x < 9 && y >= 3 && y < 6;
            return inside ? 0x00FF00u : Background24(x, y);
        });
    }
}

// The brush passes of the fill cache, read back from the brushes GDI holds.
TEST_F(GdiGCTest, RopBrushesOfTheSpecialCasesOnAPaletteDisplay) {
    DisplayColorCount = 256;
    struct Case {
        const char *name;
        int depth;
        unsigned alu;
        std::uint32_t planeMask;
        std::uint32_t foreground;
        int passes;
        DWORD rop1;
        COLORREF colour1; // CLR_INVALID: no brush
        DWORD rop2;
        COLORREF colour2;
    };
    const Case cases[] = {
        {"copy black",            8, GXcopy, 0xFF, 0x00, 1, 0x000042, CLR_INVALID, 0, 0},
        {"copy white",            8, GXcopy, 0xFF, 0xFF, 1, 0xFF0062, CLR_INVALID, 0, 0},
        {"xor all ones",          8, GXxor,  0xFF, 0xFF, 1, 0x550009, CLR_INVALID, 0, 0},
        {"or colour",             8, 7u,   0xFF, 0x21, 1, 0xFA0089, 0x01000021, 0, 0},
        {"xor partial",           8, GXxor,  0x0F, 0xFF, 1, 0x5A0049, 0x0100000F, 0, 0},
        {"copy partial two pass", 8, GXcopy, 0x0F, 0x35, 2, 0xA000C9, 0x010000F0, 0xFA0089, 0x01000005},
        {"nand partial",          8, 14,     0x0F, 0x03, 2, 0xA000C9, 0x010000F3, 0x5A0049, 0x0100000F},
        {"noop partial",          8, 5,      0x0F, 0x03, 1, 0xAA0029, 0x0100000F, 0, 0},
    };
    PixmapRecord *target = Pixmap(4, 4, 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GCRecord *gc = MakeGC(c.depth, [&](GCRecord *g) {
            g->alu = static_cast<std::uint8_t>(c.alu);
            g->planemask = c.planeMask;
            g->fgPixel = c.foreground;
        });
        Validate(gc, target);
        DWORD rop1 = 0;
        DWORD rop2 = 0;
        HBRUSH brush1 = nullptr;
        HBRUSH brush2 = nullptr;
        ASSERT_EQ(GetRopBrushes(gc, &rop1, &rop2, &brush1, &brush2), c.passes);
        EXPECT_EQ(rop1, c.rop1);
        auto colourOf = [](HBRUSH brush) -> COLORREF {
            LOGBRUSH info{};
            if (brush == nullptr || GetObject(brush, sizeof info, &info) == 0) {
                return CLR_INVALID;
            }
            return info.lbColor;
        };
        EXPECT_EQ(colourOf(brush1), c.colour1);
        if (c.passes == 2) {
            EXPECT_EQ(rop2, c.rop2);
            EXPECT_EQ(colourOf(brush2), c.colour2);
        }
        // The pens make the same decisions with ROP2 codes.
        int penRop1 = 0;
        int penRop2 = 0;
        HPEN pen1 = nullptr;
        HPEN pen2 = nullptr;
        EXPECT_EQ(GetRopPens(gc, &penRop1, &penRop2, &pen1, &pen2), c.passes);
    }
}

TEST_F(GdiGCTest, ValidationDropsOnlyTheObjectsAChangeConcerns) {
    PixmapRecord *target = Pixmap(4, 4, 24);
    PixmapRecord *stipple = Pattern(8, 8, 1, [](int x, int) { return x % 2 == 0 ? 1u : 0u; });
    ++stipple->refcnt;
    GCRecord *gc = MakeGC(24, [&](GCRecord *g) {
        g->fgPixel = 0x123456;
        g->planemask = 0x00FFFF;
        g->stipple = stipple;
    });
    Validate(gc, target);
    GdiGCPrivate *priv = GdiPriv(gc);
    ASSERT_NE(GetForegroundBrush(gc), nullptr);
    ASSERT_NE(GetForegroundPen(gc), nullptr);
    ASSERT_NE(GetPlaneMaskBrush(gc), nullptr);
    ASSERT_NE(GetStipplePattern(gc, 8, 8), nullptr);
    HRGN clip = priv->clipRgn;
    ASSERT_NE(clip, nullptr);
    std::uint32_t all = priv->validBits;

    gc->funcs->Validate(gc, GCLineWidth, &target->drawable);
    EXPECT_EQ(priv->validBits, all);

    gc->funcs->Validate(gc, GCForeground, &target->drawable);
    EXPECT_EQ(priv->validBits & (GDI_VALID_FG_BRUSH | GDI_VALID_FG_PEN), 0u);
    EXPECT_NE(priv->validBits & GDI_VALID_PLANE_MASK_BRUSH, 0u);
    EXPECT_NE(priv->validBits & GDI_VALID_STIPPLE_PATTERN, 0u);
    EXPECT_EQ(priv->clipRgn, clip);
    EXPECT_EQ(priv->fgBrush, nullptr);

    gc->funcs->Validate(gc, GCPlaneMask, &target->drawable);
    EXPECT_EQ(priv->validBits & (GDI_VALID_PLANE_MASK_BRUSH | GDI_VALID_STIPPLE_PATTERN), 0u);
}

TEST_F(GdiGCTest, DashedPenStyleFollowsTheMeanDash) {
    struct Case {
        std::vector<std::uint8_t> dashes;
        UINT style;
    };
    const Case cases[] = {
        {{4, 4},  PS_DOT },
        {{12, 6}, PS_DOT },
        {{12, 8}, PS_DASH},
    };
    PixmapRecord *target = Pixmap(4, 4, 24);
    for (const Case &c : cases) {
        std::vector<std::uint8_t> dashes = c.dashes;
        GCRecord *gc = MakeGC(24, [&](GCRecord *g) {
            g->dash = dashes.data();
            g->numInDashList = static_cast<std::uint16_t>(dashes.size());
        });
        Validate(gc, target);
        HPEN pen = GetDashedPen(gc);
        ASSERT_NE(pen, nullptr);
        LOGPEN info{};
        ASSERT_NE(GetObject(pen, sizeof info, &info), 0);
        EXPECT_EQ(info.lopnStyle, c.style);
        gc->dash = DefaultDash;
        gc->numInDashList = 2;
    }
}

TEST_F(GdiGCTest, PlaneMaskIsAllPlanesWhenNotHonoured) {
    PixmapRecord *target = Pixmap(4, 4, 8);
    DisplayColorCount = 256;
    HonourPlaneMask = 0;
    GCRecord *gc = MakeGC(8, [](GCRecord *g) { g->planemask = 0x0F; });
    Validate(gc, target);
    HonourPlaneMask = 1;
    EXPECT_EQ(gc->planemask, 0xFFu);
    GCRecord *honoured = MakeGC(8, [](GCRecord *g) { g->planemask = 0x10F; });
    Validate(honoured, target);
    EXPECT_EQ(honoured->planemask, 0x0Fu);
}

TEST(DropDuplicateRectangles, RemovesRepeatsAndCancelsPairs) {
    struct Case {
        std::vector<int> keys; // rectangles given by x; y, width and height equal
        bool pairsCancel;
        std::vector<int> left;
    };
    const Case cases[] = {
        {{1, 2, 1, 3, 1}, false, {1, 2, 3}},
        {{1, 2, 1, 3},    true,  {2, 3}   },
        {{1, 1, 1},       true,  {1}      },
        {{5, 5, 5, 5},    true,  {}       },
        {{1, 2, 3},       true,  {1, 2, 3}},
    };
    for (const Case &c : cases) {
        std::vector<xRectangle> rectangles;
        for (int key : c.keys) {
            rectangles.push_back({static_cast<std::int16_t>(key), 0, 1, 1});
        }
        int count = DropDuplicateRectangles(static_cast<int>(rectangles.size()),
                                            rectangles.data(), c.pairsCancel);
        std::vector<int> left;
        for (int i = 0; i < count; ++i) {
            left.push_back(rectangles[static_cast<std::size_t>(i)].x);
        }
        EXPECT_EQ(left, c.left);
    }
}

} // namespace
