// The cursor the mouse shows as it moves: each part of a frame answers its hit-test code and
// the default procedure shows that part's cursor (the sizing arrows on the sizing border, the
// arrow elsewhere on the frame and over the desktop, the class's cursor in a client area), and
// TrackMouseEvent's WM_MOUSELEAVE once the cursor has left a client area.
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/testing/desktop_driver.h"
#include "platform/user/cursor.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using CursorTest = UserTest;

constexpr const char *kCrossClass = "TxCrossCursorWindow";

HWND Make(DWORD style, int x, int y, int w, int h, const char *windowClass = kRecordingClass) {
    return CreateWindowExA(0, windowClass, "w", style, x, y, w, h, nullptr, nullptr, nullptr,
                           nullptr);
}

void MoveTo(POINT p) {
    platform::testing::InjectMouse(p, 0, false);
}

// Dispatches whatever is queued, including what the routing of dropped input posted (seen by
// the next look at the queue).
void Pump() {
    MSG msg{};
    for (int empty = 0; empty < 2;) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            empty = 0;
        } else {
            ++empty;
        }
    }
}

std::string ShownName() {
    const char *name = platform::SystemCursorName(GetCursor());
    return name != nullptr ? name : GetCursor() == nullptr ? "none" : "shape";
}

TEST_F(CursorTest, EachPartOfTheFrameShowsItsCursor) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingWindowProc;
    wc.lpszClassName = kCrossClass;
    wc.hCursor = LoadCursorA(nullptr, IDC_CROSS);
    ASSERT_NE(RegisterClassA(&wc), 0);
    // A sizable window (outer 100,100 to 308,277), one whose class has a cursor, one that
    // cannot be sized, and one that chooses its own cursor on its border.
    HWND sizable = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 208, 177);
    HWND crossed = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 100, 200, 150, kCrossClass);
    HWND fixed = Make(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 400, 200, 100);
    HWND own = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 400, 200, 100);
    messageHook = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (hwnd == own && message == WM_SETCURSOR) {
            SetCursor(LoadCursorA(nullptr, IDC_WAIT));
            return TRUE;
        }
        return std::nullopt;
    };
    struct Case {
        POINT at;
        HWND window; // the one sent WM_SETCURSOR; null: none of the program's windows
        LRESULT hit; // the hit-test code it carries
        const char *shown;
    } cases[] = {
        {{101, 200}, sizable, HTLEFT,        "size-we"  },
        {{306, 200}, sizable, HTRIGHT,       "size-we"  },
        {{200, 101}, sizable, HTTOP,         "size-ns"  },
        {{200, 275}, sizable, HTBOTTOM,      "size-ns"  },
        {{100, 100}, sizable, HTTOPLEFT,     "size-nwse"},
        {{306, 275}, sizable, HTBOTTOMRIGHT, "size-nwse"},
        {{306, 101}, sizable, HTTOPRIGHT,    "size-nesw"},
        {{101, 275}, sizable, HTBOTTOMLEFT,  "size-nesw"},
        {{101, 110}, sizable, HTTOPLEFT,     "size-nwse"}, // the corner reaches down the edge
        {{150, 110}, sizable, HTCAPTION,     "arrow"    },
        {{300, 108}, sizable, HTCLOSE,       "arrow"    },
        {{280, 108}, sizable, HTMAXBUTTON,   "arrow"    },
        {{110, 110}, sizable, HTSYSMENU,     "arrow"    },
        {{150, 150}, sizable, HTCLIENT,      "shape"    }, // no class cursor: the program's
        {{450, 150}, crossed, HTCLIENT,      "cross"    },
        {{401, 200}, crossed, HTLEFT,        "size-we"  },
        {{101, 450}, fixed,   HTBORDER,      "arrow"    },
        {{401, 450}, own,     HTLEFT,        "wait"     },
        {{800, 700}, nullptr, HTNOWHERE,     "arrow"    }, // the desktop
    };
    // The program's own shape, shown before each move.
    const std::uint8_t planes[32 * 4] = {};
    HCURSOR programShape = CreateCursor(nullptr, 0, 0, 32, 32, planes, planes);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        MoveTo(POINT{200, 700}); // the desktop between cases
        Pump();
        SetCursor(programShape);
        received.clear();
        MoveTo(c.at);
        Pump();
        std::vector<ReceivedMessage> sent = ReceivedOf(WM_SETCURSOR);
        if (c.window == nullptr) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].hwnd, c.window);
            EXPECT_EQ(sent[0].wParam, reinterpret_cast<WPARAM>(c.window));
            EXPECT_EQ(static_cast<SHORT>(LOWORD(sent[0].lParam)), c.hit);
            EXPECT_EQ(HIWORD(sent[0].lParam), WM_MOUSEMOVE);
        }
        EXPECT_EQ(ShownName(), c.shown);
    }
    messageHook = nullptr;
    DestroyCursor(programShape);
}

