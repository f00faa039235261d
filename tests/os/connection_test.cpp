// Client connections: refusal when full, the connection time-out, authorization, clean close,
// server grabs, suspended clients and grab immunity.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/callback.h"
#include "core/protocol/dispatch.h"
#include "os/access.h"
#include "tests/os/os_harness.h"

namespace {

using harness::Bytes;
using harness::MakeRequest;
using harness::TestClient;

class ConnectionTest : public harness::Server {
  protected:
    void TearDown() override {
        ConnectionTimeOut = 60000;
        harness::Server::TearDown();
    }
};

// The failed set-up answer for "Maximum number of clients reached" in the given byte order.
Bytes Refusal(bool mostSignificantFirst) {
    const std::string reason = "Maximum number of clients reached";
    // success 0, reason length 33, protocol 11.0, 9 units of reason and pad.
    Bytes answer(8 + 36, 0);
    answer[1] = 33;
    answer[mostSignificantFirst ? 3 : 2] = 11;
    answer[mostSignificantFirst ? 7 : 6] = 9;
    std::copy(reason.begin(), reason.end(), answer.begin() + 8);
    return answer;
}

TEST_F(ConnectionTest, TheThirtySecondClientIsRefusedInItsByteOrder) {
    std::vector<std::unique_ptr<TestClient>> admitted;
    for (int i = 0; i < MaximumConnections; ++i) {
        admitted.push_back(std::make_unique<TestClient>(display_));
        ASSERT_NE(Connect(*admitted.back()), 0) << "client " << i;
    }
    struct Case {
        const char *what;
        Bytes first;
        bool late; // sent some 100 ms after the connection, still within the server's wait
        Bytes answer;
    };
    Bytes bigEndianPrefix = harness::Prefix();
    bigEndianPrefix[0] = 'B';
    const Case cases[] = {
        {"least significant first", harness::Prefix(),   false, Refusal(false)},
        {"most significant first",  bigEndianPrefix,     false, Refusal(true) },
        {"first byte comes late",   bigEndianPrefix,     true,  Refusal(true) },
        {"an unknown byte order",   Bytes{'x', 0, 0, 0}, false, Bytes{}       },
        {"nothing sent",            Bytes{},             false, Bytes{}       },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestClient extra(display_);
        ASSERT_TRUE(extra.Connected());
        if (!c.first.empty() && !c.late) {
            extra.Send(c.first);
        }
        for (int i = 0; i < 5; ++i) {
            Round(20);
        }
        if (c.late) {
            extra.Send(c.first);
        }
        // Past the server's 200 ms wait for the first byte.
        RunUntil([] { return false; }, 300);
        EXPECT_EQ(extra.Receive(c.answer.size() + 1, 2000), c.answer);
        EXPECT_TRUE(extra.SawEndOfStream());
        EXPECT_EQ(ServedClients.fd_count, static_cast<unsigned>(MaximumConnections));
    }
    // A slot freed by a closed client is taken by the next connection.
    admitted.front()->Close();
    ASSERT_TRUE(RunUntil([&] { return ServedClients.fd_count < MaximumConnections; }));
    TestClient next(display_);
    EXPECT_NE(Connect(next), 0);
}

TEST_F(ConnectionTest, AConnectionThatNeverFinishesItsSetUpIsClosedAfterTheTimeOut) {
    ConnectionTimeOut = 300;
    TestClient idle(display_);
    int idleIndex = Connect(idle);
    ASSERT_NE(idleIndex, 0);
    TestClient admitted(display_);
    int admittedIndex = Connect(admitted);
    ASSERT_NE(admittedIndex, 0);
    EXPECT_EQ(AuthorizeNewClient(clients[admittedIndex], 0, nullptr, 0, nullptr), nullptr);

    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The check runs when the next connection is accepted.
    TestClient late(display_);
    ASSERT_NE(Connect(late), 0);
    Round(20);
    EXPECT_EQ(idle.Receive(1, 1000), Bytes{});
    EXPECT_TRUE(idle.SawEndOfStream());
    EXPECT_NE(clients[admittedIndex], nullptr);
}

TEST_F(ConnectionTest, AHostListClientIsAdmittedWithIdZeroAndLoopbackIsLocal) {
    TestClient client(display_);
    int index = Connect(client);
    ASSERT_NE(index, 0);
    EXPECT_NE(clients[index]->osPrivate->connectTime, 0u);
    EXPECT_EQ(AuthorizeNewClient(clients[index], 18, "MIT-MAGIC-COOKIE-1", 0, nullptr), nullptr);
    EXPECT_EQ(ClientAuthorizationId(clients[index]), 0u);
    EXPECT_EQ(clients[index]->osPrivate->connectTime, 0u);
    EXPECT_TRUE(ClientIsLocal(clients[index]));
    EXPECT_EQ(ClientConnectionSocket(clients[index]), ServerSocketOf(client));
    EXPECT_EQ(TraceClientSocket(clients[index]), ServerSocketOf(client));
}

TEST_F(ConnectionTest, AClosedSocketLeavesNothingForTheNextClientOnTheSameDescriptor) {
    TestClient first(display_);
    int firstIndex = Connect(first);
    ASSERT_NE(firstIndex, 0);
    SOCKET socket = ServerSocketOf(first);
    // Whole requests buffered, then suspended (with input), write-blocked and grab-immune.
    handler_ = [&](ClientPtr client, const Bytes &request) {
        if (request[0] == 110) {
            SuspendClient(client);
        }
    };
    Bytes both = MakeRequest(110, 0, 8, false, 1);
    Bytes second = MakeRequest(111, 0, 8, false, 2);
    both.insert(both.end(), second.begin(), second.end());
    first.Send(both);
    ASSERT_TRUE(RunUntil([&] { return requests_[firstIndex].size() == 2; }));
    ASSERT_TRUE(SocketSetContains(SuspendedClientsWithInput, socket));
    SetClientGrabImmune(clients[firstIndex]);
    SocketSetAdd(WriteBlockedClients, socket);
    AnyWriteBlocked = true;

    // The next client's own socket is made first, so that the server's descriptor is the
    // lowest free one when the server accepts.
    TestClient next(display_);
    // Closed by the server while suspended (as a KillClient would).
    CloseDownClient(clients[firstIndex]);
    requests_.erase(firstIndex);
    for (const SocketSet *set :
         {&WatchedSockets, &ServedClients, &ClientsWithPendingInput, &SuspendedClientsWithInput,
          &GrabImmuneClients, &WriteBlockedClients, &OutputPendingClients, &ReadySockets}) {
        EXPECT_FALSE(SocketSetContains(*set, socket));
    }
    EXPECT_FALSE(AnyWriteBlocked);
    EXPECT_EQ(ClientForSocket(socket), 0);

    int nextIndex = Connect(next);
    ASSERT_NE(nextIndex, 0);
    EXPECT_EQ(ServerSocketOf(next), socket) << "the descriptor was not reused; weaker check";
    EXPECT_FALSE(SocketSetContains(SuspendedClientsWithInput, socket));
    EXPECT_FALSE(SocketSetContains(GrabImmuneClients, socket));
    next.Send(MakeRequest(112, 0, 4, false, 3));
    ASSERT_TRUE(RunUntil([&] { return requests_[nextIndex].size() == 2; }));
}

TEST_F(ConnectionTest, ServerGrabServesOnlyTheGrabberAndImmuneClients) {
    TestClient grabber(display_);
    TestClient other(display_);
    TestClient immune(display_);
    TestClient sleeper(display_);
    int grabberIndex = Connect(grabber);
    int otherIndex = Connect(other);
    int immuneIndex = Connect(immune);
    int sleeperIndex = Connect(sleeper);
    ASSERT_TRUE(grabberIndex && otherIndex && immuneIndex && sleeperIndex);
    SetClientGrabImmune(clients[immuneIndex]);

    ServeOnlyGrabbingClient(clients[grabberIndex]);
    // Suspended and resumed during the grab: still not served until it ends.
    SuspendClient(clients[sleeperIndex]);
    ResumeClient(clients[sleeperIndex]);
    for (TestClient *client : {&grabber, &other, &immune, &sleeper}) {
        client->Send(MakeRequest(120, 0, 4, false, 0));
    }
    ASSERT_TRUE(RunUntil(
        [&] { return requests_[grabberIndex].size() == 2 && requests_[immuneIndex].size() == 2; }));
    for (int i = 0; i < 5; ++i) {
        Round(20);
    }
    EXPECT_EQ(requests_[otherIndex].size(), 1u);
    EXPECT_EQ(requests_[sleeperIndex].size(), 1u);

    // An immune client suspended during the grab stays suspended after it.
    SuspendClient(clients[immuneIndex]);
    ServeAllClients();
    EXPECT_EQ(GrabbingClient, 0);
    immune.Send(MakeRequest(121, 0, 4, false, 0));
    ASSERT_TRUE(RunUntil(
        [&] { return requests_[otherIndex].size() == 2 && requests_[sleeperIndex].size() == 2; }));
    for (int i = 0; i < 5; ++i) {
        Round(20);
    }
    EXPECT_EQ(requests_[immuneIndex].size(), 2u);
    ResumeClient(clients[immuneIndex]);
    ASSERT_TRUE(RunUntil([&] { return requests_[immuneIndex].size() == 3; }));
}

TEST_F(ConnectionTest, BufferedRequestsWaitOutTheGrabAndLosingImmunityStopsService) {
    TestClient grabber(display_);
    TestClient waiting(display_);
    TestClient formerlyImmune(display_);
    int grabberIndex = Connect(grabber);
    int waitingIndex = Connect(waiting);
    int immuneIndex = Connect(formerlyImmune);
    ASSERT_TRUE(grabberIndex && waitingIndex && immuneIndex);
    // Those who watch server grabs hear of the immunity and of its end.
    static std::vector<std::pair<ClientPtr, int>> heard;
    heard.clear();
    auto listen = [](CallbackListPtr *, void *, void *data) {
        auto *info = static_cast<ServerGrabInfoRec *>(data);
        heard.emplace_back(info->client, info->grabState);
    };
    ASSERT_TRUE(AddCallback(&ServerGrabCallback, listen, nullptr));
    SetClientGrabImmune(clients[immuneIndex]);
    EXPECT_EQ(heard, (std::vector<std::pair<ClientPtr, int>>{
                         {clients[immuneIndex], ClientImpervious}
    }));
    // Two requests in one write; the first ends the turn, so the second stays buffered.
    handler_ = [&](ClientPtr client, const Bytes &request) {
        if (request[0] == 130) {
            TimeToYield = 1;
        }
    };
    Bytes pair = MakeRequest(130, 0, 4, false, 0);
    Bytes again = MakeRequest(131, 0, 4, false, 0);
    pair.insert(pair.end(), again.begin(), again.end());
    waiting.Send(pair);
    ASSERT_TRUE(RunUntil([&] { return requests_[waitingIndex].size() == 2; }));
    ASSERT_TRUE(SocketSetContains(ClientsWithPendingInput, ServerSocketOf(waiting)));
    ServeOnlyGrabbingClient(clients[grabberIndex]);
    EXPECT_FALSE(SocketSetContains(ClientsWithPendingInput, ServerSocketOf(waiting)));
    for (int i = 0; i < 5; ++i) {
        Round(20);
    }
    EXPECT_EQ(requests_[waitingIndex].size(), 2u) << "a buffered request ran during the grab";

    ClearClientGrabImmune(clients[immuneIndex]);
    EXPECT_EQ(heard.back(), std::make_pair(clients[immuneIndex], ClientPervious));
    DeleteCallbackList(&ServerGrabCallback);
    formerlyImmune.Send(MakeRequest(132, 0, 4, false, 0));
    for (int i = 0; i < 5; ++i) {
        Round(20);
    }
    EXPECT_EQ(requests_[immuneIndex].size(), 1u);

    ServeAllClients();
    ASSERT_TRUE(RunUntil(
        [&] { return requests_[waitingIndex].size() == 3 && requests_[immuneIndex].size() == 2; }));
}

TEST_F(ConnectionTest, ABrokenSocketClosesOnlyItsClient) {
    TestClient healthy(display_);
    TestClient broken(display_);
    int healthyIndex = Connect(healthy);
    int brokenIndex = Connect(broken);
    ASSERT_TRUE(healthyIndex && brokenIndex);
    SOCKET socket = ServerSocketOf(broken);
    // Someone closed the descriptor behind the server's back.
    ClientConnection *connection = clients[brokenIndex]->osPrivate;
    _XSERVTransClose(connection->transport);
    connection->transport = nullptr;
    DropBrokenSockets();
    EXPECT_EQ(clients[brokenIndex], nullptr);
    EXPECT_FALSE(SocketSetContains(ServedClients, socket));
    healthy.Send(MakeRequest(140, 0, 4, false, 0));
    ASSERT_TRUE(RunUntil([&] { return requests_[healthyIndex].size() == 2; }));
}

// A client whose request is still being answered (held while work it started goes on) sends
// more than its input buffer holds and goes: looking for its end reads all it sent, and the end
// shows, while the request being answered stays whole where the client record points. The
// requests are then served in order and the end closes the client.
TEST_F(ConnectionTest, TheEndOfAHeldClientShowsBehindAllItSent) {
    TestClient peer(display_);
    const int index = Connect(peer);
    ASSERT_NE(index, 0);
    const Bytes first = MakeRequest(140, 0, 64, false, 7);
    peer.Send(first);
    ASSERT_TRUE(RunUntil([&] { return requests_[index].size() == 2; }));
    ClientPtr client = clients[index];
    Bytes rest;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const Bytes request = MakeRequest(140, 0, 32, false, i);
        rest.insert(rest.end(), request.begin(), request.end());
    }
    peer.Send(rest);
    peer.Close(); // on loopback the bytes and the end are in the server's socket when this returns
    EXPECT_TRUE(ClientConnectionEnded(client));
    EXPECT_TRUE(ClientEndSeen(client));
    EXPECT_EQ(Bytes(client->requestBuffer, client->requestBuffer + first.size()), first);
    ASSERT_TRUE(RunUntil([&] { return IsClosed(index); }));
    ASSERT_EQ(requests_[index].size(), 2U + 1000U);
    EXPECT_EQ(requests_[index].back(), Bytes(rest.end() - 32, rest.end()));
}

