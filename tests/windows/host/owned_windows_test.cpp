// The host's note of the windows it made with an owner stands in for a walk over every
// top-level when an activated window's owned windows are raised: its answer must be the walk's.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/user_driver.h"
#include "tests/platform/config_fixture.h"
#include "windows/host/main_window.h"

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class OwnedWindowsTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        platform::testing::ResetUser();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "OwnedWindowsTestWindow";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        for (HWND hwnd : made) {
            if (IsWindow(hwnd)) {
                DestroyWindow(hwnd);
            }
        }
        // Forgets what this test noted: every window it made is gone now.
        EXPECT_FALSE(OwnsHostWindows(reinterpret_cast<HWND>(1)));
        platform::testing::ResetUser();
        ConfigFixture::TearDown();
    }

    // A window made as the host makes a top-level's: with an owner it is noted.
    HWND Make(HWND owner, DWORD style = WS_POPUP) {
        HWND hwnd = CreateWindowExA(0, "OwnedWindowsTestWindow", "", style, 0, 0, 50, 50, owner,
                                    nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        made.push_back(hwnd);
        if ((style & WS_CHILD) == 0 && owner != nullptr) {
            NoteOwnedHostWindow(hwnd);
        }
        return hwnd;
    }

    // The walk the note stands in for: whether any live window has this owner.
    bool WalkFindsOwned(HWND owner) const {
        return std::any_of(made.begin(), made.end(), [owner](HWND hwnd) {
            return IsWindow(hwnd) && GetWindow(hwnd, GW_OWNER) == owner;
        });
    }

    // Every window made so far (live or gone) asked both ways.
    void ExpectSameAsWalk(const std::string &step) {
        for (HWND hwnd : made) {
            EXPECT_EQ(OwnsHostWindows(hwnd), WalkFindsOwned(hwnd))
                << step << ", window " << (std::find(made.begin(), made.end(), hwnd) -
                                           made.begin());
        }
        EXPECT_FALSE(OwnsHostWindows(nullptr)) << step;
    }

    std::vector<HWND> made;
};

TEST_F(OwnedWindowsTest, FollowsOwnersThroughCreationAndDestruction) {
    HWND plain = Make(nullptr);
    HWND leader = Make(nullptr);
    ExpectSameAsWalk("no owned window");
    EXPECT_FALSE(OwnsHostWindows(leader));

    HWND dialog = Make(leader);
    HWND nested = Make(dialog);
    HWND child = Make(leader, WS_CHILD); // a child has a parent, not an owner
    ExpectSameAsWalk("a chain of owners");
    EXPECT_TRUE(OwnsHostWindows(leader));
    EXPECT_TRUE(OwnsHostWindows(dialog));
    EXPECT_FALSE(OwnsHostWindows(nested));
    EXPECT_FALSE(OwnsHostWindows(plain));
    EXPECT_FALSE(OwnsHostWindows(child));

    ASSERT_TRUE(DestroyWindow(nested));
    ExpectSameAsWalk("the owned window of the owned window destroyed");
    EXPECT_FALSE(OwnsHostWindows(dialog));
    EXPECT_TRUE(OwnsHostWindows(leader));

    // Destroying an owner takes what it owns with it.
    HWND again = Make(dialog);
    ASSERT_TRUE(DestroyWindow(leader));
    EXPECT_FALSE(IsWindow(again));
    ExpectSameAsWalk("the leader destroyed");
    EXPECT_FALSE(OwnsHostWindows(leader));
    EXPECT_FALSE(OwnsHostWindows(dialog));

    HWND late = Make(plain);
    ExpectSameAsWalk("an owned window made after others went");
    EXPECT_TRUE(OwnsHostWindows(plain));
    EXPECT_FALSE(OwnsHostWindows(late));
}

TEST_F(OwnedWindowsTest, RandomMakingAndDestroyingMatchesTheWalk) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        std::vector<HWND> live;
        for (int step = 0; step < 120; ++step) {
            int choice = static_cast<int>(rng() % 10);
            if (choice < 6 || live.empty()) {
                // Most windows are plain top-levels; the others are owned by a live window
                // (owned ones too, so chains form) or are children of one.
                HWND owner = nullptr;
                DWORD style = WS_POPUP;
                if (!live.empty() && rng() % 3 != 0) {
                    owner = live[rng() % live.size()];
                    if (rng() % 4 == 0) {
                        style = WS_CHILD;
                    }
                }
                live.push_back(Make(owner, style));
            } else {
                ASSERT_TRUE(DestroyWindow(live[rng() % live.size()]));
            }
            std::erase_if(live, [](HWND hwnd) { return IsWindow(hwnd) == FALSE; });
            ExpectSameAsWalk("seed " + std::to_string(seed) + " step " + std::to_string(step));
            if (HasFailure()) {
                return;
            }
        }
        for (HWND hwnd : live) {
            if (IsWindow(hwnd)) {
                DestroyWindow(hwnd);
            }
        }
        ExpectSameAsWalk("seed " + std::to_string(seed) + ", all destroyed");
        made.clear();
    }
}

} // namespace
