// The device-context cache: window slots, memory-DC tables and the cached setters.
#include <string>

#include <gtest/gtest.h>

#include "os/log.h"
#include "platform/testing/display.h"
#include "tests/platform/recording_window.h"
#include "windows/gdi/dc_cache.h"

namespace tx_test {
namespace {

class DCCacheTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        InitDCCaches();
    }
    void TearDown() override {
        CloseDCCaches();
        UserTest::TearDown();
    }
};

TEST_F(DCCacheTest, AThirdWindowEvictsSlotB) {
    HWND one = MakeWindow();
    HWND two = MakeWindow();
    HWND three = MakeWindow();
    HDC a = GetCachedDC(one);
    EXPECT_EQ(ReleaseCachedDC(one, a), 0);
    HDC b = GetCachedDC(two);
    EXPECT_EQ(ReleaseCachedDC(two, b), 0);
    EXPECT_EQ(platform::testing::OpenDisplayDCCount(), 2);
    HDC c = GetCachedDC(three);
    EXPECT_EQ(ReleaseCachedDC(three, c), 0);
    EXPECT_EQ(WindowDCSlotAt(0).window, one);
    EXPECT_EQ(WindowDCSlotAt(1).window, three);
    EXPECT_EQ(platform::testing::OpenDisplayDCCount(), 2) << "slot B's old DC was released";
    EXPECT_EQ(GetCachedDC(one), a) << "the first window is still cached";
    ReleaseCachedDC(one, a);
    // Both slots in use: a plain DC that is released for real.
    HDC x = GetCachedDC(one);
    HDC y = GetCachedDC(three);
    HDC z = GetCachedDC(two);
    EXPECT_NE(z, b);
    EXPECT_EQ(ReleaseCachedDC(two, z), 1);
    ReleaseCachedDC(one, x);
    ReleaseCachedDC(three, y);
    ReleaseCachedDCs(2);
    EXPECT_TRUE(DCCachingOn()) << "mode 2 leaves the caching flag";
    EXPECT_EQ(platform::testing::OpenDisplayDCCount(), 0);
    ReleaseCachedDCs(1);
    EXPECT_FALSE(DCCachingOn());
}

TEST_F(DCCacheTest, TheSameClipRegionIsSelectedOnce) {
    // Shown: a hidden window's DC has nothing to clip.
    HWND window = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HDC dc = GetCachedDC(window);
    HRGN region = CreateRectRgn(0, 0, 5, 5);
    SelectClipRgnCached(dc, region);
    // Changed in place: the cache does not notice, so the DC keeps the old copy...
    SetRectRgn(region, 0, 0, 2, 2);
    SelectClipRgnCached(dc, region);
    RECT box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, 5);
    // ...until the remembered regions are forgotten.
    ResetAllClipRgns();
    SelectClipRgnCached(dc, region);
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, 2);
    ReleaseCachedDC(window, dc);
    DeleteObject(region);
}

TEST_F(DCCacheTest, MemoryDCTablesHoldSixInUse) {
    SetLogMirror(true);
    HDC screen = GetDC(nullptr);
    HBITMAP bitmaps[7];
    HDC dcs[7];
    for (int i = 0; i < 7; ++i) {
        bitmaps[i] = CreateCompatibleBitmap(screen, 4, 4);
    }
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < 6; ++i) {
        dcs[i] = GetPixmapDC(24, bitmaps[i], 0);
        ASSERT_NE(dcs[i], nullptr) << i;
    }
    testing::internal::CaptureStderr();
    dcs[6] = GetPixmapDC(24, bitmaps[6], 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dcs[6], nullptr);
    EXPECT_NE(log.find("DC Caching: Not enough Pixmap DC table entries"), std::string::npos);
    for (int i = 5; i >= 0; --i) {
        ReleasePixmapDC(dcs[i], 24);
    }
    // Entries 0 to 2 are kept with their bitmaps; 3 to 5 were deleted.
    EXPECT_EQ(PixmapDCEntryAt(24, 0).state, 1);
    EXPECT_EQ(PixmapDCEntryAt(24, 2).bitmap, bitmaps[2]);
    EXPECT_EQ(PixmapDCEntryAt(24, 3).dc, nullptr);
    // The same bitmap twice without a release: the second DC takes it from the first.
    HDC first = GetPixmapDC(24, bitmaps[0], 0);
    HDC second = GetPixmapDC(24, bitmaps[0], 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(GetCurrentObject(second, OBJ_BITMAP), bitmaps[0]);
    EXPECT_NE(GetCurrentObject(first, OBJ_BITMAP), bitmaps[0]);
    ReleasePixmapDC(second, 24);
    ReleasePixmapDC(first, 24);
    // Clip mode 1 clips to the bitmap.
    HDC clipped = GetPixmapDC(24, bitmaps[1], 1);
    RECT box;
    EXPECT_EQ(GetClipBox(clipped, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 4);
    ReleasePixmapDC(clipped, 24);
    testing::internal::CaptureStderr();
    ReleasePixmapDC(clipped, 24);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("DC Caching: DC not in use"), std::string::npos);
    SetLogMirror(false);
    for (HBITMAP bitmap : bitmaps) {
        DeselectBitmapFromPixmapDCs(bitmap, 24);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

TEST_F(DCCacheTest, CachedSettersSkipUnchangedValues) {
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    HDC dc = GetPixmapDC(1, bitmap, 0);
    PixmapDCSetTextColor(dc, RGB(1, 2, 3));
    // Changed behind the cache's back: the cached setter still believes its value.
    SetTextColor(dc, RGB(9, 9, 9));
    PixmapDCSetTextColor(dc, RGB(1, 2, 3));
    EXPECT_EQ(GetTextColor(dc), RGB(9, 9, 9));
    SetBkModeCached(dc, TRANSPARENT);
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    ReleasePixmapDC(dc, 1);
    DeselectBitmapFromPixmapDCs(bitmap, 1);
    EXPECT_TRUE(DeleteObject(bitmap));
}

} // namespace
} // namespace tx_test
