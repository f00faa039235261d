// What each window shows is kept between changes and worked out again only where a change
// touches: checked against a computation from nothing after every step of seeded random
// sequences of creates, moves, sizes, restacks, shows, hides, style changes and destroys, and
// the same sequences run with every change working out the whole screen must give the same
// messages, update regions and screen pixels.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "platform/gdi/surface.h"
#include "platform/testing/display.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

// A small screen: every step's picture is compared, and windows overlap a lot.
class VisibleRegionTest : public UserTest {
  protected:
    void SetUp() override {
        platform::testing::SetDisplayMode({400, 300, 24});
        UserTest::SetUp();
    }
    void TearDown() override {
        UserTest::TearDown();
        platform::testing::ResetDisplayMode();
    }
    // An empty USER layer again, with the recording class.
    void Restart() {
        UserTest::TearDown();
        UserTest::SetUp();
    }
};

// What one run saw after each step: enough to tell two runs apart.
struct StepRecord {
    std::string description;
    std::string messages; // window number and message of each message received
    std::vector<platform::RectSet> updates; // each window's update region
    std::string flags;                      // each window's erase and frame flags
    std::string zOrder;                     // the top-level windows from the top down
    std::uint64_t screenHash;
};

std::string RegionText(const platform::RectSet &region) {
    std::ostringstream text;
    text << region.Area() << " pixels:";
    for (const RECT &r : region.Rects()) {
        text << " (" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    }
    return text.str();
}

std::uint64_t ScreenHash() {
    platform::Surface &screen = platform::ScreenSurface();
    std::uint64_t hash = 1469598103934665603ull;
    std::size_t rowWords = static_cast<std::size_t>(screen.width) *
                           static_cast<std::size_t>(platform::BytesPerPixel(screen.format)) / 8;
    for (int y = 0; y < screen.height; ++y) {
        const auto *row = reinterpret_cast<const std::uint64_t *>(screen.Row(y));
        for (std::size_t i = 0; i < rowWords; ++i) {
            hash = (hash ^ row[i]) * 1099511628211ull;
        }
    }
    return hash;
}

class RandomDesktop {
  public:
    RandomDesktop(unsigned seed, bool wholeScreen) : random(seed) {
        platform::ReworkWholeScreenForTest(wholeScreen);
        screenWidth = GetSystemMetrics(SM_CXSCREEN);
        screenHeight = GetSystemMetrics(SM_CYSCREEN);
        // Each window erases its background with a colour of its own, so that the screen
        // shows which window painted where and which pixels moved with a window.
        messageHook = [this](HWND hwnd, UINT message, WPARAM wParam,
                             LPARAM) -> std::optional<LRESULT> {
            if (message != WM_ERASEBKGND || wParam == 0) {
                return std::nullopt;
            }
            RECT client{};
            GetClientRect(hwnd, &client);
            HBRUSH brush = CreateSolidBrush(RGB(NumberOf(hwnd) * 37 % 256,
                                                NumberOf(hwnd) * 91 % 256, 128));
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            DeleteObject(brush);
            return 1;
        };
    }
    ~RandomDesktop() {
        messageHook = nullptr;
        platform::ReworkWholeScreenForTest(false);
    }

    // Runs one random step and says what it did.
    std::string Step() {
        received.clear();
        std::ostringstream what;
        int choice = Pick(0, 99);
        HWND target = AnyWindow();
        if (windows.size() < 3 || choice < 12) {
            Create(what);
        } else if (choice < 40) {
            Place(target, what);
        } else if (choice < 55) {
            Restack(target, what);
        } else if (choice < 72) {
            Show(target, what);
        } else if (choice < 80) {
            Restyle(target, what);
        } else if (choice < 87) {
            what << "destroy " << NumberOf(target);
            DestroyWindow(target);
        } else {
            what << "paint";
            MSG msg{};
            for (int i = 0; i < 50 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
                DispatchMessageA(&msg);
            }
        }
        Prune();
        return what.str();
    }

    // Every live window's kept parts against the computation from nothing.
    void ExpectPartsMatchFromScratch(const std::string &where) {
        ASSERT_EQ(platform::WindowModelIndexProblemForTest(), "") << where;
        std::vector<HWND> all = windows;
        all.push_back(GetDesktopWindow());
        for (HWND hwnd : all) {
            for (bool clientOnly : {false, true}) {
                platform::RectSet kept = platform::VisibleScreenRegion(hwnd, clientOnly);
                platform::RectSet fresh = platform::VisibleScreenRegionFromScratch(hwnd, clientOnly);
                ASSERT_TRUE(kept.Equals(fresh))
                    << where << ": window " << NumberOf(hwnd)
                    << (clientOnly ? " client" : " whole") << " keeps " << RegionText(kept)
                    << ", from nothing " << RegionText(fresh);
            }
        }
    }

