// The generic backing store on the window tree of the window fixture: the statuses a window's
// record goes through, what a failed pixmap does, and restoring through the device's copy.
// Windows here have background None, so no clearing needs a GC.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/gc/gc.h"
#include "core/resources/privates.h"
#include "drawing/backing_store.h"
#include "os/alloc.h"
#include "tests/core/window_fixture.h"
#include "windows/gdi/pixmap.h"

namespace window_test {
namespace {

struct Restore {
    PixmapRecord *pixmap;
    std::vector<Box> boxes;
    int x;
    int y;
};

class BackingStoreTest : public WindowTest {
  protected:
    inline static int livePixmaps = 0;
    inline static bool failPixmaps = false;
    inline static std::vector<Restore> restores;
    inline static bool closed = false;

    void SetUp() override {
        WindowTest::SetUp();
        livePixmaps = 0;
        failPixmaps = false;
        restores.clear();
        closed = false;
        ++ServerGeneration;
        ResetScreenPrivates();
        ResetGCPrivates();
        screen.backingStoreSupport = Always;
        screen.CreatePixmap = [](ScreenRec *s, int width, int height, int depth) -> PixmapRecord * {
            if (failPixmaps) {
                return nullptr;
            }
            auto *pixmap = new PixmapRecord{};
            pixmap->drawable.type = DRAWABLE_PIXMAP;
            pixmap->drawable.width = static_cast<std::uint16_t>(width);
            pixmap->drawable.height = static_cast<std::uint16_t>(height);
            pixmap->drawable.depth = static_cast<std::uint8_t>(depth);
            pixmap->drawable.screen = s;
            pixmap->refcnt = 1;
            ++livePixmaps;
            return pixmap;
        };
        screen.DestroyPixmap = [](PixmapRecord *pixmap) {
            if (--pixmap->refcnt == 0) {
                --livePixmaps;
                delete pixmap;
            }
            return true;
        };
        screen.CloseScreen = [](int, ScreenRec *) {
            closed = true;
            return true;
        };
        static const BackingStoreProcs procs = {
            nullptr,
            [](PixmapRecord *pixmap, Region *region, int x, int y, WindowRecord *) {
                auto boxes = RegionBoxes(region);
                restores.push_back(Restore{
                    pixmap, {boxes.begin(), boxes.end()},
                     x, y
                });
            },
            nullptr, nullptr, nullptr};
        miInitializeBackingStore(&screen, &procs);
        ASSERT_NE(BackingScreenRecord(&screen), nullptr);
    }

    void TearDown() override {
        WindowTest::TearDown();
        EXPECT_EQ(livePixmaps, 0);
        if (BackingScreenRecord(&screen) != nullptr) {
            ASSERT_TRUE(screen.CloseScreen(0, &screen));
        }
        ServerFree(screen.devPrivates);
        ServerFree(screen.gcPrivateSizes);
    }

    static BackingStoreWindowRecord *Record(WindowRecord *window) { return BackingRecord(window); }

