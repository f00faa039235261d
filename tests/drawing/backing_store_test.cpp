// The generic backing store on the window tree of the window fixture: the statuses a window's
// record goes through, what a failed pixmap does, and restoring through the device's copy.
// Windows here have background None, so no clearing needs a GC.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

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
        screen.CreatePixmap = [](ScreenRec *s, int width, int height,
                                 int depth) -> PixmapRecord * {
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
                restores.push_back(Restore{pixmap, {boxes.begin(), boxes.end()}, x, y});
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

    static BackingStoreWindowRecord *Record(WindowRecord *window) {
        return BackingRecord(window);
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
    ASSERT_EQ(Change(window, 1, {{CWBackingStore, WhenMapped}}), Success);
    BackingStoreWindowRecord *record = Record(window);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->status, StatusVDirty);
    EXPECT_PIXELS(Pixels(&record->SavedRegion), Rect(0, 0, 30, 40));
    EXPECT_PIXELS(Exposed(window), Rect(10, 20, 40, 60));
    ASSERT_EQ(Change(window, 1, {{CWBackingStore, NotUseful}}), Success);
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
        {Always, StatusContents, 1},
    };
    XID n = 1;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.backingStore);
        WindowRecord *window = Create(1, n++, root, 5, 5, 20, 10, 0,
                                      {{CWBackingStore, test.backingStore}});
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
    WindowRecord *window = Create(1, 1, root, 5, 5, 20, 10, 0, {{CWBackingStore, Always}});
    Map(window);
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
    WindowRecord *window = Create(1, 1, root, 10, 20, 30, 40, 0, {{CWBackingStore, Always}});
    Map(window);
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
    WindowRecord *window = Create(1, 1, root, 10, 10, 20, 20, 0, {{CWBackingStore, Always}});
    Map(window);
    CreateBackingPixmap(window, nullptr);
    Select(window, 1, ExposureMask);
    Clear();
    ASSERT_EQ(Configure(window, 1, {{CWWidth, 30}, {CWHeight, 25}}), Success);
    BackingStoreWindowRecord *record = Record(window);
    EXPECT_PIXELS(Pixels(&record->SavedRegion), Rect(0, 0, 30, 25));
    EXPECT_PIXELS(Exposed(window), Rect(10, 10, 40, 35));
}

} // namespace
} // namespace window_test
