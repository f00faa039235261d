// Request input and reply output over real loopback connections.
#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/callback.h"
#include "os/io.h"
#include "platform/testing/kernel.h"
#include "tests/os/os_harness.h"

namespace {

using harness::AsHandled;
using harness::Bytes;
using harness::MakeRequest;
using harness::TestClient;

class IoTest : public harness::Server {};

// One client connected before the test starts, and gone before the server shuts down.
class IoOneClientTest : public IoTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(IoTest::SetUp());
        client.emplace(display_);
        index = Connect(*client);
        ASSERT_NE(index, 0);
    }
    void TearDown() override {
        client.reset();
        IoTest::TearDown();
    }
    std::optional<TestClient> client;
    int index = 0;
};

// The connection prefix arrives as request 1: the injected 4-byte header and the 12 bytes.
Bytes PrefixRequest() {
    Bytes request{1, 0, 4, 0};
    Bytes prefix = harness::Prefix();
    request.insert(request.end(), prefix.begin(), prefix.end());
    return request;
}

TEST_F(IoTest, InterleavedRequestsOfManyClientsArriveWholeAndInOrder) {
    constexpr int ClientCount = 8;
    struct Stream {
        std::unique_ptr<TestClient> client;
        Bytes bytes;
        std::size_t sent = 0;
        std::vector<Bytes> expected;
        int index = 0;
    };
    std::vector<Stream> streams(ClientCount);
    std::mt19937 random(12345);
    SCOPED_TRACE("seed 12345");
    for (int c = 0; c < ClientCount; ++c) {
        Stream &s = streams[c];
        s.client = std::make_unique<TestClient>(display_);
        ASSERT_TRUE(s.client->Connected());
        s.client->SetNonBlocking();
        Bytes prefix = harness::Prefix();
        s.bytes.insert(s.bytes.end(), prefix.begin(), prefix.end());
        s.expected.push_back(PrefixRequest());
        for (int r = 0; r < 40; ++r) {
            std::size_t size;
            bool big = false;
            switch (random() % 8) {
            case 0:
                size = 20000 + 4 * (random() % 10000); // larger than the input buffer
                break;
            case 1:
                // Big requests only from the even clients (the server enables them there).
                big = c % 2 == 0;
                size = big ? 262144 + 4 * (random() % 50000) : 4;
                break;
            default:
                size = 4 + 4 * (random() % 300);
                break;
            }
            Bytes request =
                MakeRequest(static_cast<std::uint8_t>(10 + r % 3), static_cast<std::uint8_t>(c),
                            size, big, static_cast<std::uint32_t>(c * 1000 + r));
            s.bytes.insert(s.bytes.end(), request.begin(), request.end());
            s.expected.push_back(AsHandled(request, big));
        }
    }
    // Even clients get big requests as soon as their prefix is read.
    handler_ = [&](ClientPtr client, const Bytes &request) {
        if (request[0] != 1 || request.size() != 16) {
            return;
        }
        for (int c = 0; c < ClientCount; ++c) {
            if (ServerSocketOf(*streams[c].client) == client->osPrivate->socket) {
                streams[c].index = client->index;
                client->big_requests = c % 2 == 0;
            }
        }
    };

    auto allDelivered = [&] {
        for (Stream &s : streams) {
            if (s.index == 0 || requests_[s.index].size() < s.expected.size()) {
                return false;
            }
        }
        return true;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allDelivered() && std::chrono::steady_clock::now() < deadline) {
        // Each client sends a random piece (split requests, several requests per write).
        for (Stream &s : streams) {
            if (s.sent < s.bytes.size()) {
                std::size_t piece =
                    std::min<std::size_t>(1 + random() % 9000, s.bytes.size() - s.sent);
                s.sent += s.client->SendSome(s.bytes.data() + s.sent, piece);
            }
        }
        Round(20);
    }
    for (int c = 0; c < ClientCount; ++c) {
        SCOPED_TRACE(testing::Message() << "client " << c);
        Stream &s = streams[c];
        ASSERT_NE(s.index, 0);
        const std::vector<Bytes> &got = requests_[s.index];
        ASSERT_EQ(got.size(), s.expected.size());
        for (std::size_t r = 0; r < got.size(); ++r) {
            ASSERT_EQ(got[r], s.expected[r]) << "request " << r;
        }
    }
    EXPECT_TRUE(closed_.empty());
}