TEST_F(CursorTest, CaptureKeepsTheCursorTheProgramChose) {
    // While a window holds the capture no window is asked, so the frame's arrows do not replace
    // the capturing program's cursor.
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 208, 177);
    MoveTo(POINT{150, 150});
    Pump();
    SetCapture(hwnd);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    received.clear();
    MoveTo(POINT{101, 200});
    Pump();
    EXPECT_TRUE(ReceivedOf(WM_SETCURSOR).empty());
    EXPECT_EQ(ShownName(), "wait");
    ReleaseCapture();
}

TEST_F(CursorTest, MouseLeaveComesOnceWhenTheCursorLeavesTheTrackedClientArea) {
    HWND left = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
    HWND right = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 100, 200, 150);
    auto track = [](HWND hwnd, DWORD flags) {
        TRACKMOUSEEVENT request{sizeof(TRACKMOUSEEVENT), flags, hwnd, 0};
        return TrackMouseEvent(&request);
    };
    auto leaves = [&](HWND hwnd) {
        std::size_t count = 0;
        for (const ReceivedMessage &m : ReceivedOf(WM_MOUSELEAVE)) {
            count += m.hwnd == hwnd ? 1 : 0;
        }
        return count;
    };
    struct Step {
        const char *what;
        POINT to;
        std::optional<DWORD> trackLeftFirst; // TrackMouseEvent on the left window before
        std::size_t leavesOfLeft;            // WM_MOUSELEAVE the left window has got so far
    } steps[] = {
        {"inside, tracked",              {150, 150}, TME_LEAVE,              0},
        {"still inside",                 {160, 160}, std::nullopt,           0},
        {"onto its own caption",         {150, 110}, std::nullopt,           1},
        {"on the caption again",         {160, 110}, std::nullopt,           1},
        {"inside again, tracked",        {150, 150}, TME_LEAVE,              1},
        {"into the other window",        {350, 150}, std::nullopt,           2},
        {"back inside, tracked",         {150, 150}, TME_LEAVE,              2},
        {"onto the desktop",             {700, 700}, std::nullopt,           3},
        {"back, tracked then cancelled", {150, 150}, TME_LEAVE | TME_CANCEL, 3},
        {"onto the desktop again",       {700, 700}, std::nullopt,           3},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        MoveTo(s.to);
        Pump();
        if (s.trackLeftFirst) {
            if ((*s.trackLeftFirst & TME_CANCEL) != 0) {
                ASSERT_TRUE(track(left, TME_LEAVE));
            }
            ASSERT_TRUE(track(left, *s.trackLeftFirst));
        }
        EXPECT_EQ(leaves(left), s.leavesOfLeft);
    }
    EXPECT_EQ(leaves(right), 0u);
    // Asking about the tracking tells which window waits; a destroyed window is forgotten.
    MoveTo(POINT{150, 150});
    Pump();
    ASSERT_TRUE(track(left, TME_LEAVE));
    TRACKMOUSEEVENT query{sizeof(TRACKMOUSEEVENT), TME_QUERY, nullptr, 0};
    ASSERT_TRUE(TrackMouseEvent(&query));
    EXPECT_EQ(query.hwndTrack, left);
    EXPECT_EQ(query.dwFlags, TME_LEAVE);
    DestroyWindow(left);
    MoveTo(POINT{700, 700});
    Pump();
    query = TRACKMOUSEEVENT{sizeof(TRACKMOUSEEVENT), TME_QUERY, nullptr, 0};
    ASSERT_TRUE(TrackMouseEvent(&query));
    EXPECT_EQ(query.hwndTrack, nullptr);
    TRACKMOUSEEVENT wrongSize{0, TME_LEAVE, right, 0};
    EXPECT_FALSE(TrackMouseEvent(&wrongSize));
}

} // namespace
} // namespace tx_test
