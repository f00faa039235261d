// Loopback sockets for the Winsock tests, made through the Winsock calls themselves.
#pragma once

#include <algorithm>
#include <vector>

#include <unistd.h>

#include <winsock.h>

#include "tests/platform/recording_window.h"

namespace tx_test {

struct SocketPair {
    SOCKET client; // made by socket and connect
    SOCKET server; // made by accept
};

class WinsockTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        WSADATA data{};
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    }
    void TearDown() override {
        for (SOCKET s : opened) {
            closesocket(s);
        }
        opened.clear();
        WSACleanup();
        UserTest::TearDown();
    }

    SOCKET Track(SOCKET s) {
        if (s != INVALID_SOCKET) {
            opened.push_back(s);
        }
        return s;
    }
    // For a socket the test closes itself.
    void Untrack(SOCKET s) { std::erase(opened, s); }
    // Closes a tracked socket now.
    void Close(SOCKET s) {
        Untrack(s);
        closesocket(s);
    }
    // A set of that one socket.
    static fd_set SetOf(SOCKET s) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        return set;
    }

    static sockaddr_in Loopback(u_short port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static u_short PortOf(SOCKET s) {
        sockaddr_in address{};
        int length = sizeof(address);
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&address), &length), 0);
        return ntohs(address.sin_port);
    }

    // A listener on 127.0.0.1 at a free port.
    SOCKET MakeListener() {
        SOCKET s = Track(socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_NE(s, INVALID_SOCKET);
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(s, SOMAXCONN), 0);
        return s;
    }

    // A port where nothing listens.
    u_short ClosedPort() {
        SOCKET listener = MakeListener();
        u_short port = PortOf(listener);
        Close(listener);
        return port;
    }

    SocketPair MakePair() {
        SOCKET listener = MakeListener();
        SocketPair pair{Track(socket(AF_INET, SOCK_STREAM, 0)), INVALID_SOCKET};
        sockaddr_in address = Loopback(PortOf(listener));
        EXPECT_EQ(connect(pair.client, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        pair.server = Track(accept(listener, nullptr, nullptr));
        EXPECT_NE(pair.server, INVALID_SOCKET);
        Close(listener);
        return pair;
    }

    std::vector<SOCKET> opened;
};

} // namespace tx_test