    // The top-level windows found under points through the index against a walk down the
    // whole Z order, at points on and off the screen: on both sides of every 64th column and
    // row, where an index of the screen in squares is most likely to go wrong.
    void ExpectPointLookupsMatchFullWalk(const std::string &where) {
        auto coordinate = [](int k) { return k % 2 == 0 ? 32 * k : 32 * k - 33; };
        for (int j = -2; coordinate(j) < screenHeight + 40; ++j) {
            for (int k = -2; coordinate(k) < screenWidth + 40; ++k) {
                int x = coordinate(k);
                int y = coordinate(j);
                POINT point{x, y};
                std::vector<HWND> walked;
                for (HWND hwnd : platform::ZOrder()) {
                    RECT rect{};
                    GetWindowRect(hwnd, &rect);
                    if (IsWindowVisible(hwnd) && x >= rect.left && x < rect.right &&
                        y >= rect.top && y < rect.bottom) {
                        walked.push_back(hwnd);
                    }
                }
                ASSERT_EQ(platform::TopLevelsAt(point), walked)
                    << where << ": at " << x << "," << y;
                HWND top = walked.empty() ? GetDesktopWindow() : walked.front();
                HWND under = WindowFromPoint(point);
                ASSERT_TRUE(under == top || platform::TopLevelOf(under) == top)
                    << where << ": at " << x << "," << y;
            }
        }
    }

    StepRecord Record(const std::string &description) {
        StepRecord record{description, {}, {}, {}, {}, ScreenHash()};
        std::ostringstream messages;
        for (const ReceivedMessage &m : received) {
            messages << NumberOf(m.hwnd) << ":" << m.message << " ";
        }
        record.messages = messages.str();
        std::ostringstream flags;
        for (HWND hwnd : windows) {
            const platform::WindowRecord *window = platform::LookupWindow(hwnd);
            record.updates.push_back(window->update);
            flags << NumberOf(hwnd) << "=" << window->erase << window->frameUpdate << " ";
        }
        record.flags = flags.str();
        std::ostringstream order;
        const std::vector<HWND> &top = platform::ZOrder();
        for (HWND hwnd = top.empty() ? nullptr : top.front(); hwnd != nullptr;
             hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
            order << NumberOf(hwnd) << " ";
        }
        record.zOrder = order.str();
        return record;
    }

  private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    int NumberOf(HWND hwnd) {
        for (std::size_t i = 0; i < numbered.size(); ++i) {
            if (numbered[i] == hwnd) {
                return static_cast<int>(i);
            }
        }
        return hwnd == GetDesktopWindow() ? -1 : -2;
    }

    HWND AnyWindow() {
        return windows.empty() ? nullptr : windows[static_cast<std::size_t>(
                                               Pick(0, static_cast<int>(windows.size()) - 1))];
    }

    void Prune() {
        std::erase_if(windows, [](HWND hwnd) { return !IsWindow(hwnd); });
    }

    void Create(std::ostringstream &what) {
        static const DWORD topStyles[] = {WS_POPUP, WS_OVERLAPPEDWINDOW, WS_POPUP | WS_CAPTION,
                                          WS_POPUP | WS_BORDER, WS_OVERLAPPEDWINDOW | WS_VSCROLL};
        int kind = Pick(0, 9);
        DWORD style = 0;
        HWND parent = nullptr;
        DWORD exStyle = 0;
        int x = Pick(-60, screenWidth - 20);
        int y = Pick(-60, screenHeight - 20);
        int width = Pick(0, 260);
        int height = Pick(0, 220);
        if (kind < 3 && !windows.empty()) {
            parent = AnyWindow(); // a child
            style = WS_CHILD | (Pick(0, 1) != 0 ? WS_BORDER : 0);
            x = Pick(-30, 150);
            y = Pick(-30, 150);
            width = Pick(0, 150);
            height = Pick(0, 150);
        } else {
            style = topStyles[Pick(0, 4)];
            if (kind == 3 && !windows.empty()) {
                parent = AnyWindow(); // an owned window
            }
            if (kind == 4) {
                exStyle = WS_EX_TOPMOST;
            }
        }
        if (Pick(0, 3) == 0) {
            style |= WS_CLIPCHILDREN;
        }
        if (Pick(0, 3) != 0) {
            style |= WS_VISIBLE;
        }
        HWND hwnd = CreateWindowExA(exStyle, kRecordingClass, "r", style, x, y, width, height,
                                    parent, nullptr, nullptr, nullptr);
        if (hwnd != nullptr) {
            windows.push_back(hwnd);
            numbered.push_back(hwnd);
        }
        what << "create " << NumberOf(hwnd) << " style " << std::hex << style << std::dec
             << " parent " << NumberOf(parent) << " at " << x << "," << y << " " << width << "x"
             << height;
    }

