// A connected loopback socket pair for the tests of the LBX link: the server's end, which the
// code under test writes and reads, and the peer's, which the test uses as the proxy would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>
#include <winsock.h>

class LinkSockets : public ::testing::Test {
  protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0101, &data), 0);
        SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        int length = sizeof address;
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        peer = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        end = accept(listener, nullptr, nullptr);
        ASSERT_NE(end, INVALID_SOCKET);
        closesocket(listener);
    }
    void TearDown() override {
        closesocket(peer);
        closesocket(end);
    }

    // What the peer reads: count bytes, fewer only where the link ends first.
    Bytes Received(std::size_t count) {
        Bytes data(count);
        std::size_t got = 0;
        while (got < count) {
            const int n = recv(peer, reinterpret_cast<char *>(data.data() + got),
                               static_cast<int>(count - got), 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        data.resize(got);
        return data;
    }

    SOCKET peer = INVALID_SOCKET;
    SOCKET end = INVALID_SOCKET;
};