TEST_F(IoTest, BadLengthsCloseOnlyThatClient) {
    struct Case {
        const char *what;
        std::uint32_t bigUnits;
    };
    const Case cases[] = {
        {"big length 0",                         0          },
        {"big length 1",                         1          },
        {"one unit past 4 MiB",                  1048577    },
        {"units whose byte count wraps 32 bits", 0x40000001u},
    };
    TestClient good(display_);
    int goodIndex = Connect(good);
    ASSERT_NE(goodIndex, 0);
    handler_ = [](ClientPtr client, const Bytes &request) {
        if (request[0] == 1) {
            client->big_requests = true;
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestClient bad(display_);
        int badIndex = Connect(bad);
        ASSERT_NE(badIndex, 0);
        Bytes request{20, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            request.push_back(static_cast<std::uint8_t>(c.bigUnits >> (8 * i)));
        }
        request.resize(64, 0xAB);
        bad.Send(request);
        good.Send(MakeRequest(30, 1, 8, false, 1));
        std::size_t before = requests_[goodIndex].size();
        ASSERT_TRUE(RunUntil(
            [&] { return IsClosed(badIndex) && requests_[goodIndex].size() == before + 1; }));
        EXPECT_EQ(requests_[badIndex].size(), 1u) << "a malformed request was handed on";
        bad.Receive(1, 1000);
        EXPECT_TRUE(bad.SawEndOfStream());
        closed_.clear();
        requests_.erase(badIndex);
    }
}

TEST_F(IoOneClientTest, BigRequestOfFourMebibytesIsAcceptedWithAnOrdinaryHeader) {
    clients[index]->big_requests = true;
    Bytes request = MakeRequest(40, 2, 4194304, true, 9);
    std::thread sender([&] { client->Send(request); });
    bool arrived = RunUntil([&] { return requests_[index].size() == 2; }, 20000);
    sender.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(requests_[index][1], AsHandled(request, true));
    EXPECT_EQ(clients[index]->req_len, 1048575u);
}

TEST_F(IoOneClientTest, NonBigLengthZeroIsAFourByteRequest) {
    client->Send(Bytes{50, 0, 0, 0, 51, 0, 1, 0});
    ASSERT_TRUE(RunUntil([&] { return requests_[index].size() == 3; }));
    EXPECT_EQ(requests_[index][1], (Bytes{50, 0, 0, 0}));
    EXPECT_EQ(requests_[index][2], (Bytes{51, 0, 1, 0}));
}

TEST_F(IoOneClientTest, RequestsOfTheOtherByteOrderAreMeasuredInIt) {
    clients[index]->swapped = true;
    clients[index]->big_requests = true;
    // Lengths most significant byte first: 3 units, then a big request of 70000 units.
    Bytes small{55, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8};
    Bytes big(280000, 9);
    big[0] = 56;
    big[1] = 0;
    big[2] = big[3] = 0;
    big[4] = 0;
    big[5] = 0x01;
    big[6] = 0x11;
    big[7] = 0x70; // 70000 = 0x00011170
    Bytes both = small;
    both.insert(both.end(), big.begin(), big.end());
    std::thread sender([&] { client->Send(both); });
    bool arrived = RunUntil([&] { return requests_[index].size() == 3; });
    sender.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(requests_[index][1], small);
    EXPECT_EQ(requests_[index][2], AsHandled(big, true));
    EXPECT_EQ(clients[index]->req_len, 69999u);
}

TEST_F(IoOneClientTest, PadBytesAreWrittenAsZeros) {
    // Fill a buffer with non-zero bytes first, so a reused buffer holds old data.
    Bytes ones(4096, 0xFF);
    ASSERT_EQ(WriteClientOutput(clients[index], 4096, ones.data()), 4096);
    FlushAllClients();
    ASSERT_EQ(client->Receive(4096, 2000), ones);
    Bytes expected;
    for (int count = 1; count <= 7; ++count) {
        ASSERT_EQ(WriteClientOutput(clients[index], count, ones.data()), count);
        expected.insert(expected.end(), count, 0xFF);
        expected.insert(expected.end(), (4 - count % 4) % 4, 0);
    }
    EXPECT_EQ(WriteClientOutput(clients[index], 0, ones.data()), 0);
    // A write larger than the buffer goes out through the flush with its own padding.
    Bytes large(5001, 0xFF);
    ASSERT_EQ(WriteClientOutput(clients[index], 5001, large.data()), 5001);
    expected.insert(expected.end(), large.begin(), large.end());
    expected.insert(expected.end(), 3, 0);
    FlushAllClients();
    EXPECT_EQ(client->Receive(expected.size(), 2000), expected);
}

TEST_F(IoTest, SlowReaderGetsAllItsOutputWithoutBlockingOthers) {
    TestClient slow(display_, 4096);
    TestClient fast(display_);
    int slowIndex = Connect(slow);
    int fastIndex = Connect(fast);
    ASSERT_NE(slowIndex, 0);
    ASSERT_NE(fastIndex, 0);

    // The slow client asks for 10 MB of replies of odd sizes; the fast one for echoes.
    Bytes expectedSlow;
    bool sawWriteBlocked = false;
    handler_ = [&](ClientPtr client, const Bytes &request) {
        if (request[0] == 60) {
            for (int i = 0; i < 2000; ++i) {
                Bytes reply(5000 + static_cast<std::size_t>(i % 7));
                for (std::size_t b = 0; b < reply.size(); ++b) {
                    reply[b] = static_cast<std::uint8_t>(1 + (i + b) % 250);
                }
                ASSERT_EQ(WriteClientOutput(client, static_cast<int>(reply.size()), reply.data()),
                          static_cast<int>(reply.size()));
                expectedSlow.insert(expectedSlow.end(), reply.begin(), reply.end());
                expectedSlow.insert(expectedSlow.end(), (4 - reply.size() % 4) % 4, 0);
                sawWriteBlocked |= AnyWriteBlocked;
            }
        } else if (request[0] == 61) {
            (void)WriteClientOutput(client, static_cast<int>(request.size()), request.data());
        }
    };
    slow.Send(MakeRequest(60, 0, 4, false, 0));
    ASSERT_TRUE(RunUntil([&] { return requests_[slowIndex].size() == 2; }));
    EXPECT_TRUE(sawWriteBlocked);
    EXPECT_TRUE(SocketSetContains(WriteBlockedClients, ServerSocketOf(slow)));
    for (const OutputBuffer *b = clients[slowIndex]->osPrivate->output; b != nullptr; b = b->next) {
        ASSERT_LE(b->byteCount, b->size);
    }

    Bytes expectedFast;
    for (int i = 0; i < 50; ++i) {
        Bytes request = MakeRequest(61, 0, 4 + 4 * static_cast<std::size_t>(i), false,
                                    static_cast<std::uint32_t>(i));
        fast.Send(request);
        expectedFast.insert(expectedFast.end(), request.begin(), request.end());
        Round(10);
    }
    Bytes gotFast;
    ASSERT_TRUE(RunUntil([&] {
        Bytes more = fast.Receive(expectedFast.size() - gotFast.size(), 10);
        gotFast.insert(gotFast.end(), more.begin(), more.end());
        return gotFast.size() == expectedFast.size();
    }));
    EXPECT_EQ(gotFast, expectedFast);

    // Now the slow client reads everything while the server keeps flushing.
    Bytes gotSlow;
    ASSERT_TRUE(RunUntil(
        [&] {
            Bytes more = slow.Receive(expectedSlow.size() - gotSlow.size(), 5);
            gotSlow.insert(gotSlow.end(), more.begin(), more.end());
            return gotSlow.size() == expectedSlow.size();
        },
        30000));
    EXPECT_TRUE(gotSlow == expectedSlow);
    EXPECT_FALSE(AnyWriteBlocked);
}

TEST_F(IoTest, ClientsThatDisconnectMidRequestOrMidWriteCostOnlyThemselves) {
    TestClient steady(display_);
    TestClient halfRequest(display_);
    TestClient gone(display_, 4096);
    int steadyIndex = Connect(steady);
    int halfIndex = Connect(halfRequest);
    int goneIndex = Connect(gone);
    ASSERT_TRUE(steadyIndex != 0 && halfIndex != 0 && goneIndex != 0);

    // Half of a 400-byte request, then the client goes.
    Bytes request = MakeRequest(70, 0, 400, false, 3);
    halfRequest.Send(Bytes(request.begin(), request.begin() + 200));
    Round(20);
    halfRequest.Close();

    // Output the client will never read, then it goes while the server still writes.
    handler_ = [&](ClientPtr client, const Bytes &r) {
        if (r[0] == 71) {
            Bytes reply(65536, 7);
            for (int i = 0; i < 64; ++i) {
                if (WriteClientOutput(client, static_cast<int>(reply.size()), reply.data()) < 0) {
                    break;
                }
            }
        } else if (r[0] == 72) {
            (void)WriteClientOutput(client, static_cast<int>(r.size()), r.data());
        }
    };
    gone.Send(MakeRequest(71, 0, 4, false, 0));
    ASSERT_TRUE(RunUntil([&] { return requests_[goneIndex].size() == 2; }));
    gone.Close();

    ASSERT_TRUE(RunUntil([&] { return IsClosed(halfIndex) && IsClosed(goneIndex); }));
    Bytes echo = MakeRequest(72, 0, 12, false, 5);
    steady.Send(echo);
    Bytes got;
    ASSERT_TRUE(RunUntil([&] {
        Bytes more = steady.Receive(echo.size() - got.size(), 10);
        got.insert(got.end(), more.begin(), more.end());
        return got.size() == echo.size();
    }));
    EXPECT_EQ(got, echo);
    EXPECT_FALSE(IsClosed(steadyIndex));
}

TEST_F(IoOneClientTest, PeekSkipRewindAndInject) {
    Bytes first = MakeRequest(80, 0, 8, false, 1);
    Bytes second = MakeRequest(81, 0, 12, false, 2);
    Bytes third = MakeRequest(82, 0, 16, false, 3);
    Bytes partial = MakeRequest(83, 0, 40, false, 4);
    Bytes all = first;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), third.begin(), third.end());
    all.insert(all.end(), partial.begin(), partial.begin() + 20);

    bool rewound = false;
    std::vector<Bytes> seen;
    handler_ = [&](ClientPtr c, const Bytes &r) {
        seen.push_back(r);
        if (r[0] == 80) {
            std::uint8_t *next = PeekNextRequest(nullptr, c);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(Bytes(next, next + second.size()), second);
            std::uint8_t *after = PeekNextRequest(next, c);
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after[0], 82);
            // A partially received request is never offered.
            EXPECT_EQ(PeekNextRequest(after, c), nullptr);
            int sequence = c->sequence;
            SkipPeekedRequests(next, c, 1);
            EXPECT_EQ(c->sequence, sequence + 1);
        } else if (r[0] == 82 && !rewound) {
            rewound = true;
            RewindCurrentRequest(c);
        } else if (r[0] == 82) {
            const std::uint8_t injected[8] = {90, 0, 2, 0, 1, 2, 3, 4};
            ASSERT_TRUE(InjectClientRequest(c, injected, sizeof injected));
        }
    };
    client->Send(all);
    ASSERT_TRUE(RunUntil([&] { return seen.size() >= 4; }));
    // The second request was consumed by the look-ahead; the third is read twice (rewound),
    // then the injected request comes before the rest of the input.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], first);
    EXPECT_EQ(seen[1], third);
    EXPECT_EQ(seen[2], third);
    EXPECT_EQ(seen[3], (Bytes{90, 0, 2, 0, 1, 2, 3, 4}));
    client->Send(Bytes(partial.begin() + 20, partial.end()));
    ASSERT_TRUE(RunUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen[4], partial);
}

