// The display calibration's decisions with scripted run times, its reset and the bounds on
// what the tuning program may ask.
#include "windows/gdi/calibration.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <qlmcfg.h>
#include <windows.h>

#include "platform/testing/config.h"
#include "platform/testing/message_boxes.h"
#include "tests/platform/temporary_folder.h"
#include "windows/gdi/drawing_settings.h"

namespace {

TEST(CalibrationCount, SearchesThenScalesToFiveSeconds) {
    struct Case {
        const char *name;
        int startCount;
        std::function<int(int)> run;
        int expected;
        std::vector<int> counts; // the counts run
    };
    const Case cases[] = {
        {"no time at all", 2, [](int) { return 0; }, 0, {2}},
        {"10 ticks at 2, linear", 2, [](int n) { return 5 * n; }, 1000, {2, 16}},
        {"long from the start", 5, [](int) { return 100; }, 250, {5}},
        {"negative counts as 5000", 10, [](int) { return -4; }, 10, {10}},
        {"rounded to nearest", 1, [](int) { return 3000; }, 2, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> counts;
        int n = ScaledCalibrationCount(c.startCount, [&](int count) {
            counts.push_back(count);
            return c.run(count);
        });
        EXPECT_EQ(n, c.expected);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(CalibrationCount, WideLinesKeepTheBatchedAndPatBltModesWithin120Ticks) {
    struct Case {
        int pairs, batched, patBlt; // ticks of the three runs
        int lineMode, spanMode, best;
    };
    const Case cases[] = {
        {100, 300, 400, 5, 6, 100},
        {100, 220, 400, 3, 6, 220}, // 100 + 120 is not below 220
        {100, 221, 220, 5, 1, 220}, // 100 + 120 is not below 220
        {100, 221, 341, 5, 6, 100},
        {300, 100, 150, 3, 1, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pairs << " " << c.batched << " " << c.patBlt);
        std::vector<std::pair<int, int>> runs;
        WideLineModes modes = ChooseWideLineModes([&](int spanMode, int lineMode) {
            runs.emplace_back(spanMode, lineMode);
            return runs.size() == 1 ? c.pairs : runs.size() == 2 ? c.batched : c.patBlt;
        });
        const std::vector<std::pair<int, int>> expectedRuns = {{6, 5}, {6, 3}, {1, c.lineMode}};
        EXPECT_EQ(runs, expectedRuns);
        EXPECT_EQ(modes.lineMode, c.lineMode);
        EXPECT_EQ(modes.spanMode, c.spanMode);
        EXPECT_EQ(modes.best, c.best);
        EXPECT_EQ(modes.patBlt, c.patBlt);
    }
}

class CalibrationTest : public UserFolderTest {
  protected:
    CalibrationTest() : UserFolderTest("tx_calibration_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UserFolderTest::SetUp());
        ResetCalibration();
    }
    void TearDown() override {
        ResetCalibration();
        platform::testing::ClearMessageBoxes();
        UserFolderTest::TearDown();
    }
    static std::vector<int> Settings() {
        const DrawingSettings &s = drawingSettings;
        return {s.wideLines, s.thinLines, s.dashedLines, s.polygons, s.rectangles,
                s.filledArcs, s.thinArcs, s.wideArcs, s.points, s.spans, s.lineBatch};
    }
    static void StoreAllItems(int value) {
        for (int item = CFG_PERF_THIN_LINES; item <= CFG_PERF_LINE_BATCH; ++item) {
            platform::testing::SetConfigItem(item, value);
        }
    }
};

TEST_F(CalibrationTest, ResetRestoresTheDefaultsOrExactDrawing) {
    struct Case {
        int exact;
        std::vector<int> settings; // records 0 to 8, then the span and line modes
    };
    const Case cases[] = {
        {0, {1, 2, 2, 1, 1, 1, 2, 2, 2, 1, 3}},
        {1, {1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exact);
        platform::testing::SetConfigItem(CFG_EXACT_DRAWING, c.exact);
        drawingSettings = DrawingSettings{7, 7, 7, 7, 7, 7, 7, 7, 7, 6, 5};
        HandleCalibrationMessage(PERF_RESET);
        EXPECT_EQ(Settings(), c.settings);
    }
}

TEST_F(CalibrationTest, StoredItemsAreTakenWithoutAQuestion) {
    StoreAllItems(2);
    platform::testing::SetConfigItem(CFG_PERF_SPANS, 6);
    platform::testing::SetConfigItem(CFG_PERF_LINE_BATCH, 5);
    HandleCalibrationMessage(PERF_STARTUP_CHECK);
    EXPECT_EQ(Settings(), (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 2, 6, 5}));
    ASSERT_NE(CalibrationExchange(), nullptr);
    std::uint32_t mask = 0;
    std::memcpy(&mask, CalibrationExchange() + kExchangeRequest, 4);
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
}

TEST_F(CalibrationTest, RequestBitsAboveTheNineRecordsDoNothing) {
    StoreAllItems(1);
    HandleCalibrationMessage(PERF_STARTUP_CHECK);
    const std::vector<int> before = Settings();
    std::uint8_t *exchange = CalibrationExchange();
    ASSERT_NE(exchange, nullptr);
    // There is no screen here: a request that got past the mask would fail at once.
    for (std::uint32_t mask : {0xFFFFFE00u, 0x200u}) {
        std::memcpy(exchange + kExchangeRequest, &mask, 4);
        exchange[kExchangeApply] = 2;
        HandleCalibrationMessage(PERF_APPLY);
        HandleCalibrationMessage(PERF_MEASURE);
        EXPECT_EQ(Settings(), before);
    }
}

} // namespace
