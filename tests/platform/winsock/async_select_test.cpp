#include <chrono>
#include <ctime>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "tests/platform/winsock/socket_fixture.h"

namespace tx_test {
namespace {

constexpr UINT kSocketMessage = WM_USER + 53; // 1077
constexpr UINT_PTR kBackstopTimer = 99;

struct Notice {
    SOCKET s;
    WORD event;
    WORD error;
    bool operator==(const Notice &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Notice &notice) {
    return out << "{socket " << notice.s << ", event " << notice.event << ", error " << notice.error
               << "}";
}

class AsyncSelectTest : public WinsockTest {
  protected:
    void SetUp() override {
        WinsockTest::SetUp();
        window = MakeWindow();
        ASSERT_NE(window, nullptr);
    }

    // The socket notifications waiting now, removed from the queue.
    std::vector<Notice> TakeNotices() {
        std::vector<Notice> notices;
        MSG msg{};
        while (PeekMessageA(&msg, window, kSocketMessage, kSocketMessage, PM_REMOVE)) {
            notices.push_back(Notice{static_cast<SOCKET>(msg.wParam), WSAGETSELECTEVENT(msg.lParam),
                                     WSAGETSELECTERROR(msg.lParam)});
        }
        return notices;
    }

    // Blocks in WaitMessage until something arrives (at most backstopMs), then takes the
    // notices.
    std::vector<Notice> WaitForNotices(UINT backstopMs = 5000) {
        SetTimer(window, kBackstopTimer, backstopMs, nullptr);
        EXPECT_TRUE(WaitMessage());
        KillTimer(window, kBackstopTimer);
        return TakeNotices();
    }

    int Register(SOCKET s, LONG events) {
        return WSAAsyncSelect(s, window, kSocketMessage, events);
    }

    // A thread that acts on raw descriptors after the main thread has started to wait.
    template <typename Action> void Later(Action action) {
        helper = std::thread([action] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            action();
        });
    }
    void JoinHelper() {
        if (helper.joinable()) {
            helper.join();
        }
    }
    void TearDown() override {
        JoinHelper();
        WinsockTest::TearDown();
    }

    HWND window = nullptr;
    std::thread helper;
};

TEST_F(AsyncSelectTest, ConditionsThatHoldAtRegistrationArePostedAtOnce) {
    SOCKET listener = MakeListener();
    SOCKET client = Track(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = Loopback(PortOf(listener));
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(Register(listener, FD_ACCEPT), 0);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{
                                 {listener, FD_ACCEPT, 0}
    }));

    ASSERT_EQ(send(client, "x", 1, 0), 1);
    SOCKET server = Track(accept(listener, nullptr, nullptr));
    ASSERT_NE(server, INVALID_SOCKET);
    usleep(10000);
    ASSERT_EQ(Register(server, FD_READ | FD_WRITE | FD_CLOSE), 0);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{
                                 {server, FD_READ,  0},
                                 {server, FD_WRITE, 0}
    }));
    // Registration made the socket non-blocking, and it stays so while registered.
    char buffer[4];
    ASSERT_EQ(recv(server, buffer, sizeof(buffer), 0), 1);
    EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    u_long off = 0;
    EXPECT_EQ(ioctlsocket(server, FIONBIO, &off), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WSAAsyncSelect(server, reinterpret_cast<HWND>(0x7FFF0011), kSocketMessage, FD_READ),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(AsyncSelectTest, ArrivingDataWakesTheWaitAndRecvReenablesReading) {
    SocketPair pair = MakePair();
    ASSERT_EQ(Register(pair.server, FD_READ | FD_CLOSE), 0);
    EXPECT_TRUE(TakeNotices().empty());
    int peer = static_cast<int>(pair.client);
    Later([peer] { EXPECT_EQ(write(peer, "ab", 2), 2); });
    EXPECT_EQ(WaitForNotices(), (std::vector<Notice>{
                                    {pair.server, FD_READ, 0}
    }));
    JoinHelper();

    // More data brings no second notice until recv is called; data left after it does.
    ASSERT_EQ(send(pair.client, "cd", 2, 0), 2);
    usleep(10000);
    EXPECT_TRUE(TakeNotices().empty());
    char buffer[8];
    ASSERT_EQ(recv(pair.server, buffer, 1, 0), 1);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{
                                 {pair.server, FD_READ, 0}
    }));
    ASSERT_EQ(recv(pair.server, buffer, sizeof(buffer), 0), 3);
    EXPECT_TRUE(TakeNotices().empty());
}