TEST_F(IoOneClientTest, RewoundBigRequestIsReadAgainWhole) {
    clients[index]->big_requests = true;
    Bytes big = MakeRequest(85, 0, 300000, true, 6);
    int reads = 0;
    handler_ = [&](ClientPtr c, const Bytes &r) {
        if (r[0] == 85 && ++reads == 1) {
            RewindCurrentRequest(c);
        }
    };
    std::thread sender([&] { client->Send(big); });
    bool done = RunUntil([&] { return reads == 2; });
    sender.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(requests_[index].size(), 3u);
    EXPECT_EQ(requests_[index][1], AsHandled(big, true));
    EXPECT_EQ(requests_[index][2], AsHandled(big, true));
}

TEST_F(IoTest, FairnessKeepsRepeatedOpcodesTogetherAndEndsTheTurnAtAChange) {
    TestClient repeating(display_);
    TestClient switching(display_);
    TestClient alternating(display_);
    int repeatingIndex = Connect(repeating);
    int switchingIndex = Connect(switching);
    int alternatingIndex = Connect(alternating);
    ASSERT_TRUE(repeatingIndex != 0 && switchingIndex != 0 && alternatingIndex != 0);
    Bytes same;
    Bytes change;
    Bytes alternate;
    for (int i = 0; i < 40; ++i) {
        auto seed = static_cast<std::uint32_t>(i);
        Bytes a = MakeRequest(100, 0, 1000, false, seed);
        Bytes b = MakeRequest(i < 16 ? 100 : 101, 0, 1000, false, seed);
        Bytes c = MakeRequest(static_cast<std::uint8_t>(100 + i % 2), 0, 1000, false, seed);
        same.insert(same.end(), a.begin(), a.end());
        change.insert(change.end(), b.begin(), b.end());
        alternate.insert(alternate.end(), c.begin(), c.end());
    }
    repeating.Send(same);
    switching.Send(change);
    alternating.Send(alternate);
    ASSERT_TRUE(RunUntil([&] {
        return requests_[repeatingIndex].size() == 41 && requests_[switchingIndex].size() == 41 &&
               requests_[alternatingIndex].size() == 41;
    }));
    // Requests in the client's first turn after its connection prefix.
    auto firstTurn = [&](int index) {
        const std::vector<int> &turns = turnOf_[index];
        return std::count(turns.begin(), turns.end(), turns[1]);
    };
    // One opcode keeps the turn across every refill of the input buffer.
    EXPECT_EQ(firstTurn(repeatingIndex), 40);
    // The request that reaches 16384 bytes with another opcode ends the turn.
    EXPECT_EQ(firstTurn(switchingIndex), 17);
    // Changing opcodes give the turn up when the buffered requests run out.
    EXPECT_LT(firstTurn(alternatingIndex), 17);
}

} // namespace

