// A small stand-in for the dispatch loop and X clients on real loopback sockets, for the tests
// of the OS layer: the server side listens on a free display, waits with WaitForSomething and
// reads requests; the clients are plain Winsock sockets of the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>
#include <winsock.h>

#include "core/client.h"
#include "core/input/input_check.h"
#include "core/protocol/dispatch.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/wait.h"

namespace harness {

using Bytes = std::vector<std::uint8_t>;

// The input-check pair the tests use: a watchdog timer makes the words differ so that a wait
// with nothing to do returns.
inline std::uint32_t inputFirst = 0;
inline std::uint32_t inputSecond = 0;

inline std::uint32_t WakeWait(Timer *timer, std::uint32_t now, void *argument) {
    ++inputSecond;
    return 0;
}

// A display whose port is free now (checked by binding it).
inline int FreeDisplay() {
    static std::mt19937 random(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        int display = 100 + static_cast<int>(random() % 800);
        SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(6000 + display));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bool free = bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        closesocket(probe);
        if (free) {
            return display;
        }
    }
    return -1;
}

// A request in the client's byte order ('l'): opcode, data byte, 16-bit length, then the
// payload; a big request has length 0 and its 32-bit length in bytes 4-7.
inline Bytes MakeRequest(std::uint8_t opcode, std::uint8_t data, std::size_t bytes, bool big,
                         std::uint32_t seed) {
    Bytes request(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        request[i] = static_cast<std::uint8_t>((seed * 131u + i * 7u) >> 1);
    }
    request[0] = opcode;
    request[1] = data;
    if (big) {
        std::uint32_t units = static_cast<std::uint32_t>(bytes / 4);
        request[2] = request[3] = 0;
        for (int i = 0; i < 4; ++i) {
            request[4 + i] = static_cast<std::uint8_t>(units >> (8 * i));
        }
    } else {
        std::uint32_t units = static_cast<std::uint32_t>(bytes / 4);
        request[2] = static_cast<std::uint8_t>(units);
        request[3] = static_cast<std::uint8_t>(units >> 8);
    }
    return request;
}

// What the server hands to a handler for a request the client sent: a big request loses its
// 32-bit length field.
inline Bytes AsHandled(const Bytes &sent, bool big) {
    if (!big) {
        return sent;
    }
    Bytes handled(sent.begin(), sent.begin() + 4);
    handled.insert(handled.end(), sent.begin() + 8, sent.end());
    return handled;
}