TEST_F(AsyncSelectTest, APeerClosingWakesTheWaitAfterItsData) {
    SocketPair pair = MakePair();
    ASSERT_EQ(Register(pair.server, FD_READ | FD_CLOSE), 0);
    int peer = static_cast<int>(pair.client);
    Untrack(pair.client);
    Later([peer] {
        EXPECT_EQ(write(peer, "z", 1), 1);
        close(peer);
    });
    std::vector<Notice> notices = WaitForNotices();
    JoinHelper();
    usleep(10000);
    for (Notice notice : TakeNotices()) {
        notices.push_back(notice);
    }
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {pair.server, FD_READ,  0},
                           {pair.server, FD_CLOSE, 0}
    }));
    char buffer[4];
    EXPECT_EQ(recv(pair.server, buffer, sizeof(buffer), 0), 1);
    EXPECT_EQ(recv(pair.server, buffer, sizeof(buffer), 0), 0);
    EXPECT_TRUE(TakeNotices().empty());
}

TEST_F(AsyncSelectTest, APendingConnectionWakesTheWaitAndAcceptInherits) {
    SOCKET listener = MakeListener();
    ASSERT_EQ(Register(listener, FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE), 0);
    EXPECT_TRUE(TakeNotices().empty());
    sockaddr_in address = Loopback(PortOf(listener));
    int connected = -1;
    // The peer uses the host's calls directly; this file cannot include their headers.
    Later([&connected, address] {
        connected = static_cast<int>(syscall(SYS_socket, AF_INET, SOCK_STREAM, 0));
        EXPECT_EQ(syscall(SYS_connect, connected, &address, sizeof(address)), 0);
    });
    EXPECT_EQ(WaitForNotices(), (std::vector<Notice>{
                                    {listener, FD_ACCEPT, 0}
    }));
    JoinHelper();

    SOCKET server = Track(accept(listener, nullptr, nullptr));
    ASSERT_NE(server, INVALID_SOCKET);
    // The accepted socket has the listener's registration: it is writable at once.
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{
                                 {server, FD_WRITE, 0}
    }));
    close(connected);
}

TEST_F(AsyncSelectTest, ConnectReportsItsOutcome) {
    SOCKET listener = MakeListener();
    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(Register(s, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE), 0);
    EXPECT_TRUE(TakeNotices().empty());
    sockaddr_in address = Loopback(PortOf(listener));
    int result = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    if (result == SOCKET_ERROR) {
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    std::vector<Notice> notices = TakeNotices();
    if (notices.empty()) {
        notices = WaitForNotices();
    }
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {s, FD_CONNECT, 0},
                           {s, FD_WRITE,   0}
    }));

    SOCKET refused = Track(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(Register(refused, FD_CONNECT | FD_WRITE), 0);
    sockaddr_in closed = Loopback(ClosedPort());
    connect(refused, reinterpret_cast<sockaddr *>(&closed), sizeof(closed));
    notices = TakeNotices();
    if (notices.empty()) {
        notices = WaitForNotices();
    }
    EXPECT_EQ(notices, (std::vector<Notice>{
                           {refused, FD_CONNECT, WSAECONNREFUSED}
    }));
}

TEST_F(AsyncSelectTest, CancelledRegistrationsPostNothing) {
    SocketPair pair = MakePair();
    ASSERT_EQ(Register(pair.server, FD_READ), 0);
    ASSERT_EQ(Register(pair.server, 0), 0);
    ASSERT_EQ(send(pair.client, "q", 1, 0), 1);
    SetTimer(window, kBackstopTimer, 100, nullptr);
    ASSERT_TRUE(WaitMessage());
    EXPECT_TRUE(TakeNotices().empty());
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER); // only the timer ended the wait
    u_long off = 0;
    EXPECT_EQ(ioctlsocket(pair.server, FIONBIO, &off), 0);
}

double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

TEST_F(AsyncSelectTest, WaitingOverRegisteredSocketsDoesNotSpin) {
    // An idle listener, a writable connection (FD_WRITE already posted) and a connection whose
    // peer is gone (FD_CLOSE already posted): none may keep the wait awake.
    SOCKET listener = MakeListener();
    SocketPair writable = MakePair();
    SocketPair orphan = MakePair();
    Untrack(orphan.client);
    closesocket(orphan.client);
    usleep(10000);
    ASSERT_EQ(Register(listener, FD_ACCEPT), 0);
    ASSERT_EQ(Register(writable.server, FD_READ | FD_WRITE | FD_CLOSE), 0);
    ASSERT_EQ(Register(orphan.server, FD_READ | FD_WRITE | FD_CLOSE), 0);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{
                                 {writable.server, FD_WRITE, 0},
                                 {orphan.server,   FD_WRITE, 0},
                                 {orphan.server,   FD_CLOSE, 0}
    }));

    SetTimer(window, 1, 1000, nullptr);
    double cpuBefore = ProcessCpuMs();
    ASSERT_TRUE(WaitMessage());
    double cpuMs = ProcessCpuMs() - cpuBefore;
    EXPECT_LT(cpuMs, 100.0) << "the wait used the processor while nothing new was ready";
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
}

} // namespace
} // namespace tx_test