    // Client 1's first window, its backing store Always, mapped on the root.
    WindowRecord *MapAlways(int x, int y, int width, int height) {
        WindowRecord *window = Create(1, 1, root, x, y, width, height, 0,
                                      {
                                          {CWBackingStore, Always}
        });
        Map(window);
        return window;
    }
};

TEST_F(BackingStoreTest, CloseScreenPutsTheScreenProceduresBack) {
    auto createGC = screen.ScreenCreateGC;
    auto destroyWindow = screen.ScreenDestroyWindow;
    EXPECT_EQ(screen.RestoreAreas, miBSRestoreAreas);
    EXPECT_EQ(screen.BackingStoreGuarantee, miBSDrawGuarantee);
    ASSERT_TRUE(screen.CloseScreen(0, &screen));
    EXPECT_TRUE(closed);
    EXPECT_NE(screen.ScreenCreateGC, createGC);
    EXPECT_NE(screen.ScreenDestroyWindow, destroyWindow);
    EXPECT_EQ(BackingScreenRecord(&screen), nullptr);
}

TEST_F(BackingStoreTest, WhenMappedOnAMappedWindowExposesItAllAndSavesItAll) {
    WindowRecord *window = Create(1, 1, root, 10, 20, 30, 40);
    Map(window);
    Select(window, 1, ExposureMask);
    Clear();
    ASSERT_EQ(Change(window, 1,
                     {
                         {CWBackingStore, WhenMapped}
    }),
              Success);
    BackingStoreWindowRecord *record = Record(window);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->status, StatusVDirty);
    EXPECT_PIXELS(Pixels(&record->SavedRegion), Rect(0, 0, 30, 40));
    EXPECT_PIXELS(Exposed(window), Rect(10, 20, 40, 60));
    ASSERT_EQ(Change(window, 1,
                     {
                         {CWBackingStore, NotUseful}
    }),
              Success);
    EXPECT_EQ(Record(window), nullptr);
}

TEST_F(BackingStoreTest, UnmappingDropsWhenMappedContentsAndKeepsAlways) {
    struct Case {
        unsigned backingStore;
        std::uint8_t statusAfterUnmap;
        int pixmapsAfterUnmap;
    };
    const Case cases[] = {
        {WhenMapped, StatusNoPixmap, 0},
        {Always,     StatusContents, 1},
    };
    XID n = 1;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.backingStore);
        WindowRecord *window = Create(1, n++, root, 5, 5, 20, 10, 0,
                                      {
                                          {CWBackingStore, test.backingStore}
        });
        Map(window);
        BackingStoreWindowRecord *record = Record(window);
        ASSERT_NE(record, nullptr);
        CreateBackingPixmap(window, nullptr);
        ASSERT_EQ(record->status, StatusContents);
        ASSERT_NE(record->pBackingPixmap, nullptr);
        EXPECT_EQ(record->pBackingPixmap->drawable.width, 20);
        EXPECT_EQ(livePixmaps, 1);
        ASSERT_EQ(UnmapWindow(window, false), Success);
        EXPECT_EQ(record->status, test.statusAfterUnmap);
        EXPECT_EQ(livePixmaps, test.pixmapsAfterUnmap);
        FreeResource(window->drawable.id, RT_NONE);
        EXPECT_EQ(livePixmaps, 0);
    }
}

TEST_F(BackingStoreTest, AFailedPixmapIsRetriedOnlyAfterUnrealizing) {
    WindowRecord *window = MapAlways(5, 5, 20, 10);
    BackingStoreWindowRecord *record = Record(window);
    ASSERT_NE(record, nullptr);
    failPixmaps = true;
    CreateBackingPixmap(window, nullptr);
    EXPECT_EQ(record->status, StatusBadAlloc);
    failPixmaps = false;
    CreateBackingPixmap(window, nullptr);
    EXPECT_EQ(record->status, StatusBadAlloc);
    // Nothing is restored or cleared for a failed window: all of it is exposed as usual.
    Region exposed;
    Box box{5, 5, 25, 15};
    RegionInitInPlace(&exposed, &box, 1);
    EXPECT_EQ(miBSRestoreAreas(window, &exposed), &exposed);
    EXPECT_PIXELS(Pixels(&exposed), Rect(5, 5, 25, 15));
    RegionUninit(&exposed);
    EXPECT_EQ(miBSClearBackingStore(window, 0, 0, 0, 0, true), nullptr);

    ASSERT_EQ(UnmapWindow(window, false), Success);
    EXPECT_EQ(record->status, StatusNoPixmap);
    Map(window);
    CreateBackingPixmap(window, nullptr);
    EXPECT_EQ(record->status, StatusContents);
    EXPECT_EQ(livePixmaps, 1);
}

