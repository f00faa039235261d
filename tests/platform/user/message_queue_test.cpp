#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

#include <sys/time.h>

#include "platform/testing/kernel.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using MessageQueueTest = UserTest;

// CPU time of the whole process in ms.
double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::vector<UINT> DrainMessages(HWND filter = nullptr) {
    std::vector<UINT> messages;
    MSG msg{};
    while (PeekMessageA(&msg, filter, 0, 0, PM_REMOVE)) {
        messages.push_back(msg.message);
    }
    return messages;
}

TEST_F(MessageQueueTest, PostedMessagesComeOutInPostingOrder) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    ASSERT_TRUE(PostMessageA(a, WM_USER + 1, 11, 12));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessageA(b, WM_USER + 3, 0, 0));
    ASSERT_TRUE(PostMessageA(a, WM_USER + 4, 0, 0));

    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(msg.wParam, 11u);
    EXPECT_EQ(msg.lParam, 12);
    EXPECT_EQ(DrainMessages(), (std::vector<UINT>{WM_USER + 2, WM_USER + 3, WM_USER + 4}));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, PostingChecksTheWindowAndTheQuota) {
    HWND hwnd = MakeWindow();
    ASSERT_TRUE(DestroyWindow(hwnd));
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    int posted = 0;
    while (PostMessageA(nullptr, WM_USER, 0, 0)) {
        ++posted;
        ASSERT_LE(posted, 10000);
    }
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0));
}

TEST_F(MessageQueueTest, SendMessageCallsTheProcedureAtOnceAndNests) {
    HWND hwnd = MakeWindow();
    int depth = 0;
    int deepest = 0;
    messageHook = [&](HWND h, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER) {
            return std::nullopt;
        }
        ++depth;
        deepest = std::max(deepest, depth);
        LRESULT inner = wParam > 0 ? SendMessageA(h, WM_USER, wParam - 1, 0) : 0;
        --depth;
        return inner + 1;
    };
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 3, 0), 4);
    EXPECT_EQ(deepest, 4);
    EXPECT_EQ(ReceivedOf(WM_USER).size(), 4u);
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)); // nothing was queued

    EXPECT_FALSE(InSendMessage());
    BOOL inside = FALSE;
    messageHook = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 1) {
            inside = InSendMessage();
        }
        return std::nullopt;
    };
    platform::testing::SendMessageFromOtherThread(hwnd, WM_USER + 1, 0, 0);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(InSendMessage());
}