namespace {

struct CallbackSeen {
    std::vector<ReplyInfoRec> replies;
    std::vector<Bytes> skipped;
    int flushes = 0;
};

void SeeReply(CallbackListPtr *, void *data, void *callData) {
    static_cast<CallbackSeen *>(data)->replies.push_back(*static_cast<ReplyInfoRec *>(callData));
}

void SeeSkipped(CallbackListPtr *, void *data, void *callData) {
    auto *info = static_cast<SkippedRequestInfoRec *>(callData);
    static_cast<CallbackSeen *>(data)->skipped.emplace_back(info->request, info->request + 4);
}

void SeeFlush(CallbackListPtr *, void *data, void *) {
    ++static_cast<CallbackSeen *>(data)->flushes;
}

} // namespace

TEST_F(IoOneClientTest, CallbackListsSeeReplyPiecesSkippedRequestsAndFlushes) {
    CallbackSeen seen;
    ASSERT_TRUE(AddCallback(&ReplyCallback, SeeReply, &seen));
    ASSERT_TRUE(AddCallback(&SkippedRequestsCallback, SeeSkipped, &seen));
    ASSERT_TRUE(AddCallback(&FlushCallback, SeeFlush, &seen));
    ClientPtr c = clients[index];
    // The set-up answer (sequence 0) starts with 1 but is no reply.
    c->sequence = 0;
    Bytes setup(40, 0);
    setup[0] = 1;
    ASSERT_EQ(WriteClientOutput(c, 40, setup.data()), 40);
    EXPECT_TRUE(seen.replies.empty());
    // A reply announcing 12 more bytes, then 10 of them (2 of padding).
    c->sequence = 5;
    Bytes header(32, 0);
    header[0] = 1;
    header[4] = 3;
    Bytes data(10, 7);
    ASSERT_EQ(WriteClientOutput(c, 32, header.data()), 32);
    ASSERT_EQ(WriteClientOutput(c, 10, data.data()), 10);
    ASSERT_EQ(seen.replies.size(), 2u);
    EXPECT_TRUE(seen.replies[0].startOfReply);
    EXPECT_EQ(seen.replies[0].dataLenBytes, 32);
    EXPECT_EQ(seen.replies[0].bytesRemaining, 12u);
    EXPECT_FALSE(seen.replies[1].startOfReply);
    EXPECT_EQ(seen.replies[1].dataLenBytes, 12);
    EXPECT_EQ(seen.replies[1].padBytes, 2);
    EXPECT_EQ(seen.replies[1].bytesRemaining, 0u);
    EXPECT_EQ(c->replyBytesRemaining, 0u);
    FlushAllClients();
    EXPECT_EQ(seen.flushes, 1);

    Bytes first = MakeRequest(80, 0, 8, false, 1);
    Bytes second = MakeRequest(81, 0, 12, false, 2);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    int handled = 0;
    handler_ = [&](ClientPtr current, const Bytes &r) {
        ++handled;
        if (r[0] == 80) {
            std::uint8_t *next = PeekNextRequest(nullptr, current);
            ASSERT_NE(next, nullptr);
            SkipPeekedRequests(next, current, 1);
        }
    };
    client->Send(both);
    ASSERT_TRUE(RunUntil([&] { return handled >= 1 && !seen.skipped.empty(); }));
    ASSERT_EQ(seen.skipped.size(), 1u);
    EXPECT_EQ(seen.skipped[0], Bytes(second.begin(), second.begin() + 4));
    (void)DeleteCallback(&ReplyCallback, SeeReply, &seen);
    (void)DeleteCallback(&SkippedRequestsCallback, SeeSkipped, &seen);
    (void)DeleteCallback(&FlushCallback, SeeFlush, &seen);
}