TEST_F(BackingStoreTest, ExposedContentsAreRestoredThroughTheDevice) {
    WindowRecord *window = MapAlways(10, 20, 30, 40);
    BackingStoreWindowRecord *record = Record(window);
    ASSERT_NE(record, nullptr);
    CreateBackingPixmap(window, nullptr);
    ASSERT_EQ(record->status, StatusContents);

    // Part of the exposure lies outside the window: only the window's part is restored.
    Region exposed;
    Box box{30, 40, 60, 80};
    RegionInitInPlace(&exposed, &box, 1);
    Region *left = miBSRestoreAreas(window, &exposed);
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].pixmap, record->pBackingPixmap);
    EXPECT_EQ(restores[0].x, 10);
    EXPECT_EQ(restores[0].y, 20);
    PixelSet restored = NoPixels();
    for (const Box &b : restores[0].boxes) {
        AddBox(restored, b.x1, b.y1, b.x2, b.y2);
    }
    EXPECT_PIXELS(restored, Rect(30, 40, 40, 60));
    EXPECT_PIXELS(Pixels(left), Rect(30, 40, 60, 80) - Rect(30, 40, 40, 60));
    // The contents stay saved.
    EXPECT_EQ(record->status, StatusContents);
    EXPECT_PIXELS(Pixels(&record->SavedRegion), Rect(0, 0, 30, 40));
    if (left != &exposed) {
        RegionFree(left);
    }
    RegionUninit(&exposed);
}

TEST_F(BackingStoreTest, ForgetGravityResizeReturnsTheWholeWindow) {
    WindowRecord *window = MapAlways(10, 10, 20, 20);
    CreateBackingPixmap(window, nullptr);
    Select(window, 1, ExposureMask);
    Clear();
    ASSERT_EQ(Configure(window, 1,
                        {
                            {CWWidth,  30},
                            {CWHeight, 25}
    }),
              Success);
    BackingStoreWindowRecord *record = Record(window);
    EXPECT_PIXELS(Pixels(&record->SavedRegion), Rect(0, 0, 30, 25));
    EXPECT_PIXELS(Exposed(window), Rect(10, 10, 40, 35));
}

// A device GC that records the lines it draws and keeps its client clip as a region.
struct Line {
    DrawableHeader *drawable;
    std::vector<xPoint> points;
};
std::vector<Line> lines;
int validations = 0;

void FakeDestroyClip(GCRecord *gc) {
    if (gc->clientClipType == CT_REGION) {
        RegionFree(static_cast<Region *>(gc->clientClip));
    }
    gc->clientClip = nullptr;
    gc->clientClipType = CT_NONE;
}
GCFuncs fakeFuncs = {[](GCRecord *, std::uint32_t, DrawableHeader *) { ++validations; },
                     [](GCRecord *, std::uint32_t) {},
                     [](GCRecord *, std::uint32_t, GCRecord *) {},
                     [](GCRecord *) {},
                     [](GCRecord *gc, int kind, void *value, int) {
                         FakeDestroyClip(gc);
                         gc->clientClip = value;
                         gc->clientClipType = static_cast<unsigned>(kind);
                     },
                     FakeDestroyClip,
                     [](GCRecord *, GCRecord *) {},
                     nullptr};
GCOps MakeFakeOps() {
    GCOps ops{};
    ops.PolyLine = [](DrawableHeader *drawable, GCRecord *, int, int count, xPoint *points) {
        lines.push_back(Line{
            drawable, {points, points + count}
        });
        points[0].x = -999; // a device may scribble on its arguments
    };
    return ops;
}
GCOps fakeOps = MakeFakeOps();

bool FakeCreateGC(GCRecord *gc) {
    gc->funcs = &fakeFuncs;
    gc->ops = &fakeOps;
    return true;
}

