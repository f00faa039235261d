#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/platform/winsock/socket_fixture.h"

namespace tx_test {
namespace {

using SelectTest = WinsockTest;

std::vector<SOCKET> Members(const fd_set &set) {
    return std::vector<SOCKET>(set.fd_array, set.fd_array + set.fd_count);
}

TEST_F(SelectTest, SetsBehaveAsWinsockSets) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(5, &set);
    FD_SET(9, &set);
    FD_SET(5, &set);
    FD_SET(7, &set);
    EXPECT_EQ(Members(set), (std::vector<SOCKET>{5, 9, 7}));
    FD_CLR(9, &set);
    EXPECT_EQ(Members(set), (std::vector<SOCKET>{5, 7}));
    EXPECT_TRUE(FD_ISSET(7, &set));
    EXPECT_FALSE(FD_ISSET(9, &set));
    for (SOCKET s = 100; s < 200; ++s) {
        FD_SET(s, &set);
    }
    EXPECT_EQ(set.fd_count, FD_SETSIZE);
}

TEST_F(SelectTest, SixtyFourSocketsKeepTheirOrder) {
    std::vector<SocketPair> pairs;
    fd_set readable;
    FD_ZERO(&readable);
    for (int i = 0; i < 32; ++i) {
        pairs.push_back(MakePair());
    }
    // Servers and clients interleaved: 64 members.
    for (const SocketPair &pair : pairs) {
        FD_SET(pair.server, &readable);
        FD_SET(pair.client, &readable);
    }
    ASSERT_EQ(readable.fd_count, 64u);
    fd_set all = readable;

    timeval none{0, 0};
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &none), 0);
    EXPECT_EQ(readable.fd_count, 0u);

    // Data for the server of pair 20, the client of pair 3 and the client of pair 31.
    send(pairs[20].client, "a", 1, 0);
    send(pairs[3].server, "b", 1, 0);
    send(pairs[31].server, "c", 1, 0);
    readable = all;
    timeval second{1, 0};
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &second), 3);
    EXPECT_EQ(Members(readable),
              (std::vector<SOCKET>{pairs[3].client, pairs[20].server, pairs[31].client}));

    fd_set writable = all;
    EXPECT_EQ(select(0, nullptr, &writable, nullptr, &none), 64);

    fd_set tooMany = all;
    tooMany.fd_count = 65;
    EXPECT_EQ(select(0, &tooMany, nullptr, nullptr, &none), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(SelectTest, BadSetsAreRefused) {
    fd_set empty;
    FD_ZERO(&empty);
    timeval none{0, 0};
    EXPECT_EQ(select(0, &empty, nullptr, nullptr, &none), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    SocketPair pair = MakePair();
    Close(pair.client);
    fd_set stale = SetOf(pair.server);
    FD_SET(pair.client, &stale);
    EXPECT_EQ(select(0, &stale, nullptr, nullptr, &none), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    timeval negative{-1, 0};
    stale = SetOf(pair.server);
    EXPECT_EQ(select(0, &stale, nullptr, nullptr, &negative), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(SelectTest, ClosedPeersAreReadableAndFailedConnectsExceptional) {
    SocketPair pair = MakePair();
    Close(pair.client);
    fd_set readable = SetOf(pair.server);
    timeval second{1, 0};
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &second), 1);

    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    sockaddr_in closed = Loopback(ClosedPort());
    int result = connect(s, reinterpret_cast<sockaddr *>(&closed), sizeof(closed));
    if (result == SOCKET_ERROR && WSAGetLastError() == WSAECONNREFUSED) {
        GTEST_SKIP() << "the refusal came at once";
    }
    ASSERT_EQ(result, SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    EXPECT_EQ(select(0, nullptr, &writable, &failed, &second), 1);
    EXPECT_EQ(writable.fd_count, 0u);
    EXPECT_EQ(Members(failed), std::vector<SOCKET>{s});
    int error = 0;
    int length = sizeof(error);
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
    EXPECT_EQ(error, WSAECONNREFUSED);
}

TEST_F(SelectTest, DescriptorsAbove1023Work) {
    constexpr int kHigh = 1500;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur <= kHigh) {
        rlimit raised = limit;
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        if (raised.rlim_cur <= kHigh || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            GTEST_SKIP() << "cannot open descriptors above " << kHigh;
        }
    }
    SocketPair pair = MakePair();
    int high = fcntl(static_cast<int>(pair.server), F_DUPFD_CLOEXEC, kHigh);
    ASSERT_GE(high, kHigh);
    SOCKET server = Track(static_cast<SOCKET>(high));

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(server, &readable);
    FD_SET(pair.client, &readable);
    ASSERT_EQ(send(pair.client, "xyz", 3, 0), 3);
    timeval second{1, 0};
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &second), 1);
    EXPECT_TRUE(FD_ISSET(server, &readable));
    char buffer[4] = {};
    EXPECT_EQ(recv(server, buffer, sizeof(buffer), 0), 3);
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace
} // namespace tx_test
