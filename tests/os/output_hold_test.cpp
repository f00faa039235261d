// Back-pressure: a client whose unsent output passes OutputHoldLimit is not read from until its
// output drains, is answered in full and in order when it reads again, costs the other clients
// nothing meanwhile, and is closed like any other client when it goes away while held.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "os/connection.h"
#include "os/io.h"
#include "os/wait.h"
#include "tests/os/os_harness.h"

namespace {

using harness::Bytes;
using harness::MakeRequest;
using harness::TestClient;

constexpr std::uint8_t BigReplyOpcode = 60; // answered with replySize_ bytes
constexpr std::uint8_t EchoOpcode = 61;     // answered with the request itself
constexpr std::uint8_t QuietOpcode = 62;    // not answered
constexpr int QuietRequests = 2000;

// The bytes of the n-th big reply: its number, then a pattern that differs from reply to reply.
Bytes BigReply(std::uint32_t n, std::size_t size) {
    Bytes reply(size);
    for (std::size_t i = 0; i < size; ++i) {
        reply[i] = static_cast<std::uint8_t>(1 + (n * 7 + i) % 251);
    }
    for (int b = 0; b < 4; ++b) {
        reply[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(n >> (8 * b));
    }
    return reply;
}

long UnsentBytes(ClientPtr client) {
    long bytes = 0;
    for (const OutputBuffer *b = client->osPrivate->output; b != nullptr; b = b->next) {
        bytes += b->byteCount;
    }
    return bytes;
}

int selectCalls = 0;
int CountingSelect(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                   const timeval *timeout) {
    ++selectCalls;
    timeval left{};
    if (timeout != nullptr) {
        left = *timeout;
    }
    return select(count, readSet, writeSet, exceptSet, timeout != nullptr ? &left : nullptr);
}

class OutputHoldTest : public harness::Server {
  protected:
    void SetUp() override {
        harness::Server::SetUp();
        handler_ = [this](ClientPtr client, const Bytes &request) {
            // A write to a client that went away fails; the client is then closed.
            if (request[0] == BigReplyOpcode) {
                Bytes reply = BigReply(bigReplies_++, replySize_);
                (void)WriteClientOutput(client, static_cast<int>(reply.size()), reply.data());
            } else if (request[0] == EchoOpcode) {
                (void)WriteClientOutput(client, static_cast<int>(request.size()), request.data());
            }
        };
    }
    void TearDown() override {
        waitHooks.selectWithMessageLoop = savedSelect_;
        harness::Server::TearDown();
    }

    // Connects a client that reads nothing: a small receive window, and a small send buffer
    // on the server's side, so that what the kernel takes is small beside the bound.
    int ConnectSlow(TestClient &slow) {
        int index = Connect(slow);
        if (index != 0) {
            SetBuffer(ServerSocketOf(slow), SO_SNDBUF, 4096);
        }
        return index;
    }

    static void SetBuffer(SOCKET socket, int option, int size) {
        setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char *>(&size), sizeof size);
    }

    bool Held(TestClient &client) {
        return SocketSetContains(ClientsHeldForOutput, ServerSocketOf(client));
    }

    std::size_t replySize_ = 0;
    std::uint32_t bigReplies_ = 0;
    decltype(waitHooks.selectWithMessageLoop) savedSelect_ = waitHooks.selectWithMessageLoop;
};

TEST_F(OutputHoldTest, AHeldClientWaitsWhileOthersAreServedAndGetsEverythingWhenItReads) {
    struct Case {
        const char *what;
        std::size_t replySize;
        int requests;
    };
    const Case cases[] = {
        {"replies smaller than the bound",        200 * 1024,      40},
        {"each reply larger than the bound",      3 * 1024 * 1024, 4 },
        {"replies of an odd size near the bound", 1048573,         6 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        replySize_ = c.replySize;
        bigReplies_ = 0;
        TestClient slow(display_, 4096);
        TestClient fast(display_);
        const int slowIndex = ConnectSlow(slow);
        const int fastIndex = Connect(fast);
        ASSERT_NE(slowIndex, 0);
        ASSERT_NE(fastIndex, 0);
        ClientPtr slowClient = clients[slowIndex];

        Bytes requests;
        for (int i = 0; i < c.requests; ++i) {
            Bytes request = MakeRequest(BigReplyOpcode, 0, 4, false, 0);
            requests.insert(requests.end(), request.begin(), request.end());
        }
        slow.Send(requests);
        ASSERT_TRUE(RunUntil([&] { return Held(slow); }));
        // More requests come while it is held: they wait in its socket, which stays readable.
        Bytes quiet;
        for (int i = 0; i < QuietRequests; ++i) {
            Bytes request = MakeRequest(QuietOpcode, 0, 4, false, 0);
            quiet.insert(quiet.end(), request.begin(), request.end());
        }
        slow.Send(quiet);
        // Held: more rounds read nothing more of it, and what waits for its socket is at most
        // the bound and the output of one request.
        const std::size_t readWhenHeld = requests_[slowIndex].size();
        for (int i = 0; i < 10; ++i) {
            Round(5);
        }
        EXPECT_EQ(requests_[slowIndex].size(), readWhenHeld);
        EXPECT_LT(readWhenHeld, static_cast<std::size_t>(c.requests) + 1);
        EXPECT_GT(UnsentBytes(slowClient), OutputHoldLimit);
        EXPECT_LE(UnsentBytes(slowClient), OutputHoldLimit + static_cast<long>(c.replySize) + 3);

        // The wait neither reads the held client's socket nor wakes for it: with nothing else
        // to do, a round is one socket wait that sleeps until the round's timer.
        waitHooks.selectWithMessageLoop = CountingSelect;
        selectCalls = 0;
        for (int i = 0; i < 5; ++i) {
            Round(40);
        }
        waitHooks.selectWithMessageLoop = savedSelect_;
        EXPECT_LE(selectCalls, 10);
        EXPECT_EQ(requests_[slowIndex].size(), readWhenHeld);

        // The other client is answered meanwhile.
        Bytes echo = MakeRequest(EchoOpcode, 0, 12, false, 7);
        fast.Send(echo);
        Bytes answer;
        ASSERT_TRUE(RunUntil([&] {
            Bytes more = fast.Receive(echo.size() - answer.size(), 5);
            answer.insert(answer.end(), more.begin(), more.end());
            return answer.size() == echo.size();
        }));
        EXPECT_EQ(answer, echo);
        EXPECT_TRUE(Held(slow));

        // Now it reads (faster than while it was held back): every reply, whole and in
        // order, and every request is read.
        SetBuffer(ServerSocketOf(slow), SO_SNDBUF, 1 << 20);
        SetBuffer(slow.Socket(), SO_RCVBUF, 1 << 20);
        std::size_t got = 0;
        std::uint32_t next = 0;
        Bytes pending;
        ASSERT_TRUE(RunUntil(
            [&] {
                Bytes more = slow.Receive(1 << 20, 5);
                pending.insert(pending.end(), more.begin(), more.end());
                got += more.size();
                while (pending.size() >= c.replySize) {
                    Bytes reply(pending.begin(), pending.begin() + static_cast<long>(c.replySize));
                    EXPECT_TRUE(reply == BigReply(next, c.replySize)) << "reply " << next;
                    ++next;
                    // The pad to a multiple of 4 follows each reply.
                    pending.erase(pending.begin(),
                                  pending.begin() + static_cast<long>((c.replySize + 3) / 4 * 4));
                }
                return next == static_cast<std::uint32_t>(c.requests);
            },
            60000));
        EXPECT_TRUE(pending.empty());
        ASSERT_TRUE(RunUntil([&] {
            return requests_[slowIndex].size() ==
                   static_cast<std::size_t>(c.requests + QuietRequests) + 1;
        }));
        EXPECT_FALSE(Held(slow));
        EXPECT_EQ(clients[slowIndex]->osPrivate->output, nullptr);
        requests_.clear();
    }
}

TEST_F(OutputHoldTest, AHeldClientThatGoesAwayIsClosed) {
    replySize_ = 512 * 1024;
    TestClient slow(display_, 4096);
    TestClient other(display_, 4096);
    const int slowIndex = ConnectSlow(slow);
    const int otherIndex = ConnectSlow(other);
    ASSERT_NE(slowIndex, 0);
    ASSERT_NE(otherIndex, 0);
    Bytes requests;
    for (int i = 0; i < 20; ++i) {
        Bytes request = MakeRequest(BigReplyOpcode, 0, 4, false, 0);
        requests.insert(requests.end(), request.begin(), request.end());
    }
    slow.Send(requests);
    other.Send(requests);
    ASSERT_TRUE(RunUntil([&] { return Held(slow) && Held(other); }));
    const SOCKET otherSocket = ServerSocketOf(other);

    slow.Close();
    ASSERT_TRUE(RunUntil([&] { return IsClosed(slowIndex); }));
    // The other held client is untouched by it.
    EXPECT_FALSE(IsClosed(otherIndex));
    EXPECT_TRUE(SocketSetContains(ClientsHeldForOutput, otherSocket));
    EXPECT_EQ(ClientsHeldForOutput.fd_count, 1u);

    other.Close();
    ASSERT_TRUE(RunUntil([&] { return IsClosed(otherIndex); }));
    EXPECT_TRUE(SocketSetIsEmpty(ClientsHeldForOutput));
    EXPECT_FALSE(AnyWriteBlocked);
}

} // namespace