    void Place(HWND hwnd, std::ostringstream &what) {
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        int kind = Pick(0, 9);
        if (kind < 4) {
            flags |= SWP_NOSIZE;
        } else if (kind < 6) {
            flags |= SWP_NOMOVE;
        }
        if (Pick(0, 9) == 0) {
            flags |= SWP_NOREDRAW;
        }
        if (Pick(0, 9) == 0) {
            flags |= SWP_NOCOPYBITS;
        }
        if (Pick(0, 9) == 0) {
            flags |= SWP_FRAMECHANGED;
        }
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        int x = Pick(-80, screenWidth);
        int y = Pick(-80, screenHeight);
        if (GetParent(hwnd) != nullptr && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) != 0) {
            x = Pick(-40, 160);
            y = Pick(-40, 160);
        } else if (Pick(0, 2) == 0) {
            // A short drag: most of the window stays where it was.
            x = rect.left + Pick(-15, 15);
            y = rect.top + Pick(-15, 15);
        }
        int width = Pick(0, 280);
        int height = Pick(0, 240);
        what << "place " << NumberOf(hwnd) << " at " << x << "," << y << " " << width << "x"
             << height << " flags " << std::hex << flags;
        SetWindowPos(hwnd, nullptr, x, y, width, height, flags);
    }

    void Restack(HWND hwnd, std::ostringstream &what) {
        static HWND const specials[] = {HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST};
        int kind = Pick(0, 5);
        HWND after = kind < 4 ? specials[kind] : AnyWindow();
        UINT flags = SWP_NOMOVE | SWP_NOSIZE | (Pick(0, 1) != 0 ? SWP_NOACTIVATE : 0);
        what << "restack " << NumberOf(hwnd) << " after "
             << (kind < 4 ? std::to_string(-10 - kind) : std::to_string(NumberOf(after)))
             << " flags " << std::hex << flags;
        SetWindowPos(hwnd, after, 0, 0, 0, 0, flags);
    }

    void Show(HWND hwnd, std::ostringstream &what) {
        static const int commands[] = {SW_HIDE,     SW_SHOW,    SW_SHOWNA,  SW_SHOWNOACTIVATE,
                                       SW_MINIMIZE, SW_RESTORE, SW_MAXIMIZE, SW_HIDE};
        int command = commands[Pick(0, 7)];
        what << "show " << NumberOf(hwnd) << " command " << command;
        ShowWindow(hwnd, command);
    }

    void Restyle(HWND hwnd, std::ostringstream &what) {
        static const DWORD bits[] = {WS_CLIPCHILDREN, WS_VISIBLE, WS_CAPTION, WS_BORDER};
        int kind = Pick(0, 4);
        if (kind == 4) {
            // A scroll range shows the bar, an empty one hides it: the client area changes.
            int range = Pick(0, 1) * 10;
            what << "scroll range " << NumberOf(hwnd) << " " << range;
            SetScrollRange(hwnd, SB_VERT, 0, range, TRUE);
            return;
        }
        LONG style = GetWindowLongA(hwnd, GWL_STYLE);
        what << "style " << NumberOf(hwnd) << " toggles " << std::hex << bits[kind];
        SetWindowLongA(hwnd, GWL_STYLE, style ^ static_cast<LONG>(bits[kind]));
    }

    std::mt19937 random;
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<HWND> windows;  // live, oldest first
    std::vector<HWND> numbered; // every window made, its number its place
};

constexpr int kSteps = 160;

std::vector<StepRecord> RunSequence(unsigned seed, bool wholeScreen, bool record) {
    std::vector<StepRecord> records;
    RandomDesktop desktop(seed, wholeScreen);
    for (int step = 0; step < kSteps; ++step) {
        std::string description = desktop.Step();
        std::ostringstream where;
        where << "seed " << seed << " step " << step << " (" << description << ")";
        desktop.ExpectPartsMatchFromScratch(where.str());
        if (!::testing::Test::HasFatalFailure()) {
            desktop.ExpectPointLookupsMatchFullWalk(where.str());
        }
        if (::testing::Test::HasFatalFailure()) {
            return records;
        }
        if (record) {
            records.push_back(desktop.Record(description));
        }
    }
    return records;
}

TEST_F(VisibleRegionTest, KeptPartsMatchAComputationFromNothingAfterEveryChange) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        Restart();
        RunSequence(seed, false, false);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(VisibleRegionTest, WorkingOutOnlyTheTouchedAreaExposesAndPaintsAsWorkingOutAll) {
    for (unsigned seed = 101; seed <= 105; ++seed) {
        Restart();
        std::vector<StepRecord> touched = RunSequence(seed, false, true);
        ASSERT_FALSE(HasFatalFailure());
        Restart();
        std::vector<StepRecord> whole = RunSequence(seed, true, true);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(touched.size(), whole.size());
        for (std::size_t i = 0; i < touched.size(); ++i) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(i) + " (" +
                         touched[i].description + ")");
            ASSERT_EQ(touched[i].description, whole[i].description);
            ASSERT_EQ(touched[i].messages, whole[i].messages);
            ASSERT_EQ(touched[i].flags, whole[i].flags);
            ASSERT_EQ(touched[i].zOrder, whole[i].zOrder);
            ASSERT_EQ(touched[i].updates.size(), whole[i].updates.size());
            for (std::size_t w = 0; w < touched[i].updates.size(); ++w) {
                ASSERT_TRUE(touched[i].updates[w].Equals(whole[i].updates[w]))
                    << "update region of the " << w << "th live window: "
                    << RegionText(touched[i].updates[w]) << " against "
                    << RegionText(whole[i].updates[w]);
            }
            ASSERT_EQ(touched[i].screenHash, whole[i].screenHash) << "the screen differs";
        }
    }
}

} // namespace
} // namespace tx_test
