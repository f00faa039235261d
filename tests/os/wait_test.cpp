// The wait: it sleeps when nothing is ready and wakes for a socket, a timer or a message; it
// runs timers in order and returns the ready clients of the highest priority.
#include <atomic>
#include <ctime>

#include "tests/os/os_harness.h"
#include "windows/host/message_loop.h"

namespace {

using harness::Bytes;
using harness::MakeRequest;
using harness::TestClient;

using Clock = std::chrono::steady_clock;

class WaitTest : public harness::Server {};

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The processor time the whole process uses in the `window` milliseconds that begin `after`
// milliseconds from now (the caller's thread sleeps through both), in seconds.
double CpuSecondsDuring(int after, int window) {
    std::this_thread::sleep_for(std::chrono::milliseconds(after));
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(window));
    return CpuSeconds() - before;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::atomic<int> windowMessages{0};

// A window whose procedure queues "device input", as the mouse and keyboard procedures do.
LRESULT CALLBACK InputWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 7) {
        EXPECT_TRUE(IsPumpingMessages());
        ++windowMessages;
        ++harness::inputSecond;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakeInputWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = InputWindowProc;
    windowClass.lpszClassName = "WaitTestInput";
    (void)RegisterClassA(&windowClass);
    return CreateWindowExA(0, "WaitTestInput", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
}

// The idle wait first polls for a while (the idle-poll count and a second without input),
// then sleeps in the message wait. Measured after the polling phase, the process uses
// (almost) no CPU until a posted message wakes it.
TEST_F(WaitTest, SleepsWhenIdleAndWakesForAPostedMessage) {
    HWND window = MakeInputWindow();
    ASSERT_NE(window, nullptr);
    windowMessages = 0;
    std::atomic<double> idleCpu{-1};
    std::thread sampler([&] {
        idleCpu = CpuSecondsDuring(1500, 2000);
        PostMessageA(window, WM_USER + 7, 0, 0);
    });
    harness::inputFirst = harness::inputSecond;
    auto start = Clock::now();
    int ready[MaximumConnections];
    int count = WaitForSomething(ready);
    long long elapsed = MillisecondsSince(start);
    sampler.join();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(windowMessages, 1);
    EXPECT_GE(elapsed, 3400);
    EXPECT_LT(idleCpu, 0.15) << "CPU seconds used during 2 s of idle wait";
    DestroyWindow(window);
}

TEST_F(WaitTest, WakesFromTheIdleSleepForASocket) {
    TestClient client(display_);
    int index = Connect(client);
    ASSERT_NE(index, 0);
    DisarmWatchdog();
    std::atomic<double> idleCpu{-1};
    std::thread writer([&] {
        idleCpu = CpuSecondsDuring(1300, 700);
        client.Send(MakeRequest(150, 0, 4, false, 0));
    });
    auto start = Clock::now();
    int ready[MaximumConnections];
    int count = WaitForSomething(ready);
    long long elapsed = MillisecondsSince(start);
    writer.join();
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ready[0], index);
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(idleCpu, 0.1);
}

TEST_F(WaitTest, WakesFromTheIdleSleepForATimer) {
    DisarmWatchdog();
    std::atomic<double> idleCpu{-1};
    std::thread sampler([&] {
        idleCpu = CpuSecondsDuring(1200, 500);
    });
    Timer *timer = ScheduleTimer(nullptr, 0, 1800, harness::WakeWait, nullptr);
    harness::inputFirst = harness::inputSecond;
    auto start = Clock::now();
    int ready[MaximumConnections];
    EXPECT_EQ(WaitForSomething(ready), 0);
    long long elapsed = MillisecondsSince(start);
    sampler.join();
    EXPECT_GE(elapsed, 1790);
    EXPECT_LT(elapsed, 3000);
    EXPECT_LT(idleCpu, 0.1);
    FreeTimer(timer);
}

std::vector<int> timerRuns;
int rearmCount = 0;

std::uint32_t Rearm(Timer *timer, std::uint32_t now, void *argument) {
    if (++rearmCount < 3) {
        return 50;
    }
    ++harness::inputSecond;
    return 0;
}

std::uint32_t Note(Timer *timer, std::uint32_t now, void *argument) {
    timerRuns.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(argument)));
    return 0;
}

TEST_F(WaitTest, TimersRunInOrderAndReArmFromTheWait) {
    timerRuns.clear();
    rearmCount = 0;
    std::uint32_t now = GetTickCount();
    Timer *a = ScheduleTimer(nullptr, TimerAbsolute, now + 100, Note, reinterpret_cast<void *>(1));
    Timer *b = ScheduleTimer(nullptr, TimerAbsolute, now + 100, Note, reinterpret_cast<void *>(2));
    Timer *c = ScheduleTimer(nullptr, 0, 60, Note, reinterpret_cast<void *>(3));
    Timer *again = ScheduleTimer(nullptr, 0, 120, Rearm, nullptr);
    harness::inputFirst = harness::inputSecond;
    auto start = Clock::now();
    int ready[MaximumConnections];
    EXPECT_EQ(WaitForSomething(ready), 0);
    long long elapsed = MillisecondsSince(start);
    EXPECT_EQ(rearmCount, 3);
    EXPECT_GE(elapsed, 215);
    // The earliest first; equal expiries newest first.
    EXPECT_EQ(timerRuns, (std::vector<int>{3, 2, 1}));
    // A timer whose callback returned 0 is left unqueued, not freed.
    EXPECT_FALSE(TimerIsPending(again));
    for (Timer *t : {a, b, c, again}) {
        FreeTimer(t);
    }
}

TEST_F(WaitTest, OnlyTheReadyClientsOfTheHighestPriorityAreReturnedInSocketOrder) {
    TestClient low(display_);
    TestClient high1(display_);
    TestClient high2(display_);
    int lowIndex = Connect(low);
    int high1Index = Connect(high1);
    int high2Index = Connect(high2);
    ASSERT_TRUE(lowIndex && high1Index && high2Index);
    clients[high1Index]->priority = 1;
    clients[high2Index]->priority = 1;
    for (TestClient *client : {&high2, &low, &high1}) {
        client->Send(MakeRequest(160, 0, 4, false, 0));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DisarmWatchdog();
    int ready[MaximumConnections];
    ASSERT_EQ(WaitForSomething(ready), 2);
    EXPECT_EQ(ready[0], high1Index);
    EXPECT_EQ(ready[1], high2Index);
}

TEST_F(WaitTest, ATerminationSignalEndsAnIdleWait) {
    DisarmWatchdog();
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::raise(SIGTERM);
    });
    auto start = Clock::now();
    int ready[MaximumConnections];
    EXPECT_EQ(WaitForSomething(ready), 0);
    long long elapsed = MillisecondsSince(start);
    signaller.join();
    EXPECT_NE(DispatchException & DispatchTerminate, 0);
    EXPECT_NE(TimeToYield, 0);
    EXPECT_LT(elapsed, 3000);
}

} // namespace
