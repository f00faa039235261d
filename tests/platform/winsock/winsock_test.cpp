#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "tests/platform/winsock/socket_fixture.h"

namespace tx_test {
namespace {

TEST(WinsockStartupTest, AnswersWithVersionOneOneAndCountsCleanups) {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0101);
    EXPECT_GT(std::strlen(data.szDescription), 0u);
    EXPECT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACancelBlockingCall(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockTest, DataGoesBothWaysAndAddressesMatch) {
    SocketPair pair = MakePair();
    ASSERT_EQ(send(pair.client, "hello", 5, 0), 5);
    ASSERT_EQ(send(pair.server, "ok", 2, 0), 2);
    u_long waiting = 0;
    // Loopback delivery is immediate, but allow the peer a moment.
    for (int i = 0; i < 100 && waiting < 5; ++i) {
        ASSERT_EQ(ioctlsocket(pair.server, FIONREAD, &waiting), 0);
        usleep(1000);
    }
    EXPECT_EQ(waiting, 5u);
    char buffer[16] = {};
    ASSERT_EQ(recv(pair.server, buffer, sizeof(buffer), 0), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    ASSERT_EQ(recv(pair.client, buffer, sizeof(buffer), 0), 2);

    sockaddr_in peer{};
    int length = sizeof(peer);
    ASSERT_EQ(getpeername(pair.server, reinterpret_cast<sockaddr *>(&peer), &length), 0);
    EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(ntohs(peer.sin_port), PortOf(pair.client));
    EXPECT_STREQ(inet_ntoa(peer.sin_addr), "127.0.0.1");
    length = 4;
    EXPECT_EQ(getpeername(pair.server, reinterpret_cast<sockaddr *>(&peer), &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(WinsockTest, FailuresCarryWinsockErrorNumbers) {
    char buffer[8] = {};

    SocketPair pair = MakePair();
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(pair.server, FIONBIO, &on), 0);
    EXPECT_EQ(recv(pair.server, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    // A reset peer.
    linger abortive{1, 0};
    ASSERT_EQ(setsockopt(pair.client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&abortive),
                         sizeof(abortive)),
              0);
    Untrack(pair.client);
    ASSERT_EQ(closesocket(pair.client), 0);
    int result = 0;
    for (int i = 0; i < 100; ++i) {
        result = recv(pair.server, buffer, sizeof(buffer), 0);
        if (result != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) {
            break;
        }
        usleep(1000);
    }
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);

    // A closed socket.
    Untrack(pair.server);
    ASSERT_EQ(closesocket(pair.server), 0);
    EXPECT_EQ(recv(pair.server, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(pair.server), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    // Nothing listens.
    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in closed = Loopback(ClosedPort());
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&closed), sizeof(closed)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    struct Case {
        const char *name;
        std::function<int()> call;
        int error;
    };
    int optionLength = sizeof(int);
    int shortLength = 2;
    const Case cases[] = {
        {"null buffer",        [&] { return recv(s, nullptr, 5, 0); },                            WSAEFAULT    },
        {"negative length",    [&] { return send(s, buffer, -1, 0); },                            WSAEFAULT    },
        {"unknown flags",      [&] { return recv(s, buffer, 1, 0x100); },                         WSAEOPNOTSUPP},
        {"unknown family",
         [] { return socket(99, SOCK_STREAM, 0) == INVALID_SOCKET ? SOCKET_ERROR : 0; },
         WSAEAFNOSUPPORT                                                                                       },
        {"unknown option",     [&] { return setsockopt(s, SOL_SOCKET, 0x4242, buffer, 4); },
         WSAENOPROTOOPT                                                                                        },
        {"unknown level",      [&] { return getsockopt(s, 77, SO_TYPE, buffer, &optionLength); },
         WSAEINVAL                                                                                             },
        {"short option room",
         [&] { return getsockopt(s, SOL_SOCKET, SO_TYPE, buffer, &shortLength); },                WSAEFAULT    },
        {"bad direction",      [&] { return shutdown(s, 7); },                                    WSAEINVAL    },
        {"not a socket value", [&] { return recv(static_cast<SOCKET>(-2), buffer, 1, 0); },
         WSAENOTSOCK                                                                                           },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
}

TEST_F(WinsockTest, ClosesocketLeavesOtherDescriptorsAlone) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(closesocket(static_cast<SOCKET>(pipeEnds[1])), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(write(pipeEnds[1], "x", 1), 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST_F(WinsockTest, WritingToAVanishedPeerFailsButNeverKillsTheProcess) {
    SocketPair pair = MakePair();
    linger abortive{1, 0};
    setsockopt(pair.client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&abortive),
               sizeof(abortive));
    Close(pair.client);
    int result = 0;
    char block[1024] = {};
    for (int i = 0; i < 200 && result != SOCKET_ERROR; ++i) {
        result = send(pair.server, block, sizeof(block), 0);
        usleep(1000);
    }
    ASSERT_EQ(result, SOCKET_ERROR);
    int error = WSAGetLastError();
    EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED) << error;
    // A plain write past Winsock, as the transport library does, raises no SIGPIPE either.
    EXPECT_EQ(write(static_cast<int>(pair.server), block, sizeof(block)), -1);
}

TEST_F(WinsockTest, OptionsTakeWinsockNumbersAndFormats) {
    SOCKET s = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    BOOL on = TRUE;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char *>(&on), sizeof(on)),
              0);
    ASSERT_EQ(setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char *>(&on), sizeof(on)),
              0);
    linger lingering{1, 7};
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&lingering),
                         sizeof(lingering)),
              0);
    DWORD timeout = 1500;
    ASSERT_EQ(
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char *>(&timeout), sizeof(timeout)),
        0);

