// The root's index of its children against the walks over every child: random desktops of
// top-levels (some with children, borders, some far off the screen, some wider than the index
// files by cell) changed by random maps, unmaps, moves, resizes, restacks, border changes,
// creations and destructions give the same events, paints, clips, visibilities and windows under
// the pointer with the index as without it.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/input/sprite.h"
#include "core/windows/child_index.h"
#include "os/alloc.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

class ChildIndexTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        savedTrace = spriteTrace;
        savedTraceSize = spriteTraceSize;
        savedTraceGood = spriteTraceGood;
        spriteTraceSize = 64;
        spriteTrace = static_cast<WindowRecord **>(
            ServerAlloc(static_cast<long>(spriteTraceSize * sizeof(WindowRecord *))));
        spriteTrace[0] = root;
        spriteTraceGood = 1;
    }

    void TearDown() override {
        ServerFree(spriteTrace);
        spriteTrace = savedTrace;
        spriteTraceSize = savedTraceSize;
        spriteTraceGood = savedTraceGood;
        childIndexEnabled = true;
        WindowTest::TearDown();
    }

    WindowRecord **savedTrace = nullptr;
    int savedTraceSize = 0;
    int savedTraceGood = 0;

    static std::string Boxes(const Region *region) {
        std::ostringstream out;
        for (const Box &box : RegionBoxes(region)) {
            out << box.x1 << ',' << box.y1 << ',' << box.x2 << ',' << box.y2 << ' ';
        }
        return out.str();
    }

    // What a change did and left: its events and paints, every window's clips and visibility,
    // and the window under each point of a grid that reaches past the screen.
    std::string Snapshot() const {
        std::ostringstream out;
        for (const RecordedEvent &recorded : events) {
            const ProtocolEvent &e = recorded.event;
            out << "event " << recorded.client << ' ' << int(e.u.type & 0x7F);
            if ((e.u.type & 0x7F) == Expose) {
                out << ' ' << e.expose.window << ' ' << e.expose.x << ',' << e.expose.y << ','
                    << e.expose.width << ',' << e.expose.height << ' ' << e.expose.count;
            } else if ((e.u.type & 0x7F) == VisibilityNotify) {
                out << ' ' << e.visibility.window << ' ' << int(e.visibility.state);
            }
            out << '\n';
        }
        for (const Paint &paint : paints) {
            out << "paint " << paint.window->drawable.id << ' ' << paint.what << ' ';
            for (const Box &box : paint.boxes) {
                out << box.x1 << ',' << box.y1 << ',' << box.x2 << ',' << box.y2 << ' ';
            }
            out << '\n';
        }
        for (WindowRecord *w = root; w != nullptr;) {
            out << "window " << w->drawable.id << " v" << w->visibility << " clip "
                << Boxes(&w->clipList) << "border " << Boxes(&w->borderClip) << '\n';
            if (w->firstChild != nullptr) {
                w = w->firstChild;
                continue;
            }
            while (w != nullptr && w->nextSib == nullptr) {
                w = w->parent;
            }
            w = w != nullptr ? w->nextSib : nullptr;
        }
        out << "under";
        for (int y = -40; y < ScreenHeight + 40; y += 3) {
            for (int x = -40; x < ScreenWidth + 40; x += 3) {
                out << ' ' << FindWindowAtPoint(x, y)->drawable.id;
            }
        }
        out << ' ' << FindWindowAtPoint(-32768, 0)->drawable.id << ' '
            << FindWindowAtPoint(32767, 32767)->drawable.id << '\n';
        return out.str();
    }

    // Runs the seeded sequence of changes; the snapshot after each.
    std::vector<std::string> Run(unsigned seed, int steps) {
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        auto toWire = [](int value) { return static_cast<std::uint32_t>(value); };
        std::vector<WindowRecord *> windows;
        XID next = 1;
        std::vector<std::string> snapshots;
        auto create = [&](WindowRecord *parent) {
            bool wide = pick(0, 9) == 0;
            int w = wide ? pick(1100, 3000) : pick(1, 60);
            int h = wide ? pick(1100, 3000) : pick(1, 60);
            WindowRecord *window = Create(1, next++, parent, pick(-150, 200) - (wide ? 1500 : 0),
                                          pick(-150, 200) - (wide ? 1500 : 0), w, h, pick(0, 3));
            if (window != nullptr) {
                Select(window, 2, ExposureMask | VisibilityChangeMask);
                windows.push_back(window);
            }
        };
        for (int i = 0; i < 12; ++i) {
            create(root);
        }
        for (int step = 0; step < steps; ++step) {
            Clear();
            WindowRecord *window = windows.empty() ? nullptr : windows[pick(0, windows.size() - 1)];
            switch (window == nullptr ? 0 : pick(0, 11)) {
            case 0:
                create(root);
                break;
            case 1:
                create(window);
                break;
            case 2:
            case 3:
                Map(window);
                break;
            case 4:
                (void)UnmapWindow(window, false);
                break;
            case 5:
                (void)Configure(window, 1, {{CWX, toWire(pick(-100, 120))},
                                            {CWY, toWire(pick(-100, 100))}});
                break;
            case 6:
                (void)Configure(window, 1, {{CWWidth, toWire(pick(1, 90))},
                                            {CWHeight, toWire(pick(1, 70))},
                                            {CWX, toWire(pick(-30, 70))}});
                break;
            case 7: {
                WindowRecord *sibling = windows[pick(0, windows.size() - 1)];
                if (sibling != window && sibling->parent == window->parent && pick(0, 1) == 0) {
                    (void)Configure(window, 1, {{CWStackMode, toWire(pick(Above, Opposite))},
                                                {CWSibling, sibling->drawable.id}});
                } else {
                    (void)Configure(window, 1, {{CWStackMode, toWire(pick(Above, Opposite))}});
                }
                break;
            }
            case 8:
                (void)Configure(window, 1, {{CWBorderWidth, toWire(pick(0, 4))}});
                break;
            case 9: {
                std::vector<WindowRecord *> kept;
                for (WindowRecord *w : windows) {
                    bool inside = false;
                    for (WindowRecord *a = w; a != nullptr; a = a->parent) {
                        inside = inside || a == window;
                    }
                    if (!inside) {
                        kept.push_back(w);
                    }
                }
                FreeResource(window->drawable.id, RT_NONE);
                windows = kept;
                break;
            }
            case 10:
                MapSubwindows(pick(0, 1) == 0 ? root : window, clients[1]);
                break;
            default:
                UnmapSubwindows(pick(0, 3) == 0 ? root : window);
                break;
            }
            snapshots.push_back(Snapshot());
        }
        Clear();
        DestroySubwindows(root, clients[1]);
        return snapshots;
    }
};