class BackingStoreGCTest : public BackingStoreTest {
  protected:
    void SetUp() override {
        BackingStoreTest::SetUp();
        lines.clear();
        validations = 0;
        BackingScreenRecord(&screen)->CreateGC = FakeCreateGC;
    }
    GCRecord *MakeGC(DrawableHeader *drawable) {
        int status = 0;
        GCRecord *gc = CreateGC(drawable, 0, nullptr, &status);
        EXPECT_NE(gc, nullptr);
        return gc;
    }
};

TEST_F(BackingStoreGCTest, AGCUsedOnPixmapsStaysDeferred) {
    PixmapRecord *pixmap = screen.CreatePixmap(&screen, 10, 10, 24);
    GCRecord *gc = MakeGC(&pixmap->drawable);
    EXPECT_NE(gc->funcs, &fakeFuncs);
    for (int i = 0; i < 3; ++i) {
        ValidateGC(&pixmap->drawable, gc);
        EXPECT_FALSE(miBSGCIsWrapped(gc));
        EXPECT_NE(gc->funcs, &fakeFuncs);
        EXPECT_EQ(gc->ops, &fakeOps);
    }
    EXPECT_EQ(validations, 3);
    (void)FreeGC(gc, 0);
    screen.DestroyPixmap(pixmap);
}

TEST_F(BackingStoreGCTest, ALineReachesWindowAndPixmapAlike) {
    WindowRecord *window = MapAlways(10, 20, 30, 40);
    GCRecord *gc = MakeGC(&window->drawable);
    ValidateGC(&window->drawable, gc);
    ASSERT_TRUE(miBSGCIsWrapped(gc));
    BackingStoreWindowRecord *record = Record(window);
    ASSERT_NE(record->pBackingPixmap, nullptr);
    EXPECT_EQ(record->status, StatusContents);
    GCRecord *backing = miBSBackingGC(gc);
    ASSERT_NE(backing, nullptr);
    EXPECT_EQ(backing->graphicsExposures, 0u);
    // The backing clip is the saved region: the whole window.
    ASSERT_EQ(backing->clientClipType, static_cast<unsigned>(CT_REGION));
    EXPECT_PIXELS(Pixels(static_cast<Region *>(backing->clientClip)), Rect(0, 0, 30, 40));

    xPoint points[2] = {
        {2,  3 },
        {20, 30}
    };
    gc->ops->PolyLine(&window->drawable, gc, CoordModeOrigin, 2, points);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].drawable, &window->drawable);
    EXPECT_EQ(lines[1].drawable, &record->pBackingPixmap->drawable);
    for (const Line &line : lines) {
        ASSERT_EQ(line.points.size(), 2u);
        EXPECT_EQ(line.points[0].x, 2 - (line.drawable == &window->drawable ? 0 : record->x));
        EXPECT_EQ(line.points[1].y, 30 - (line.drawable == &window->drawable ? 0 : record->y));
    }
    EXPECT_TRUE(miBSGCIsWrapped(gc));

    // A clip mask change gives the backing GC the client clip cut to the saved region.
    Box clip{20, 30, 50, 60};
    gc->funcs->ChangeClip(gc, CT_REGION, RegionNew(&clip, 1), 0);
    gc->clipOrgX = 5;
    gc->clipOrgY = 0;
    gc->funcs->Validate(gc, GCClipMask | GCClipXOrigin, &window->drawable);
    ASSERT_TRUE(miBSGCIsWrapped(gc));
    EXPECT_PIXELS(Pixels(static_cast<Region *>(miBSBackingGC(gc)->clientClip)),
                  Rect(25, 30, 30, 40));

    // On a pixmap the wrappers are given up.
    PixmapRecord *pixmap = screen.CreatePixmap(&screen, 10, 10, 24);
    ValidateGC(&pixmap->drawable, gc);
    EXPECT_FALSE(miBSGCIsWrapped(gc));
    EXPECT_EQ(gc->ops, &fakeOps);
    (void)FreeGC(gc, 0);
    screen.DestroyPixmap(pixmap);
}

} // namespace
} // namespace window_test
