// A flo run paused at the end of its slice, its client held meanwhile, on a real loopback
// connection: the client's flo is a stored photoflo of an ImportClient element whose activation
// takes the whole slice and stays ready, and an ExportClient element. One pass of the server's
// work queue (the paused runs' next slices) must free the flo of a client that has gone, and give
// it no slice more when a request it sent before going still waits in its socket (that request
// is served, then the end of the connection closes the client); the requests of a client that
// is still there wait for it.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/extension.h"
#include "core/resources/resource.h"
#include "core/work_queue.h"
#include "tests/os/os_harness.h"
#include "tests/xie/protocol/flo_fixture.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_extension.h"
#include "xie/protocol/xie_protocol.h"

namespace {

using flo_fixture::DefineClientElement;
using flo_fixture::ExportType;
using flo_fixture::ImportType;
using harness::Bytes;
using harness::TestClient;

bool slow = true;    // the import's activation takes its whole slice
int activations = 0; // of the import

// Takes the rest of the slice and keeps everything, so that the element stays ready and the
// run pauses; once not slow, it stops being ready and the run waits for client data.
int ActivateSlowly(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    ++activations;
    if (!slow) {
        rt->receptor[0].ready = 0;
        return 0;
    }
    while (!FloSliceOver(flo->floTex)) {
    }
    return 1;
}
int AnalyzeSlowImport(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{flo_fixture::Create, flo_fixture::InitImport, ActivateSlowly, nullptr,
                              flo_fixture::Reset,  flo_fixture::Destroy};
    return 1;
}

enum class Leaving {
    Closed,              // the client closes with nothing unread
    ClosedAfterARequest, // it sent a request, then closed: the request is in front of the end
    // It sent more requests than the server's input buffer holds, then closed: the end shows
    // behind them all the same.
    ClosedAfterManyRequests,
    Stays, // it sends a request and stays
};

class HeldClientFixture : public harness::Server {
  protected:
    void SetUp() override {
        harness::Server::SetUp();
        ASSERT_TRUE(xie_.Begin());
        xie_.Install(DefineClientElement<1>, AnalyzeSlowImport, flo_fixture::AnalyzeExport);
        slow = true;
        activations = 0;
    }
    void TearDown() override {
        harness::Server::TearDown(); // closes the clients, with their resources
        EXPECT_EQ(xie_.End(), 0) << "XIE blocks left behind";
    }

    int Run(ClientPtr client, std::vector<std::uint8_t> request, int (*handler)(ClientPtr)) {
        request.resize((request.size() + 3) / 4 * 4);
        client->requestBuffer = request.data();
        client->req_len = static_cast<std::uint32_t>(request.size() / 4);
        ++client->sequence;
        return handler(client);
    }
    template <typename T> static std::vector<std::uint8_t> Wire(const T &fixed) {
        std::vector<std::uint8_t> bytes(sizeof fixed);
        std::memcpy(bytes.data(), &fixed, sizeof fixed);
        return bytes;
    }

    // The client's stored flo `floID`, created, started and fed four bytes.
    void StartFlo(ClientPtr client, XID floID) {
        const wire::xie::Flo elements[2] = {
            {ImportType, 1},
            {ExportType, 1}
        };
        std::vector<std::uint8_t> create = Wire(wire::xie::CreatePhotofloRequest{
            0, wire::xie::CreatePhotofloRequest::kMinor, 5, floID, 2, {}});
        create.insert(create.end(), reinterpret_cast<const std::uint8_t *>(elements),
                      reinterpret_cast<const std::uint8_t *>(elements) + sizeof elements);
        ASSERT_EQ(Run(client, create, ProcCreatePhotoflo), Success);
        ASSERT_EQ(Run(client,
                      Wire(wire::xie::ExecutePhotofloRequest{
                          0, wire::xie::ExecutePhotofloRequest::kMinor, 3, floID, 0, {}}),
                      ProcExecutePhotoflo),
                  Success);
        Feed(client, floID);
    }
    void Feed(ClientPtr client, XID floID) {
        std::vector<std::uint8_t> put = Wire(wire::xie::PutClientDataRequest{
            0, wire::xie::PutClientDataRequest::kMinor, 6, 0, floID, 1, 0, 0, 4});
        put.insert(put.end(), {1, 2, 3, 4});
        ASSERT_EQ(Run(client, put, ProcPutClientData), Success);
    }

    // The client's stored flo, started and fed: its run pauses at the end of its first slice
    // and the client is held.
    void StartPausedFlo(ClientPtr client) {
        floID_ = client->clientAsMask | 5;
        StartFlo(client, floID_);
        if (HasFatalFailure()) {
            return;
        }
        flo_ = LookupFlo(0, floID_);
        ASSERT_NE(flo_, nullptr);
        ASSERT_TRUE(FloRunPaused(flo_));
        ASSERT_FALSE(SocketSetContains(ServedClients, client->osPrivate->socket)); // held
    }

    // Connects the peer (its client's index in index) and starts its paused flo.
    void ConnectWithPausedFlo(TestClient &peer, int &index) {
        index = Connect(peer);
        ASSERT_NE(index, 0);
        StartPausedFlo(clients[index]);
    }

