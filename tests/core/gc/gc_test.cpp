#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/protocol/x_errors.h"
#include "core/screen.h"
#include "tests/core/gc_with.h"
#include "windows/gdi/pixmap.h"

namespace {

// Back-end fakes: GC functions that record what the core asks of them, pixmaps that are bare
// drawable headers, and a fill that remembers the pixel it drew with.
struct Record {
    std::vector<std::uint32_t> changeMasks;
    int destroyCount = 0;
    int clipKind = CT_NONE;
    int clipCount = 0;
    int pixmapsAlive = 0;
    std::uint32_t lastFillPixel = 0xDEAD;
};
Record record;

void FakeValidate(GCRecord *, std::uint32_t, DrawableHeader *) {
}
void FakeChange(GCRecord *, std::uint32_t mask) {
    record.changeMasks.push_back(mask);
}
void FakeCopy(GCRecord *, std::uint32_t, GCRecord *) {
}
void FakeDestroy(GCRecord *) {
    ++record.destroyCount;
}
void FakeChangeClip(GCRecord *gc, int kind, void *value, int count) {
    std::free(gc->clientClip);
    record.clipKind = kind;
    record.clipCount = count;
    gc->clientClip = value;
    gc->clientClipType = kind == CT_NONE ? CT_NONE : CT_REGION;
}
void FakeDestroyClip(GCRecord *gc) {
    std::free(gc->clientClip);
    gc->clientClip = nullptr;
    gc->clientClipType = CT_NONE;
}
void FakeCopyClip(GCRecord *, GCRecord *) {
}
void FakeFill(DrawableHeader *, GCRecord *gc, int, xRectangle *) {
    record.lastFillPixel = gc->fgPixel;
}

GCFuncs fakeFuncs = {FakeValidate,    FakeChange,  FakeCopy, FakeDestroy, FakeChangeClip,
                     FakeDestroyClip, FakeCopyClip, nullptr};
GCOps fakeOps{};

// Pixmaps with the screen procedures' reference counting: destroyed at the last reference.
PixmapRecord *FakeCreatePixmap(ScreenRec *screen, int width, int height, int depth) {
    auto *pixmap = new PixmapRecord{};
    DrawableHeader *header = &pixmap->drawable;
    header->type = DRAWABLE_PIXMAP;
    header->depth = static_cast<std::uint8_t>(depth);
    header->width = static_cast<std::uint16_t>(width);
    header->height = static_cast<std::uint16_t>(height);
    header->screen = screen;
    pixmap->refcnt = 1;
    ++record.pixmapsAlive;
    return pixmap;
}

bool FakeDestroyPixmap(PixmapRecord *pixmap) {
    if (--pixmap->refcnt > 0) {
        return true;
    }
    delete pixmap;
    --record.pixmapsAlive;
    return true;
}

class GCTest : public ::testing::Test {
  protected:
    void SetUp() override {
        record = Record{};
        fakeOps.PolyFillRectangle = FakeFill;
        screen.ScreenCreateGC = CreateGCWith<&fakeFuncs, &fakeOps>;
        screen.CreatePixmap = FakeCreatePixmap;
        screen.DestroyPixmap = FakeDestroyPixmap;
        screen.numDepths = 1;
        screen.allowedDepths = &depth8;
        drawable.depth = 8;
        drawable.screen = &screen;
        saved = ScreenInfo;
        ScreenInfo = {};
        ScreenInfo.numScreens = 1;
        ScreenInfo.screens[0] = &screen;
    }
    void TearDown() override {
        ScreenInfo = saved;
        EXPECT_EQ(record.pixmapsAlive, 0);
    }

    GCRecord *NewGC(std::uint32_t mask = 0, std::vector<std::uint32_t> values = {}) {
        int status = -1;
        GCRecord *gc = CreateGC(&drawable, mask, values.data(), &status);
        EXPECT_EQ(status, Success);
        return gc;
    }

    Depth depth8{8, 0, nullptr};
    ScreenRec screen{};
    DrawableHeader drawable{};
    ScreenInfoRec saved{};
};

TEST_F(GCTest, NewGCHasTheDefaults) {
    GCRecord *gc = NewGC();
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->alu, GXcopy);
    EXPECT_EQ(gc->planemask, 0xFFFFFFFFu);
    EXPECT_EQ(gc->fgPixel, 0u);
    EXPECT_EQ(gc->bgPixel, 1u);
    EXPECT_EQ(gc->capStyle, CapButt);
    EXPECT_EQ(gc->arcMode, ArcPieSlice);
    EXPECT_EQ(gc->graphicsExposures, 1u);
    EXPECT_TRUE(gc->tileIsPixel);
    EXPECT_EQ(gc->dash, DefaultDash);
    EXPECT_EQ(gc->numInDashList, 2);
    EXPECT_EQ(gc->serialNumber, GC_CHANGE_SERIAL_BIT);
    EXPECT_EQ(gc->stateChanges, GCAllBits);
    EXPECT_EQ(FreeGC(gc, 0), 0);
    EXPECT_EQ(record.destroyCount, 1);
}

