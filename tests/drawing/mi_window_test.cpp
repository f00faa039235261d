#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

using MiWindowTest = WindowTest;

TEST_F(MiWindowTest, MovingAnUnobscuredWindowCopiesItsContents) {
    WindowRecord *window = Create(1, 1, root, 5, 5, 20, 10, 1);
    Map(window);
    Select(window, 2, ExposureMask);
    Clear();
    EXPECT_EQ(Configure(window, 1,
                        {
                            {CWX, 30},
                            {CWY, 20}
    }),
              Success);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].oldOrigin.x, 6);
    EXPECT_EQ(copies[0].oldOrigin.y, 6);
    EXPECT_EQ(Count(Exposed(window, 2)), 0); // nothing of it was lost
    EXPECT_EQ(Count(Painted(window)), 0);
    EXPECT_PIXELS(Painted(root), Rect(5, 5, 27, 17) - Rect(30, 20, 52, 32));
    CheckClips();
}

TEST_F(MiWindowTest, RaisingACoveredWindowExposesWhatItGains) {
    WindowRecord *covered = Create(1, 1, root, 10, 10, 10, 10);
    Create(1, 2, root, 0, 0, 40, 40);
    MapSubwindows(root, clients[1]);
    EXPECT_EQ(covered->visibility, VisibilityFullyObscured);
    Select(covered, 2, ExposureMask | VisibilityChangeMask);
    Clear();
    EXPECT_EQ(Configure(covered, 1,
                        {
                            {CWStackMode, Above}
    }),
              Success);
    EXPECT_PIXELS(Exposed(covered, 2), Rect(10, 10, 20, 20));
    EXPECT_EQ(Events(VisibilityNotify, 2)[0].visibility.state, VisibilityUnobscured);
    CheckClips();
}

TEST_F(MiWindowTest, BitGravityDecidesWhatAResizeKeeps) {
    struct Case {
        unsigned bitGravity;
        int copiesExpected;
        PixelSet exposed; // of the window resized from (10, 10, 20 x 20) to 30 x 25
    };
    const Case cases[] = {
        {ForgetGravity, 0, Rect(10, 10, 40, 35)},
        { NorthWestGravity, 0, Rect(10,    10, 40, 35) - Rect(10, 10, 30, 30)},
        { SouthEastGravity, 1, Rect(10,    10, 40, 35) - Rect(20, 15, 40, 35)},
        { StaticGravity,    0, Rect(10,    10, 40, 35) - Rect(10, 10, 30, 30)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.bitGravity);
        WindowRecord *window = Create(1, 1, root, 10, 10, 20, 20, 0,
                                      {
                                          {CWBitGravity, test.bitGravity}
        });
        Map(window);
        Select(window, 2, ExposureMask);
        Clear();
        EXPECT_EQ(Configure(window, 1,
                            {
                                {CWWidth,  30},
                                {CWHeight, 25}
        }),
                  Success);
        EXPECT_EQ(static_cast<int>(copies.size()), test.copiesExpected);
        EXPECT_PIXELS(Exposed(window, 2), test.exposed);
        EXPECT_PIXELS(Painted(window), test.exposed);
        CheckClips();
        FreeResource(Id(1, 1), RT_NONE);
    }
}

TEST_F(MiWindowTest, ChildrenOfAResizedWindowKeepTheirContents) {
    WindowRecord *parent = Create(1, 1, root, 0, 0, 40, 40, 1);
    WindowRecord *south = Create(1, 2, parent, 5, 30, 10, 5, 0,
                                 {
                                     {CWWinGravity, SouthGravity}
    });
    WindowRecord *corner = Create(1, 3, parent, 0, 0, 8, 8);
    MapSubwindows(parent, clients[1]);
    Map(parent);
    Select(south, 2, ExposureMask);
    Select(corner, 2, ExposureMask);
    Clear();
    EXPECT_EQ(Configure(parent, 1,
                        {
                            {CWHeight, 50}
    }),
              Success);
    EXPECT_EQ(south->drawable.y, 1 + 40);
    // Both children's contents come along (the south one by a copy), nothing to expose.
    EXPECT_EQ(Count(Exposed(south, 2)), 0);
    EXPECT_EQ(Count(Exposed(corner, 2)), 0);
    EXPECT_FALSE(copies.empty());
    CheckClips();
}

TEST_F(MiWindowTest, ManyRectanglesAreReportedAsTheirExtents) {
    WindowRecord *window = Create(1, 1, root, 0, 0, 60, 40);
    Map(window);
    // 28 one-pixel windows over it make its clip list a sieve.
    XID n = 10;
    for (int y = 2; y < 30; y += 8) {
        for (int x = 2; x < 58; x += 8) {
            Map(Create(1, n++, root, x, y, 1, 1));
        }
    }
    Select(window, 2, ExposureMask);
    ASSERT_GT(RegionNumRects(&window->clipList), 25);
    Clear();
    miClearToBackground(window, 0, 0, 0, 0, true); // to the right and bottom edges
    auto exposures = Events(Expose, 2);
    ASSERT_EQ(exposures.size(), 1u);
    EXPECT_EQ(exposures[0].expose.count, 0);
    EXPECT_EQ(exposures[0].expose.width, 60);
    EXPECT_EQ(exposures[0].expose.height, 40);
    // What is painted stays inside the clip list.
    EXPECT_PIXELS(Painted(window), Pixels(&window->clipList));
}