    struct Case {
        int level;
        int name;
        int expected;
    };
    const Case cases[] = {
        {SOL_SOCKET,  SO_REUSEADDR,  1          },
        {IPPROTO_TCP, TCP_NODELAY,   1          },
        {SOL_SOCKET,  SO_TYPE,       SOCK_STREAM},
        {SOL_SOCKET,  SO_ERROR,      0          },
        {SOL_SOCKET,  SO_ACCEPTCONN, 0          },
        {SOL_SOCKET,  SO_RCVTIMEO,   1500       },
        {SOL_SOCKET,  static_cast<int>(SO_DONTLINGER), 0          },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int value = -1;
        int length = sizeof(value);
        ASSERT_EQ(getsockopt(s, c.level, c.name, reinterpret_cast<char *>(&value), &length), 0);
        EXPECT_EQ(length, static_cast<int>(sizeof(int)));
        EXPECT_EQ(value != 0, c.expected != 0);
        if (c.name == SO_TYPE || c.name == SO_RCVTIMEO) {
            EXPECT_EQ(value, c.expected);
        }
    }
    linger read{};
    int length = sizeof(read);
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char *>(&read), &length), 0);
    EXPECT_EQ(read.l_onoff, 1);
    EXPECT_EQ(read.l_linger, 7);
}

TEST_F(WinsockTest, NamesAndAddresses) {
    char host[64] = {};
    ASSERT_EQ(gethostname(host, sizeof(host)), 0);
    EXPECT_GT(std::strlen(host), 0u);
    EXPECT_EQ(gethostname(host, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    const char *names[] = {"localhost", "127.0.0.1"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        hostent *entry = gethostbyname(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->h_addrtype, AF_INET);
        EXPECT_EQ(entry->h_length, 4);
        ASSERT_NE(entry->h_addr_list[0], nullptr);
        in_addr first{};
        std::memcpy(&first, entry->h_addr, sizeof(first));
        EXPECT_STREQ(inet_ntoa(first), "127.0.0.1");
    }
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    int error = WSAGetLastError();
    EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSANO_DATA || error == WSATRY_AGAIN)
        << error;
    u_long loopback = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(gethostbyaddr(reinterpret_cast<char *>(&loopback), 3, AF_INET), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    struct Case {
        const char *text;
        u_long expected; // host order
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001 },
        {"10.1",      0x0A000001 },
        {"0x7f.1",    0x7F000001 },
        {"192.168.1", 0xC0A80001 },
        {"256.1.1.1", INADDR_NONE},
        {"",          INADDR_NONE},
        {"1.2.3.4.5", INADDR_NONE},
        {"host",      INADDR_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        u_long address = inet_addr(c.text);
        EXPECT_EQ(address == INADDR_NONE ? INADDR_NONE : ntohl(address), c.expected);
    }
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohl(htonl(0x01020304)), 0x01020304u);
    EXPECT_EQ(htonl(0x01020304), 0x04030201u);
}

TEST_F(WinsockTest, TheMachineNameAndAddressFromTheSettings) {
    setenv("TESSELLAN_HOST_NAME", "testbox", 1);
    setenv("TESSELLAN_HOST_ADDRESS", "127.0.1.1", 1);
    char host[64] = {};
    ASSERT_EQ(gethostname(host, static_cast<int>(sizeof(host))), 0); // Winsock's, not unistd's
    EXPECT_STREQ(host, "testbox");
    hostent *entry = gethostbyname("testbox");
    ASSERT_NE(entry, nullptr);
    in_addr first{};
    std::memcpy(&first, entry->h_addr, sizeof(first));
    EXPECT_STREQ(inet_ntoa(first), "127.0.1.1");
    EXPECT_EQ(entry->h_addr_list[1], nullptr);
    entry = gethostbyname("localhost"); // other names resolve as ever
    ASSERT_NE(entry, nullptr);
    std::memcpy(&first, entry->h_addr, sizeof(first));
    EXPECT_STREQ(inet_ntoa(first), "127.0.0.1");
    setenv("TESSELLAN_HOST_ADDRESS", "not-an-address", 1);
    EXPECT_EQ(gethostbyname("testbox"), nullptr);
    unsetenv("TESSELLAN_HOST_NAME");
    unsetenv("TESSELLAN_HOST_ADDRESS");
}

} // namespace
} // namespace tx_test
