// The message loop merged with the socket wait, called directly as the wait calls it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>

#include <gtest/gtest.h>

#include <windows.h>
#include <winsock.h>

#include "core/input/input_check.h"
#include "core/protocol/dispatch.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/wait.h"
#include "platform/testing/kernel.h"
#include "platform/user/move_size.h"
#include "windows/gdi/dc_cache.h"
#include "windows/host/message_loop.h"
#include "windows/host/winmain.h"

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t inputHead = 0;
std::uint32_t inputTail = 0;
std::atomic<int> dispatched{0};

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) {
        EXPECT_TRUE(IsPumpingMessages());
        ++dispatched;
        if (wParam != 0) {
            ++inputTail; // the procedure queued device input
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class MessageLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data;
        WSAStartup(0x0101, &data);
        inputHead = 0;
        inputTail = 0;
        SetInputCheck(&inputHead, &inputTail);
        dispatched = 0;
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = TestWindowProc;
        windowClass.lpszClassName = "MessageLoopTest";
        (void)RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, "MessageLoopTest", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window_);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        // Winsock's start count is the process's: later tests count from zero.
        WSACleanup();
    }
    HWND window_ = nullptr;
};

// A connected pair of loopback sockets: (server side, client side).
std::pair<SOCKET, SOCKET> SocketPair() {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    listen(listener, 1);
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
    SOCKET server = accept(listener, nullptr, nullptr);
    closesocket(listener);
    return {server, client};
}

TEST_F(MessageLoopTest, AZeroTimeOutReturnsAfterOnePoll) {
    auto [server, client] = SocketPair();
    fd_set reads{};
    FD_SET(server, &reads);
    timeval zero{0, 0};
    // Nothing is ready and no message comes: a zero time-out that waited would never return
    // (no clock check, which a loaded machine breaks).
    EXPECT_EQ(SelectWithMessageLoop(0, &reads, nullptr, nullptr, &zero), 0);
    EXPECT_EQ(reads.fd_count, 0u);
    closesocket(server);
    closesocket(client);
}