TEST_F(GCTest, ValueValidation) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t value;
        int error;
        std::uint32_t errorValue;
    };
    const Case cases[] = {
        {GCFunction, 0x105, Success, 0}, // only the low byte counts
        {GCFunction, 15, Success, 0},
        {GCFunction, 16, BadValue, 16},
        {GCFunction, 0x1FF, BadValue, 0xFF},
        {GCPlaneMask, 0xFFFFFFFF, Success, 0},
        {GCForeground, 0x12345678, Success, 0},
        {GCBackground, 7, Success, 0},
        {GCLineWidth, 0xFFFF, Success, 0},
        {GCLineStyle, 2, Success, 0},
        {GCLineStyle, 3, BadValue, 3},
        {GCCapStyle, 3, Success, 0},
        {GCCapStyle, 4, BadValue, 4},
        {GCJoinStyle, 2, Success, 0},
        {GCJoinStyle, 3, BadValue, 3},
        {GCFillStyle, 3, Success, 0},
        {GCFillStyle, 4, BadValue, 4},
        {GCFillRule, 1, Success, 0},
        {GCFillRule, 2, BadValue, 2},
        {GCTile, 0x400001, BadPixmap, 0x400001},
        {GCStipple, 0x400002, BadPixmap, 0x400002},
        {GCTileStipXOrigin, 0xFFFF, Success, 0},
        {GCTileStipYOrigin, 5, Success, 0},
        {GCFont, 0x400003, BadFont, 0x400003},
        {GCSubwindowMode, 1, Success, 0},
        {GCSubwindowMode, 2, BadValue, 2},
        {GCGraphicsExposures, 0, Success, 0},
        {GCGraphicsExposures, 2, BadValue, 2},
        {GCClipXOrigin, 3, Success, 0},
        {GCClipYOrigin, 4, Success, 0},
        {GCClipMask, 0, Success, 0},
        {GCClipMask, 0x400004, BadPixmap, 0x400004},
        {GCDashOffset, 9, Success, 0},
        {GCDashList, 0, BadValue, 0},
        {GCDashList, 0x100, BadValue, 0},
        {GCArcMode, 0, Success, 0},
        {GCArcMode, 2, BadValue, 2},
        {1u << 23, 0, BadValue, 1u << 23},
    };
    GCRecord *gc = NewGC();
    ASSERT_NE(gc, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " value " << c.value);
        serverErrorValue = 0;
        EXPECT_EQ(ChangeGC(gc, c.mask, &c.value), c.error);
        if (c.error != Success) {
            EXPECT_EQ(serverErrorValue, c.errorValue);
        }
        EXPECT_NE(gc->serialNumber & GC_CHANGE_SERIAL_BIT, 0u);
        EXPECT_EQ(gc->stateChanges & ~GCAllBits, 0u);
        EXPECT_EQ(record.changeMasks.back(), c.mask);
    }
    EXPECT_EQ(gc->alu, 15); // the last good function
    EXPECT_EQ(gc->lineWidth, 0xFFFF);
    EXPECT_EQ(gc->patOrgX, -1);
    (void)FreeGC(gc, 0);
}

TEST_F(GCTest, ValueWalkStopsAtTheFirstError) {
    GCRecord *gc = NewGC();
    ASSERT_NE(gc, nullptr);
    gc->stateChanges = 0;
    std::uint32_t mask = GCFunction | GCLineStyle | GCArcMode | (1u << 23);
    std::uint32_t values[] = {6, 3, 0, 0};
    EXPECT_EQ(ChangeGC(gc, mask, values), BadValue);
    EXPECT_EQ(serverErrorValue, 3u);
    EXPECT_EQ(gc->alu, 6);                 // before the failing bit: changed
    EXPECT_EQ(gc->arcMode, ArcPieSlice); // after it: untouched
    EXPECT_EQ(gc->stateChanges, GCFunction | GCLineStyle);
    EXPECT_EQ(record.changeMasks.back(), mask); // the back end still hears of the whole mask
    (void)FreeGC(gc, 0);
}