// The 12-byte connection prefix a client sends first ('l', protocol 11.0, no authorization).
inline Bytes Prefix() {
    return Bytes{'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

class TestClient {
  public:
    // receiveBuffer: the socket's receive buffer in bytes (0: the default), set before
    // connecting so that the window stays small.
    explicit TestClient(int display, int receiveBuffer = 0) {
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            setsockopt(socket_, SOL_SOCKET, SO_RCVBUF,
                       reinterpret_cast<const char *>(&receiveBuffer), sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(6000 + display));
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        connected_ = connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~TestClient() { Close(); }
    TestClient(const TestClient &) = delete;
    TestClient &operator=(const TestClient &) = delete;

    bool Connected() const { return connected_; }
    SOCKET Socket() const { return socket_; }
    void SetNonBlocking() {
        u_long on = 1;
        ioctlsocket(socket_, FIONBIO, &on);
    }
    // Sends everything (blocking socket).
    void Send(const Bytes &bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            int n = send(socket_, reinterpret_cast<const char *>(bytes.data() + done),
                         static_cast<int>(bytes.size() - done), 0);
            ASSERT_GT(n, 0) << "send failed: " << WSAGetLastError();
            done += static_cast<std::size_t>(n);
        }
    }
    // Sends what the socket takes now (non-blocking socket): bytes accepted, 0 when full.
    std::size_t SendSome(const std::uint8_t *bytes, std::size_t count) {
        int n = send(socket_, reinterpret_cast<const char *>(bytes), static_cast<int>(count), 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Up to count bytes that arrive within ms; fewer at end of stream or time-out.
    Bytes Receive(std::size_t count, int ms) {
        Bytes bytes;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (bytes.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            fd_set readable{};
            FD_SET(socket_, &readable);
            timeval timeout{static_cast<LONG>(left.count() / 1000000),
                            static_cast<LONG>(left.count() % 1000000)};
            if (select(0, &readable, nullptr, nullptr, &timeout) <= 0) {
                break;
            }
            char buffer[65536];
            std::size_t want = count - bytes.size();
            int n = recv(socket_, buffer,
                         static_cast<int>(want < sizeof buffer ? want : sizeof buffer), 0);
            if (n <= 0) {
                eof_ = n == 0;
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    bool SawEndOfStream() const { return eof_; }
    void Close() {
        if (socket_ != INVALID_SOCKET) {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    bool connected_ = false;
    bool eof_ = false;
};

// Called for every request read: (client, request bytes as handed to a handler).
using Handler = std::function<void(ClientPtr, const Bytes &)>;

// The server side: listeners on a free display and a minimal dispatch loop.
class Server : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data;
        WSAStartup(0x0101, &data);
        display_ = FreeDisplay();
        ASSERT_GT(display_, 0);
        std::snprintf(DisplayNumberText, sizeof DisplayNumberText, "%d", display_);
        OpenListeningSockets();
        SetInputCheck(&inputFirst, &inputSecond);
        DispatchException = 0;
    }
    void TearDown() override {
        for (int i = 1; i < MAXCLIENTS; ++i) {
            if (clients[i] != nullptr) {
                CloseDownClient(clients[i]);
            }
        }
        if (GrabbingClient != 0) {
            ServeAllClients();
        }
        CloseListeningSockets();
        FreeTimer(watchdog_);
        watchdog_ = nullptr;
        FreeAllTimers();
        FreeSpareBuffers();
        for (SocketSet *set :
             {&ListeningSockets, &WatchedSockets, &ServedClients, &ClientsWithPendingInput,
              &SuspendedClientsWithInput, &GrabImmuneClients, &WriteBlockedClients,
              &OutputPendingClients, &ClientsHeldForOutput, &DeviceSockets, &ReadySockets,
              &GrabSavedWatchedSockets, &GrabSavedServedClients, &GrabSavedClientsWithInput}) {
            SocketSetClear(*set);
        }
        AnyWriteBlocked = false;
        NewOutputPending = false;
        CriticalOutputPending = false;
        TimeToYield = 0;
        DispatchException = 0;
    }

    // One round of the dispatch loop: wait (at most about waitMs), then read every ready
    // client's requests until its turn ends, then flush. Returns the number of ready clients.
    int Round(int waitMs = 100) {
        inputFirst = inputSecond;
        watchdog_ =
            ScheduleTimer(watchdog_, 0, static_cast<std::uint32_t>(waitMs), WakeWait, nullptr);
        int ready[MaximumConnections];
        int count = WaitForSomething(ready);
        for (int i = count - 1; i >= 0; --i) {
            ClientPtr client = clients[ready[i]];
            if (client == nullptr) {
                continue;
            }
            TimeToYield = 0;
            ++turns_[client->index];
            while (TimeToYield == 0) {
                int length = ReadClientRequest(client);
                if (length == 0) {
                    break;
                }
                if (length < 0) {
                    closed_.push_back(client->index);
                    CloseDownClient(client);
                    break;
                }
                ++client->sequence;
                Bytes request(client->requestBuffer, client->requestBuffer + length);
                requests_[client->index].push_back(request);
                turnOf_[client->index].push_back(turns_[client->index]);
                if (handler_) {
                    handler_(client, request);
                }
                if (client->noClientException != 0) {
                    closed_.push_back(client->index);
                    CloseDownClient(client);
                    break;
                }
            }
        }
        FlushAllClients();
        return count;
    }

    // Rounds until done() or ms have passed; returns done().
    bool RunUntil(const std::function<bool()> &done, int ms = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            Round(20);
        }
        return true;
    }

    // Connects a client, sends its prefix and waits until the server has read it; returns the
    // server's client index (0 on failure).
    int Connect(TestClient &client) {
        if (!client.Connected()) {
            return 0;
        }
        client.Send(Prefix());
        int index = 0;
        RunUntil([&] {
            index = ClientForSocket(ServerSocketOf(client));
            return index != 0 && !requests_[index].empty();
        });
        return index;
    }

    // The server's socket for a test client: the accepted descriptor whose peer is it.
    SOCKET ServerSocketOf(TestClient &client) {
        sockaddr_in mine{};
        int length = sizeof mine;
        getsockname(client.Socket(), reinterpret_cast<sockaddr *>(&mine), &length);
        for (unsigned i = 0; i < ServedClients.fd_count + GrabSavedServedClients.fd_count; ++i) {
            SOCKET socket = i < ServedClients.fd_count
                                ? ServedClients.fd_array[i]
                                : GrabSavedServedClients.fd_array[i - ServedClients.fd_count];
            sockaddr_in peer{};
            int peerLength = sizeof peer;
            if (getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0 &&
                peer.sin_port == mine.sin_port) {
                return socket;
            }
        }
        for (int i = 1; i < MAXCLIENTS; ++i) {
            if (clients[i] != nullptr && clients[i]->osPrivate != nullptr) {
                SOCKET socket = clients[i]->osPrivate->socket;
                sockaddr_in peer{};
                int peerLength = sizeof peer;
                if (getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0 &&
                    peer.sin_port == mine.sin_port) {
                    return socket;
                }
            }
        }
        return INVALID_SOCKET;
    }

    // The rounds' watchdog must not end a wait the test makes itself.
    void DisarmWatchdog() { watchdog_ = ScheduleTimer(watchdog_, 0, 0, nullptr, nullptr); }

    bool IsClosed(int index) const {
        for (int closed : closed_) {
            if (closed == index) {
                return true;
            }
        }
        return false;
    }

    int display_ = 0;
    Timer *watchdog_ = nullptr;
    Handler handler_;
    std::map<int, std::vector<Bytes>> requests_;
    std::map<int, std::vector<int>> turnOf_; // per request, the client's turn number
    std::map<int, int> turns_;
    std::vector<int> closed_;
};

} // namespace harness