// The same near the held input limit, 1 MiB: an end behind up to 1 MiB (the request being
// answered counted) shows; more than that is not taken in, and the buffer stays at 1 MiB,
// whatever the client queues. The sizes are written out rather than taken from HeldInputLimit,
// so that a changed limit fails here too. The client sends what its socket takes while the
// server looks for the end, so that a limit that is too low stalls it as a real client would
// be. Whatever was held is then served in order once the client is resumed.
TEST_F(ConnectionTest, AHeldClientsInputIsTakenInUpToTheLimit) {
    constexpr long requestBytes = 4096; // the first request and every later one
    constexpr long limit = 1L << 20;
    struct Case {
        const char *what;
        long held; // bytes the client sent while held, the request being answered included
        bool endSeen;
    };
    const Case cases[] = {
        {"half the limit",             limit / 2,            true },
        {"the limit exactly",          limit,                true },
        {"one request over the limit", limit + requestBytes, false},
        {"three times the limit",      3 * limit,            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestClient peer(display_);
        const int index = Connect(peer);
        ASSERT_NE(index, 0);
        const Bytes first = MakeRequest(140, 0, requestBytes, false, 7);
        peer.Send(first);
        ASSERT_TRUE(RunUntil([&] { return requests_[index].size() == 2; }));
        ClientPtr client = clients[index];
        const std::size_t count = static_cast<std::size_t>(c.held / requestBytes) - 1;
        Bytes rest;
        for (std::size_t i = 0; i < count; ++i) {
            const Bytes request =
                MakeRequest(140, 0, requestBytes, false, static_cast<std::uint32_t>(i));
            rest.insert(rest.end(), request.begin(), request.end());
        }
        peer.SetNonBlocking();
        std::size_t sent = 0;
        bool ended = false;
        // Until all is sent, or the socket takes no more while the server's buffer is full
        // (it grows no further: what is left stays in the socket until the client is resumed).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sent < rest.size()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << sent << " of " << rest.size() << " bytes sent, "
                << client->osPrivate->input->byteCount << " taken in";
            const std::size_t more = peer.SendSome(rest.data() + sent, rest.size() - sent);
            sent += more;
            ended = ClientConnectionEnded(client);
            ASSERT_FALSE(ended) << "an end before the client closed";
            const InputBuffer *input = client->osPrivate->input;
            if (more == 0 && input->byteCount == input->size) {
                break;
            }
        }
        if (sent == rest.size()) {
            peer.Close();
            ended = ClientConnectionEnded(client);
        }
        EXPECT_EQ(ended, c.endSeen) << sent << " of " << rest.size() << " bytes sent, "
                                    << client->osPrivate->input->byteCount << " taken in";
        EXPECT_LE(client->osPrivate->input->size, limit);
        EXPECT_LE(client->osPrivate->input->byteCount, limit);
        EXPECT_EQ(Bytes(client->requestBuffer, client->requestBuffer + first.size()), first);

        // Resumed: the rest goes as the server reads, then the end closes the client.
        ASSERT_TRUE(RunUntil([&] {
            if (sent < rest.size()) {
                sent += peer.SendSome(rest.data() + sent, rest.size() - sent);
                if (sent == rest.size()) {
                    peer.Close();
                }
            }
            return IsClosed(index);
        }));
        ASSERT_EQ(requests_[index].size(), 2U + count);
        EXPECT_EQ(requests_[index].back(), Bytes(rest.end() - requestBytes, rest.end()));
        // The next case's client may get the same index.
        requests_.erase(index);
        closed_.clear();
    }
}