TEST_F(GCTest, DashListValue) {
    GCRecord *gc = NewGC();
    ASSERT_NE(gc, nullptr);
    std::uint32_t seven = 7;
    ASSERT_EQ(ChangeGC(gc, GCDashList, &seven), Success);
    ASSERT_NE(gc->dash, DefaultDash);
    EXPECT_EQ(gc->dash[0], 7);
    EXPECT_EQ(gc->dash[1], 7);
    std::uint32_t four = 4;
    ASSERT_EQ(ChangeGC(gc, GCDashList, &four), Success);
    EXPECT_EQ(gc->dash, DefaultDash);
    EXPECT_EQ(DefaultDash[0], 4);
    EXPECT_EQ(DefaultDash[1], 4);
    (void)FreeGC(gc, 0);
}

TEST_F(GCTest, SetDashes) {
    GCRecord *gc = NewGC();
    ASSERT_NE(gc, nullptr);
    const std::uint8_t odd[] = {1, 2, 3};
    ASSERT_EQ(SetDashes(gc, 5, 3, odd), Success);
    ASSERT_EQ(gc->numInDashList, 6);
    EXPECT_EQ(std::vector<std::uint8_t>(gc->dash, gc->dash + 6),
              (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(gc->dashOffset, 5);
    EXPECT_EQ(record.changeMasks.back(), GCDashOffset | GCDashList);

    const std::uint8_t zero[] = {1, 0};
    serverErrorValue = 99;
    EXPECT_EQ(SetDashes(gc, 9, 2, zero), BadValue);
    EXPECT_EQ(serverErrorValue, 0u);
    EXPECT_EQ(gc->dashOffset, 5);
    EXPECT_EQ(gc->numInDashList, 6);

    // An odd list stored twice must still fit the 16-bit count.
    std::vector<std::uint8_t> longOdd(32769, 1);
    EXPECT_EQ(SetDashes(gc, 0, 32769, longOdd.data()), BadValue);
    EXPECT_EQ(gc->numInDashList, 6);
    std::vector<std::uint8_t> longEven(65534, 1);
    EXPECT_EQ(SetDashes(gc, 0, 65534, longEven.data()), Success);
    EXPECT_EQ(gc->numInDashList, 65534);
    (void)FreeGC(gc, 0);
}

TEST_F(GCTest, CopyGC) {
    GCRecord *source = NewGC();
    GCRecord *destination = NewGC();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(CopyGC(source, source, GCAllBits), Success);

    std::uint32_t values[] = {6, 0x55, 2};
    ASSERT_EQ(ChangeGC(source, GCFunction | GCForeground | GCLineStyle, values), Success);
    const std::uint8_t dashes[] = {2, 5};
    ASSERT_EQ(SetDashes(source, 1, 2, dashes), Success);
    destination->stateChanges = 0;
    EXPECT_EQ(CopyGC(source, destination, GCFunction | GCLineStyle | GCDashList), Success);
    EXPECT_EQ(destination->alu, 6);
    EXPECT_EQ(destination->lineStyle, 2u);
    EXPECT_EQ(destination->fgPixel, 0u); // not in the mask
    ASSERT_NE(destination->dash, source->dash);
    EXPECT_EQ(destination->dash[1], 5);
    EXPECT_EQ(destination->stateChanges, GCFunction | GCLineStyle | GCDashList);

    EXPECT_EQ(CopyGC(source, destination, GCFunction | (1u << 24)), BadValue);
    EXPECT_EQ(serverErrorValue, GCFunction | (1u << 24));
    (void)FreeGC(source, 0);
    (void)FreeGC(destination, 0);
}

TEST_F(GCTest, TileFromPixel) {
    // Foreground 5 and a tiled fill without a tile: a tile of pixel 5.
    ASSERT_TRUE(CreateScratchGCsForScreen(0));
    GCRecord *gc = NewGC(GCForeground | GCFillStyle, {5, FillTiled});
    ASSERT_NE(gc, nullptr);
    EXPECT_FALSE(gc->tileIsPixel);
    EXPECT_EQ(record.lastFillPixel, 5u);
    // Without a foreground, pixel 0.
    GCRecord *plain = NewGC(GCFillStyle, {FillTiled});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(record.lastFillPixel, 0u);
    (void)FreeGC(gc, 0);
    (void)FreeGC(plain, 0);
    FreeScratchGCsForScreen(0);
}

TEST_F(GCTest, VerifyRectangleOrder) {
    struct Case {
        std::vector<xRectangle> rectangles;
        int ordering;
        int result;
    };
    const Case cases[] = {
        {{{5, 5, 1, 1}, {0, 0, 1, 1}}, 0, CT_UNSORTED},
        {{{5, 5, 1, 1}, {0, 0, 1, 1}}, 1, -1},
        {{{5, 0, 1, 1}, {0, 0, 1, 1}}, 1, CT_YSORTED},
        {{{5, 0, 1, 1}, {0, 0, 1, 1}}, 2, -1},
        {{{0, 0, 1, 1}, {5, 0, 1, 1}}, 2, CT_YXSORTED},
        {{{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 9, 1}}, 3, CT_YXBANDED},
        {{{0, 0, 2, 2}, {1, 0, 2, 2}}, 3, -1}, // overlapping in the band
        {{{0, 0, 2, 2}, {5, 0, 2, 3}}, 3, -1}, // same row, different heights
        {{{0, 0, 2, 2}, {0, 1, 2, 2}}, 3, -1}, // next band starts inside this one
        {{}, 3, CT_YXBANDED},
        {{{0, 0, 1, 1}}, 4, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ordering " << c.ordering << " count "
                                        << c.rectangles.size());
        EXPECT_EQ(VerifyRectangleOrder(c.rectangles, c.ordering), c.result);
    }
}

TEST_F(GCTest, SetClipRects) {
    GCRecord *gc = NewGC();
    ASSERT_NE(gc, nullptr);
    const xRectangle bad[] = {{0, 0, 2, 2}, {5, 0, 2, 3}};
    EXPECT_EQ(SetClipRects(gc, 1, 1, bad, 3), BadMatch);
    EXPECT_EQ(gc->clipOrgX, 0);
    const xRectangle good[] = {{0, 0, 2, 2}, {5, 0, 2, 2}};
    EXPECT_EQ(SetClipRects(gc, 3, 4, good, 3), Success);
    EXPECT_EQ(record.clipKind, CT_YXBANDED);
    EXPECT_EQ(record.clipCount, 2);
    EXPECT_EQ(gc->clipOrgX, 3);
    EXPECT_EQ(gc->clipOrgY, 4);
    EXPECT_EQ(record.changeMasks.back(), GCClipXOrigin | GCClipYOrigin | GCClipMask);
    (void)FreeGC(gc, 0);
}

TEST_F(GCTest, ScratchPool) {
    ASSERT_TRUE(CreateScratchGCsForScreen(0));
    GCRecord *first = GetScratchGC(8, &screen);
    GCRecord *second = GetScratchGC(8, &screen);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first, screen.scratchGCs[1]);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->arcMode, ArcChord);
    EXPECT_EQ(second->arcMode, ArcPieSlice);
    EXPECT_EQ(second->graphicsExposures, 0u);
    int destroyed = record.destroyCount;
    FreeScratchGC(second);
    EXPECT_EQ(record.destroyCount, destroyed + 1);
    FreeScratchGC(first);
    EXPECT_EQ(GetScratchGC(8, &screen), first); // back in the pool
    FreeScratchGC(first);
    FreeScratchGCsForScreen(0);
    EXPECT_EQ(screen.scratchGCFlags, 0xFFFFFFFFu);
}

} // namespace