TEST_F(MessageQueueTest, SendingToAWindowThatDestroysItselfIsSafe) {
    HWND hwnd = MakeWindow();
    messageHook = [](HWND h, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) {
            DestroyWindow(h);
            return 7;
        }
        return std::nullopt;
    };
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 7);
    EXPECT_FALSE(IsWindow(hwnd));
    SetLastError(0);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageQueueTest, PeekFiltersByWindowAndRange) {
    HWND parent = MakeWindow();
    HWND child = MakeWindow(WS_CHILD, parent);
    HWND other = MakeWindow();
    ASSERT_NE(child, nullptr);
    PostMessageA(other, WM_USER, 0, 0);
    PostMessageA(child, WM_KEYDOWN, 0, 0);
    PostMessageA(nullptr, WM_USER + 5, 0, 0);
    PostMessageA(parent, WM_LBUTTONDOWN, 0, 0);
    PostMessageA(parent, WM_KEYUP, 0, 0);

    struct Case {
        const char *name;
        HWND filter;
        UINT first;
        UINT last;
        HWND expectedWindow;
        UINT expectedMessage;
    };
    const Case cases[] = {
        {"any window, any message",       nullptr,                                                0,              0,                other,  WM_USER       },
        {"a window takes its children's", parent,                                                 0,              0,                child,  WM_KEYDOWN    },
        {"a child alone",                 child,                                                  0,              0,                child,  WM_KEYDOWN    },
        {"thread messages only",          reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)), 0,              0,
         nullptr,                                                                                                                           WM_USER + 5   },
        {"mouse range",                   nullptr,                                                WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, parent, WM_LBUTTONDOWN},
        {"key range on a window",         parent,                                                 WM_KEYUP,       WM_KEYUP,         parent, WM_KEYUP      },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, c.filter, c.first, c.last, PM_NOREMOVE | PM_NOYIELD));
        EXPECT_EQ(msg.hwnd, c.expectedWindow);
        EXPECT_EQ(msg.message, c.expectedMessage);
    }
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, other, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    SetLastError(0);
    EXPECT_FALSE(PeekMessageA(&msg, reinterpret_cast<HWND>(0x7FFF0011), 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // PM_NOREMOVE left all five in place, in order.
    EXPECT_EQ(DrainMessages(),
              (std::vector<UINT>{WM_USER, WM_KEYDOWN, WM_USER + 5, WM_LBUTTONDOWN, WM_KEYUP}));
}

TEST_F(MessageQueueTest, AWindowsMessagesAreFoundUntilTheLastOfItsTreeIsTaken) {
    // A look for one window's messages skips the queue when its tree has none: taking one of
    // several must leave the others findable, and a new post must be found again.
    HWND parent = MakeWindow();
    HWND child = MakeWindow(WS_CHILD, parent);
    HWND other = MakeWindow();
    PostMessageA(child, WM_USER + 1, 0, 0);
    PostMessageA(other, WM_USER + 2, 0, 0);
    PostMessageA(parent, WM_USER + 3, 0, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, child, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_FALSE(PeekMessageA(&msg, child, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, parent, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
    EXPECT_FALSE(PeekMessageA(&msg, parent, 0, 0, PM_REMOVE));
    PostMessageA(child, WM_USER + 4, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, parent, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, child);
    EXPECT_EQ(DrainMessages(), (std::vector<UINT>{WM_USER + 2, WM_USER + 4}));
}

TEST_F(MessageQueueTest, QuitComesAfterPostedMessagesAndPassesEveryFilter) {
    HWND hwnd = MakeWindow();
    PostQuitMessage(3);
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG msg{};
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, DispatchCallsTheWindowProcedureAndSetsTheMessageTime) {
    HWND hwnd = MakeWindow();
    received.clear();
    PostMessageA(hwnd, WM_USER + 9, 1, 2);
    MSG msg{};
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(GetMessageTime(), static_cast<LONG>(msg.time));
    EXPECT_FALSE(TranslateMessage(&msg));
    DispatchMessageA(&msg);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_USER + 9u);
    EXPECT_EQ(received[0].lParam, 2);

    // A message for a window destroyed since it was posted is not delivered.
    PostMessageA(hwnd, WM_USER + 10, 0, 0);
    DestroyWindow(hwnd);
    received.clear();
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_TRUE(received.empty());
}

// Key-down messages give the character of the keyboard layout after them: WM_CHAR, or
// WM_SYSCHAR for a system key; key-up messages and keys without a character give nothing.
TEST_F(MessageQueueTest, TranslateMessagePostsTheCharacterOfTheKey) {
    HWND hwnd = MakeWindow();
    struct Case {
        UINT message;
        UINT key;
        std::vector<int> held; // VK_SHIFT, VK_CONTROL, VK_MENU; VK_CAPITAL toggles
        UINT expected;         // WM_CHAR or WM_SYSCHAR, 0 for none
        WPARAM character;
    };
    const Case cases[] = {
        {WM_KEYDOWN,    'A',            {},                     WM_CHAR,    'a' },
        {WM_KEYDOWN,    'A',            {VK_SHIFT},             WM_CHAR,    'A' },
        {WM_KEYDOWN,    'A',            {VK_CAPITAL},           WM_CHAR,    'A' },
        {WM_KEYDOWN,    'A',            {VK_CAPITAL, VK_SHIFT}, WM_CHAR,    'a' },
        {WM_KEYDOWN,    'C',            {VK_CONTROL},           WM_CHAR,    0x03},
        {WM_KEYDOWN,    '2',            {VK_SHIFT},             WM_CHAR,    '@' },
        {WM_KEYDOWN,    VK_OEM_2,       {VK_SHIFT},             WM_CHAR,    '?' },
        {WM_KEYDOWN,    VK_RETURN,      {},                     WM_CHAR,    0x0D},
        {WM_KEYDOWN,    VK_NUMPAD0 + 7, {},                     WM_CHAR,    '7' },
        {WM_KEYDOWN,    'Q',            {VK_CONTROL, VK_MENU},  0,          0   },
        {WM_KEYDOWN,    VK_F10,         {},                     0,          0   },
        {WM_KEYDOWN,    VK_SHIFT,       {VK_SHIFT},             0,          0   },
        {WM_KEYUP,      'A',            {},                     0,          0   },
        {WM_SYSKEYDOWN, 'F',            {VK_MENU},              WM_SYSCHAR, 'f' },
        {WM_SYSKEYDOWN, VK_SPACE,       {VK_MENU},              WM_SYSCHAR, ' ' },
        {WM_SYSKEYUP,   'F',            {VK_MENU},              0,          0   },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        BYTE state[256] = {};
        for (int key : c.held) {
            state[key] = key == VK_CAPITAL ? 1 : 0x80;
        }
        ASSERT_TRUE(SetKeyboardState(state));
        const LPARAM data = 0x001E0001;
        MSG key{hwnd, c.message, c.key, data, 0, {}};
        EXPECT_TRUE(TranslateMessage(&key));
        MSG msg{};
        if (c.expected == 0) {
            EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << msg.message;
            continue;
        }
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, hwnd);
        EXPECT_EQ(msg.message, c.expected);
        EXPECT_EQ(msg.wParam, c.character);
        EXPECT_EQ(msg.lParam, data);
    }
    BYTE none[256] = {};
    SetKeyboardState(none);
    MSG other{hwnd, WM_USER, 0, 0, 0, {}};
    EXPECT_FALSE(TranslateMessage(&other));
}

TEST_F(MessageQueueTest, RegisteredMessagesAreStablePerName) {
    UINT first = RegisterWindowMessageA("ORBWorksUpdateConfiguration");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("ORBWorksUpdateConfiguration"), first);
    EXPECT_EQ(RegisterWindowMessageA("orbworksupdateconfiguration"), first);
    UINT other = RegisterWindowMessageA("SomeOtherMessage");
    EXPECT_NE(other, first);
    EXPECT_GE(other, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST_F(MessageQueueTest, TimersFireOnlyWhenDueInDueOrder) {
    HWND hwnd = MakeWindow();
    ASSERT_NE(SetTimer(hwnd, 1001, 500, nullptr), 0u);
    ASSERT_NE(SetTimer(hwnd, 1002, 250, nullptr), 0u);
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));

    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 1002u);
    ASSERT_TRUE(KillTimer(hwnd, 1002));
    EXPECT_FALSE(KillTimer(hwnd, 1002));

    // A posted message goes before a due timer.
    ASSERT_TRUE(GetMessageA(&msg, nullptr, WM_TIMER, WM_TIMER));
    EXPECT_EQ(msg.wParam, 1001u);
    PostMessageA(hwnd, WM_USER, 0, 0);
    platform::testing::AdvanceTimers(500);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);

    // Destroying the window kills its timers.
    DestroyWindow(hwnd);
    platform::testing::AdvanceTimers(100);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