TEST_F(ChildIndexTest, GivesWhatTheWalkOverEveryChildGives) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        childIndexEnabled = false;
        std::vector<std::string> walked = Run(seed, 250);
        childIndexEnabled = true;
        std::vector<std::string> indexed = Run(seed, 250);
        ASSERT_EQ(walked.size(), indexed.size());
        for (std::size_t step = 0; step < walked.size(); ++step) {
            ASSERT_EQ(indexed[step], walked[step]) << "after step " << step;
        }
        EXPECT_TRUE(HasChildIndex(root));
    }
}

TEST_F(ChildIndexTest, FindsOnlyWindowsNearTheBoxInStackingOrder) {
    WindowRecord *low = Create(1, 1, root, 0, 0, 20, 20);
    WindowRecord *far = Create(1, 2, root, 500, 500, 20, 20);
    WindowRecord *high = Create(1, 3, root, 10, 10, 20, 20);
    WindowRecord *wide = Create(1, 4, root, -2000, -2000, 5000, 5000);
    ASSERT_NE(wide, nullptr);
    std::vector<WindowRecord *> near;
    ASSERT_TRUE(ChildrenNearBox(root, Box{5, 5, 15, 15}, nullptr, &near));
    EXPECT_EQ(near, (std::vector<WindowRecord *>{wide, high, low}));
    ASSERT_TRUE(ChildrenNearBox(root, Box{5, 5, 15, 15}, high, &near));
    EXPECT_EQ(near, (std::vector<WindowRecord *>{high, low}));
    (void)Configure(low, 1, {{CWStackMode, Above}});
    (void)Configure(far, 1, {{CWX, 0}, {CWY, 0}});
    ASSERT_TRUE(ChildrenNearBox(root, Box{5, 5, 15, 15}, nullptr, &near));
    EXPECT_EQ(near, (std::vector<WindowRecord *>{low, wide, high, far}));
    // A box over more cells than the index is worth asks for the walk, as does an empty one.
    EXPECT_FALSE(ChildrenNearBox(root, Box{-3000, -3000, 3000, 3000}, nullptr, &near));
    EXPECT_FALSE(ChildrenNearBox(root, Box{5, 5, 5, 15}, nullptr, &near));
}

} // namespace
} // namespace window_test