// Under Win32s a long reply is pushed out while it is produced: the flush goes on until the
// client has taken everything, or ends at the deadline when it takes nothing. Elsewhere the
// socket wait does that work and the flush does nothing.
TEST_F(IoTest, FlushUntilWritesPendingOutputOnlyUnderWin32s) {
    TestClient slow(display_, 4096);
    int index = Connect(slow);
    ASSERT_NE(index, 0);
    ClientPtr client = clients[index];
    Bytes block(65536, 0x5A);
    std::size_t written = 0;
    while (!ClientOutputWaiting()) {
        ASSERT_EQ(WriteClientOutput(client, static_cast<int>(block.size()), block.data()),
                  static_cast<int>(block.size()));
        written += block.size();
        ASSERT_LT(written, std::size_t{64} << 20);
    }
    auto pending = [&] { return client->osPrivate->output != nullptr; };

    FlushClientUntil(client, GetTickCount() + 60000);
    EXPECT_TRUE(pending());

    platform::testing::SetWindowsVersion(VER_PLATFORM_WIN32s, 3, 10, 0);
    platform::testing::FreezeTickCount(1000);
    platform::testing::SetFrozenTickStep(1);
    FlushClientUntil(client, 1200);
    EXPECT_TRUE(pending());
    EXPECT_GE(GetTickCount(), 1200u);
    platform::testing::ThawTickCount();

    Bytes received;
    std::thread reader([&] { received = slow.Receive(written, 30000); });
    FlushClientUntil(client, GetTickCount() + 30000);
    EXPECT_FALSE(pending());
    EXPECT_FALSE(ClientOutputWaiting());
    reader.join();
    platform::testing::ResetWindowsVersion();
    EXPECT_EQ(received.size(), written);
    EXPECT_TRUE(
        std::all_of(received.begin(), received.end(), [](std::uint8_t b) { return b == 0x5A; }));
}