std::vector<UINT_PTR> timerCalls;
DWORD lastTimerTime = 0;
void CALLBACK CountingTimerProc(HWND, UINT message, UINT_PTR id, DWORD time) {
    EXPECT_EQ(message, WM_TIMER);
    timerCalls.push_back(id);
    lastTimerTime = time;
}

// Timer messages and timer procedures get the time GetTickCount gives, whatever the test driver
// did to the tick counter.
TEST_F(MessageQueueTest, TimerTimesAreTickCounts) {
    platform::testing::SetTickOffset(0x40000000);
    timerCalls.clear();
    UINT_PTR id = SetTimer(nullptr, 0, 10, CountingTimerProc);
    ASSERT_NE(id, 0u);
    const DWORD before = GetTickCount();
    MSG msg{};
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    DispatchMessageA(&msg);
    const DWORD after = GetTickCount();
    platform::testing::SetTickOffset(0);
    EXPECT_TRUE(KillTimer(nullptr, id));
    ASSERT_EQ(timerCalls.size(), 1u);
    EXPECT_LE(msg.time - before, after - before);
    EXPECT_LE(lastTimerTime - before, after - before);
}

TEST_F(MessageQueueTest, ThreadTimersCallTheirProcedureButNoForgedOne) {
    timerCalls.clear();
    UINT_PTR id = SetTimer(nullptr, 0, 10, CountingTimerProc);
    ASSERT_NE(id, 0u);
    MSG msg{};
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, id);
    DispatchMessageA(&msg);
    EXPECT_EQ(timerCalls, std::vector<UINT_PTR>{id});

    MSG forged{nullptr, WM_TIMER, id + 1, reinterpret_cast<LPARAM>(&CountingTimerProc), 0, {}};
    DispatchMessageA(&forged);
    EXPECT_EQ(timerCalls.size(), 1u);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(MessageQueueTest, WaitMessageWakesForATimerWithoutSpinning) {
    HWND hwnd = MakeWindow();
    ASSERT_NE(SetTimer(hwnd, 1, 1000, nullptr), 0u);
    double cpuBefore = ProcessCpuMs();
    auto wallBefore = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitMessage());
    double cpuMs = ProcessCpuMs() - cpuBefore;
    auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - wallBefore)
                      .count();
    EXPECT_GE(wallMs, 900);
    EXPECT_LT(cpuMs, 100.0) << "WaitMessage used the processor while nothing was ready";
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
}

TEST_F(MessageQueueTest, WaitMessageWaitsForSomethingNewOnly) {
    HWND hwnd = MakeWindow();
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)); // seen, left in the queue
    SetTimer(hwnd, 7, 50, nullptr);
    ASSERT_TRUE(WaitMessage());
    // Only the timer could end the wait.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
}

std::atomic<HWND> signalTarget{nullptr};
void PostFromSignal(int) {
    PostMessageA(signalTarget.load(), WM_USER + 77, 1, 2);
}

TEST_F(MessageQueueTest, WaitMessageWakesForAPostFromASignalHandler) {
    HWND hwnd = MakeWindow();
    signalTarget = hwnd;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = PostFromSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    SetTimer(hwnd, 9, 5000, nullptr); // a backstop, never expected
    itimerval alarm{};
    alarm.it_value.tv_usec = 50000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &alarm, nullptr), 0);

    ASSERT_TRUE(WaitMessage());
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, WM_USER + 77);
    sigaction(SIGALRM, &previous, nullptr);
}

TEST_F(MessageQueueTest, WaitMessageWakesForAPostFromAnotherThread) {
    HWND hwnd = MakeWindow();
    SetTimer(hwnd, 9, 5000, nullptr); // a backstop, never expected
    std::thread poster([hwnd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageA(hwnd, WM_USER + 78, 0, 0);
    });
    ASSERT_TRUE(WaitMessage());
    poster.join();
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 78);
}

} // namespace
} // namespace tx_test