    flo_fixture::XieServer xie_;
    XID floID_ = 0;
    PhotofloPtr flo_ = nullptr;
};

class HeldClientTest : public HeldClientFixture, public ::testing::WithParamInterface<Leaving> {};
using GoneReaderTest = HeldClientFixture;

TEST_P(HeldClientTest, AGoneClientsRunStopsInOnePass) {
    TestClient peer(display_);
    int index = 0;
    ConnectWithPausedFlo(peer, index);
    if (HasFatalFailure()) {
        return;
    }
    ClientPtr client = clients[index];
    const Bytes request = harness::MakeRequest(43, 0, 4, false, 1); // GetInputFocus
    const std::size_t sent = GetParam() == Leaving::ClosedAfterManyRequests ? 4000 : 1;
    if (GetParam() != Leaving::Closed) {
        Bytes all;
        for (std::size_t i = 0; i < sent; ++i) {
            all.insert(all.end(), request.begin(), request.end());
        }
        peer.Send(all);
    }
    if (GetParam() != Leaving::Stays) {
        peer.Close(); // on loopback the end is in the server's socket when this returns
    }
    const int before = activations;

    ProcessWorkQueue(); // the paused runs' next slices: one pass

    const std::size_t seen = requests_[index].size();
    switch (GetParam()) {
    case Leaving::Closed:
        // Nothing of it left to serve: closed at once, and its flo freed with it.
        EXPECT_EQ(activations, before);
        EXPECT_EQ(clients[index], nullptr);
        EXPECT_EQ(LookupIDByType(floID_, RT_PHOTOFLO), nullptr);
        break;
    case Leaving::ClosedAfterARequest:
    case Leaving::ClosedAfterManyRequests:
        // No slice more; its last requests are served, then the end of its connection closes
        // it and its flo goes.
        EXPECT_EQ(activations, before);
        EXPECT_FALSE(FloRunPaused(flo_));
        ASSERT_TRUE(RunUntil([&] { return IsClosed(index); }));
        ASSERT_EQ(requests_[index].size(), seen + sent);
        EXPECT_EQ(requests_[index].back(), request);
        EXPECT_EQ(activations, before);
        EXPECT_EQ(LookupIDByType(floID_, RT_PHOTOFLO), nullptr);
        break;
    case Leaving::Stays:
        // Its flo had its slice and is paused again; the request it sent while held waits for
        // it, and is served once the run waits for client data.
        EXPECT_GT(activations, before);
        ASSERT_EQ(clients[index], client);
        ASSERT_EQ(LookupIDByType(floID_, RT_PHOTOFLO), flo_);
        EXPECT_TRUE(FloRunPaused(flo_));
        slow = false;
        ProcessWorkQueue();
        EXPECT_FALSE(FloRunPaused(flo_));
        EXPECT_EQ(flo_->flags & FLO_ACTIVE, FLO_ACTIVE);
        ASSERT_TRUE(RunUntil([&] { return requests_[index].size() > seen; }));
        EXPECT_EQ(requests_[index].back(), request);
        EXPECT_FALSE(IsClosed(index));
        break;
    }
}

// A client that went while its flo ran, with requests behind its end: when the server sees
// the end, the flo, whose export goes only to it, is abandoned. It holds nothing more and stays
// active without running: the data the requests left behind feed it, and a flo they start, run
// no element, and an Await on it does not wait. The client is closed after them as before.
TEST_F(GoneReaderTest, AGoneClientsFlosRunNoMore) {
    TestClient peer(display_);
    int index = 0;
    ConnectWithPausedFlo(peer, index);
    if (HasFatalFailure()) {
        return;
    }
    ClientPtr client = clients[index];
    const XID second = client->clientAsMask | 6;
    bool served = false;
    // The request left behind the end stands for those the client sent before it went.
    handler_ = [&](ClientPtr from, const Bytes &) {
        if (from != client || served) {
            return;
        }
        served = true;
        Feed(client, floID_);
        StartFlo(client, second);
        PhotofloPtr started = LookupFlo(0, second);
        ASSERT_NE(started, nullptr);
        EXPECT_EQ(started->flags & (FLO_ACTIVE | FLO_ABANDONED), FLO_ACTIVE | FLO_ABANDONED);
        EXPECT_EQ(
            Run(client,
                Wire(wire::xie::AwaitRequest{0, wire::xie::AwaitRequest::kMinor, 3, 0, floID_}),
                ProcAwait),
            Success);
        EXPECT_EQ(flo_->waitingCount, 0);
    };
    peer.Send(harness::MakeRequest(43, 0, 4, false, 1)); // GetInputFocus
    peer.Close();
    const int before = activations;

    ProcessWorkQueue(); // the end is seen

    EXPECT_EQ(activations, before);
    EXPECT_EQ(flo_->flags & (FLO_ACTIVE | FLO_ABANDONED), FLO_ACTIVE | FLO_ABANDONED);
    EXPECT_FALSE(FloRunPaused(flo_));
    EXPECT_EQ(flo_->floTex->stripBytes, 0U);
    EXPECT_EQ(XieClientStripBytes[index], 0U);
    ASSERT_TRUE(RunUntil([&] { return IsClosed(index); }));
    EXPECT_TRUE(served);
    EXPECT_EQ(activations, before);
    EXPECT_EQ(LookupIDByType(floID_, RT_PHOTOFLO), nullptr);
    EXPECT_EQ(LookupIDByType(second, RT_PHOTOFLO), nullptr);
}

std::string LeavingName(const ::testing::TestParamInfo<Leaving> &info) {
    const char *const names[] = {"Closed", "ClosedAfterARequest", "ClosedAfterManyRequests",
                                 "Stays"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Clients, HeldClientTest,
                         ::testing::Values(Leaving::Closed, Leaving::ClosedAfterARequest,
                                           Leaving::ClosedAfterManyRequests, Leaving::Stays),
                         LeavingName);

} // namespace