namespace {

// Each GC holding the default stipple or a tile counts a reference: freeing GCs never frees a
// pixmap another holder still uses.
TEST_F(GCTest, TilesAndStipplesAreReferenceCounted) {
    ASSERT_TRUE(CreateDefaultStipple(0));
    ASSERT_EQ(record.pixmapsAlive, 1);
    PixmapRecord *tile = FakeCreatePixmap(&screen, 4, 4, 8);
    GCRecord *first = NewGC();
    GCRecord *second = NewGC();
    EXPECT_EQ(first->stipple, screen.defaultStipple);
    ChangeGCVal value{};
    value.ptr = tile;
    ASSERT_EQ(ChangeGCWithPointers(first, GCTile, &value, 1), Success);
    ASSERT_EQ(ChangeGCWithPointers(second, GCTile, &value, 1), Success);
    FakeDestroyPixmap(tile); // the client's own reference
    EXPECT_EQ(record.pixmapsAlive, 2);
    (void)FreeGC(first, 0);
    EXPECT_EQ(record.pixmapsAlive, 2);
    EXPECT_EQ(second->tile.pixmap, tile);
    EXPECT_EQ(tile->drawable.width, 4);
    (void)FreeGC(second, 0);
    EXPECT_EQ(record.pixmapsAlive, 1);
    FreeDefaultStipple(0);
    EXPECT_EQ(record.pixmapsAlive, 0);
}

} // namespace