TEST_F(ConnectionTest, SocketSetsKeepInsertionOrderAndSixtyFourMembers) {
    SocketSet set{};
    for (SOCKET s = 100; s < 170; ++s) {
        SocketSetAdd(set, s);
    }
    EXPECT_EQ(set.fd_count, 64u);
    SocketSetAdd(set, 100);
    EXPECT_EQ(set.fd_count, 64u);
    SocketSetRemove(set, 101);
    SocketSetRemove(set, 999);
    ASSERT_EQ(set.fd_count, 63u);
    EXPECT_EQ(set.fd_array[0], 100u);
    EXPECT_EQ(set.fd_array[1], 102u);
    SocketSet other{};
    SocketSetAdd(other, 300);
    SocketSetAdd(other, 102);
    SocketSetAdd(other, 100);
    SocketSet both = set;
    SocketSetIntersect(both, other);
    ASSERT_EQ(both.fd_count, 2u);
    EXPECT_EQ(both.fd_array[0], 100u);
    EXPECT_EQ(both.fd_array[1], 102u);
    SocketSet small{};
    SocketSetAdd(small, 5);
    SocketSetUnion(small, other);
    ASSERT_EQ(small.fd_count, 4u);
    EXPECT_EQ(small.fd_array[1], 300u);
    SocketSetDifference(small, other);
    ASSERT_EQ(small.fd_count, 1u);
    EXPECT_EQ(small.fd_array[0], 5u);
}

} // namespace