TEST_F(MiWindowTest, ExposuresComeWithDecreasingCounts) {
    WindowRecord *window = Create(1, 1, root, 0, 0, 40, 40, 0,
                                  {
                                      {CWBackPixel, 1}
    });
    WindowRecord *cover = Create(1, 2, root, 10, 10, 10, 10);
    Map(window);
    Map(cover);
    Select(window, 2, ExposureMask);
    Clear();
    miClearToBackground(window, 5, 5, 20, 20, true);
    auto exposures = Events(Expose, 2);
    ASSERT_EQ(exposures.size(), 4u); // the box around the cover: 4 bands of boxes
    for (std::size_t i = 0; i < exposures.size(); ++i) {
        EXPECT_EQ(exposures[i].expose.count, exposures.size() - 1 - i);
    }
    EXPECT_PIXELS(Exposed(window, 2), Rect(5, 5, 25, 25) - Rect(10, 10, 20, 20));

    Clear();
    miClearToBackground(window, 5, 5, 20, 20, false);
    EXPECT_TRUE(events.empty());
    EXPECT_PIXELS(Painted(window), Rect(5, 5, 25, 25) - Rect(10, 10, 20, 20));

    // Without exposures a window with background None is left alone.
    ASSERT_EQ(Change(window, 1,
                     {
                         {CWBackPixmap, 0}
    }),
              Success);
    Clear();
    miClearToBackground(window, 5, 5, 20, 20, false);
    EXPECT_TRUE(paints.empty());
}

// Random trees and operations: after each operation every clip list and border clip is checked
// against the pixel reading of the tree, and the background painted for each window against
// what it newly shows (for a moved subtree: against its old clip moved along).
TEST_F(MiWindowTest, RandomOperationsAgainstThePixelOracle) {
    // TX_WINDOW_SEED repeats a run; the seed is printed on every run so a failure can be.
    unsigned seed = 0;
    if (const char *text = std::getenv("TX_WINDOW_SEED")) {
        seed = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    } else {
        seed = std::random_device{}();
    }
    std::printf("random window test seed: %u (TX_WINDOW_SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };

    for (int round = 0; round < 12; ++round) {
        std::vector<WindowRecord *> windows;
        XID n = 1;
        int topLevels = pick(2, 7);
        for (int i = 0; i < topLevels; ++i) {
            WindowRecord *top = Create(1, n++, root, pick(-10, 70), pick(-10, 50), pick(1, 40),
                                       pick(1, 30), pick(0, 3));
            ASSERT_NE(top, nullptr);
            windows.push_back(top);
            for (int j = pick(0, 2); j > 0; --j) {
                WindowRecord *child = Create(1, n++, top, pick(-5, 30), pick(-5, 20), pick(1, 20),
                                             pick(1, 15), pick(0, 2));
                ASSERT_NE(child, nullptr);
                windows.push_back(child);
            }
        }
        for (WindowRecord *window : windows) {
            if (pick(0, 3) != 0) {
                Map(window);
            }
        }
        CheckClips();

        for (int step = 0; step < 25; ++step) {
            WindowRecord *window =
                windows[static_cast<std::size_t>(pick(0, static_cast<int>(windows.size()) - 1))];
            std::map<WindowRecord *, PixelSet> before;
            std::map<WindowRecord *, xPoint> corner;
            for (WindowRecord *w : windows) {
                before[w] = Pixels(&w->clipList);
                corner[w] = xPoint{w->drawable.x, w->drawable.y};
            }
            before[root] = Pixels(&root->clipList);
            corner[root] = xPoint{0, 0};
            Clear();
            int operation = pick(0, 5);
            bool resized = false;
            SCOPED_TRACE(testing::Message()
                         << "round " << round << " step " << step << " operation " << operation
                         << " window 0x" << std::hex << window->drawable.id);
            switch (operation) {
            case 0:
                Map(window);
                break;
            case 1:
                (void)UnmapWindow(window, false);
                break;
            case 2:
                EXPECT_EQ(Configure(window, 1,
                                    {
                                        {CWX, static_cast<std::uint32_t>(pick(-10, 60))},
                                        {CWY, static_cast<std::uint32_t>(pick(-10, 40))}
                }),
                          Success);
                break;
            case 3:
                EXPECT_EQ(Configure(window, 1,
                                    {
                                        {CWStackMode, static_cast<std::uint32_t>(pick(0, 4))}
                }),
                          Success);
                break;
            case 4:
                if (window->firstChild == nullptr) {
                    int width = pick(1, 40);
                    int height = pick(1, 30);
                    resized = width != window->drawable.width || height != window->drawable.height;
                    EXPECT_EQ(Configure(window, 1,
                                        {
                                            {CWWidth,  static_cast<std::uint32_t>(width) },
                                            {CWHeight, static_cast<std::uint32_t>(height)}
                    }),
                              Success);
                }
                break;
            default:
                EXPECT_EQ(CirculateWindow(window->parent, pick(0, 1), clients[1]), Success);
                break;
            }
            CheckClips();
            for (auto &[w, old] : before) {
                SCOPED_TRACE(testing::Message()
                             << "exposed window 0x" << std::hex << w->drawable.id);
                int dx = w->drawable.x - corner[w].x;
                int dy = w->drawable.y - corner[w].y;
                PixelSet expected = Pixels(&w->clipList) - Shifted(old, dx, dy);
                if (resized && w == window) {
                    expected = Pixels(&w->clipList); // Forget bit gravity: all of it
                }
                EXPECT_PIXELS(Painted(w), expected);
            }
        }
        while (root->firstChild != nullptr) {
            FreeResource(root->firstChild->drawable.id, RT_NONE);
        }
        CheckClips();
    }
}

} // namespace
} // namespace window_test