TEST_F(MessageLoopTest, AReadySocketIsReturnedAndTheSetsReducedToIt) {
    auto [server, client] = SocketPair();
    auto [idle, idlePeer] = SocketPair();
    send(client, "x", 1, 0);
    fd_set reads{};
    FD_SET(idle, &reads);
    FD_SET(server, &reads);
    EXPECT_EQ(SelectWithMessageLoop(0, &reads, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(reads.fd_count, 1u);
    EXPECT_EQ(reads.fd_array[0], server);
    for (SOCKET s : {server, client, idle, idlePeer}) {
        closesocket(s);
    }
}

TEST_F(MessageLoopTest, DeviceInputIsReportedThroughThePseudoSocket) {
    struct Case {
        const char *what;
        bool pendingBefore;
        bool queuedByWindow;
        int result;
    };
    const Case cases[] = {
        {"input already queued",               true,  false, 1},
        {"input queued by a window procedure", false, true,  1},
        {"a message without input",            false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inputHead = inputTail;
        if (c.pendingBefore) {
            ++inputTail;
        }
        PostMessageA(window_, WM_USER + 1, c.queuedByWindow ? 1 : 0, 0);
        fd_set reads{};
        FD_SET(InputPendingDescriptor, &reads);
        int result = SelectWithMessageLoop(0, &reads, nullptr, nullptr, nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reads.fd_count, static_cast<u_int>(c.result));
        if (c.result == 1) {
            EXPECT_EQ(reads.fd_array[0], InputPendingDescriptor);
        }
    }
    EXPECT_EQ(dispatched, 3);
    EXPECT_FALSE(IsPumpingMessages());
}

// A write-blocked client's socket is in the write set: the wait sleeps until it can take more
// (or the time-out), rather than returning at once and making the caller's loop a poll.
TEST_F(MessageLoopTest, AWriteBlockedSocketIsWaitedForNotPolled) {
    auto [server, client] = SocketPair();
    u_long on = 1;
    ioctlsocket(server, FIONBIO, &on);
    static const char block[65536] = {};
    long queued = 0;
    for (;;) {
        int n = send(server, block, sizeof block, 0);
        if (n <= 0) {
            break;
        }
        queued += n;
    }
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    AnyWriteBlocked = true;

    fd_set reads{};
    fd_set writes{};
    FD_SET(server, &writes);
    timeval timeout{0, 150000};
    auto start = Clock::now();
    EXPECT_EQ(SelectWithMessageLoop(0, &reads, &writes, nullptr, &timeout), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));

    // The peer reads everything: the socket is writable and ends a wait without a time-out.
    char sink[65536];
    for (long read = 0; read < queued;) {
        int n = recv(client, sink, sizeof sink, 0);
        ASSERT_GT(n, 0);
        read += n;
    }
    FD_ZERO(&reads);
    FD_ZERO(&writes);
    FD_SET(server, &writes);
    EXPECT_EQ(SelectWithMessageLoop(0, &reads, &writes, nullptr, nullptr), 1);
    ASSERT_EQ(writes.fd_count, 1u);
    EXPECT_EQ(writes.fd_array[0], server);
    AnyWriteBlocked = false;
    closesocket(server);
    closesocket(client);
}

TEST_F(MessageLoopTest, ATimeOutEndsTheWaitThroughTheServerTimer) {
    fd_set reads{};
    timeval timeout{0, 150000};
    auto start = Clock::now();
    EXPECT_EQ(SelectWithMessageLoop(0, &reads, nullptr, nullptr, &timeout), 0);
    auto elapsed = Clock::now() - start;
    // Not before the time-out; a timer that never fired would leave the wait for ever.
    EXPECT_GE(elapsed, std::chrono::milliseconds(140));
}

// Idle passes pump the queue every tenth time even when no message was seen waiting, except on
// Windows NT 4, whose countdown stays where it is. A pump shows as the cached window DC handed
// back. The clock is frozen so that no pass depends on time.
TEST_F(MessageLoopTest, IdlePassesPumpEveryTenthTimeExceptOnNT4) {
    struct Case {
        const char *name;
        bool nt4;
        int passes;
        int pumpsAtLeast;
        int pumpsAtMost;
    };
    const Case cases[] = {
        {"Windows NT 5", false, 33, 3, 3},
        {"Windows NT 4", true,  33, 0, 0},
    };
    platform::testing::FreezeTickCount(5000);
    InitDCCaches();
    NewOutputPending = true; // each call makes one pass and returns
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a full countdown: a message waiting is always pumped.
        PostMessageA(window_, WM_NULL, 0, 0);
        fd_set reads{};
        ASSERT_EQ(SelectWithMessageLoop(0, &reads, nullptr, nullptr, nullptr), 0);
        WindowsNT4Platform = c.nt4;
        int pumps = 0;
        for (int pass = 0; pass < c.passes; ++pass) {
            ReleaseCachedDC(window_, GetCachedDC(window_));
            ASSERT_EQ(WindowDCSlotAt(0).window, window_);
            fd_set none{};
            EXPECT_EQ(SelectWithMessageLoop(0, &none, nullptr, nullptr, nullptr), 0);
            if (WindowDCSlotAt(0).state == 0) {
                ++pumps;
            }
        }
        EXPECT_GE(pumps, c.pumpsAtLeast);
        EXPECT_LE(pumps, c.pumpsAtMost);
        WindowsNT4Platform = false;
    }
    NewOutputPending = false;
    CloseDCCaches();
    platform::testing::ThawTickCount();
}

// A termination (the signal handler's request) made while a menu or a keyboard move or size
// is open inside the wait ends it as its cancel, and then the wait: the end waits for no key.
// A loop that stays open is ended by the timer after some seconds (a loaded machine may tick
// more than once before the loop ends), so that the test goes on and fails.
TEST_F(MessageLoopTest, ATerminationEndsAMenuOrMoveOpenInTheWaitAndThenTheWait) {
    struct Case {
        const char *name;
        WPARAM command;
    } cases[] = {
        {"system menu",   SC_KEYMENU},
        {"keyboard move", SC_MOVE   },
        {"keyboard size", SC_SIZE   },
    };
    static int ticks = 0;
    static bool leftOpen = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = CreateWindowExA(0, "MessageLoopTest", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                    10, 10, 200, 150, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        SetActiveWindow(hwnd);
        RECT before{};
        GetWindowRect(hwnd, &before);
        ticks = 0;
        leftOpen = false;
        SetTimer(hwnd, 7, 20, [](HWND, UINT, UINT_PTR, DWORD) {
            if (++ticks == 1) {
                RequestServerTermination(SIGTERM);
            } else if (ticks == 250) {
                leftOpen = true;
                ReleaseCapture(); // ends a menu or a move left open
            }
        });
        PostMessageA(hwnd, WM_SYSCOMMAND, c.command, c.command == SC_KEYMENU ? ' ' : 0);
        fd_set reads{};
        (void)SelectWithMessageLoop(0, &reads, nullptr, nullptr, nullptr);
        KillTimer(hwnd, 7);
        EXPECT_FALSE(leftOpen) << "the loop stayed open";
        EXPECT_EQ(platform::OpenSystemMenuWindow(), nullptr);
        EXPECT_EQ(GetCapture(), nullptr);
        RECT after{};
        GetWindowRect(hwnd, &after);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.right, before.right);
        // The wait took the WM_QUIT that the loop put back.
        MSG quit{};
        EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_NE(DispatchException & DispatchTerminate, 0);
        DispatchException = 0;
        TimeToYield = 0;
        DestroyWindow(hwnd);
    }
}

} // namespace
