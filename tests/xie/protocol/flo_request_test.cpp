// The photoflo requests against a running stored flo of synthetic elements: an ImportClient
// element (type 1, client unit size 2) and an ExportClient element (type 3). The requesting
// client has no connection, so nothing is written; the flo's own records show the outcome.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/extension.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "os/connection.h"
#include "tests/xie/protocol/flo_fixture.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_extension.h"
#include "xie/protocol/xie_protocol.h"

namespace {

using flo_fixture::DefineClientElement;
using flo_fixture::Destroy;
using flo_fixture::ExportType;
using flo_fixture::ImportType;
using flo_fixture::Reset;

int debriefs = 0;
int debriefOk = -1;
int Debrief(PhotofloPtr, ElementPtr element, int ok) {
    if ((element->flags & ELEMENT_EXPORT) != 0) {
        ++debriefs;
        debriefOk = ok;
    }
    return 1;
}
int Create(PhotofloPtr flo, ElementPtr element) {
    element->prepOps.debrief = Debrief;
    return AllocElementPrivate(flo, element, 0, false, false);
}
int Activate(PhotofloPtr, ElementPtr, RuntimePtr) {
    return 0; // keeps everything: the flo stays active, waiting for more
}
int Analyze(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{Create, flo_fixture::InitExport, Activate, nullptr, Reset, Destroy};
    return 1;
}

class FloRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xie_.Begin());
        client_ = ClientRec{};
        client_.index = 1;
        client_.clientAsMask = static_cast<XID>(1) << CLIENTOFFSET;
        client_.clientGone = true; // nothing is written to it
        ASSERT_TRUE(InitClientResources(&client_));
        xie_.Install(DefineClientElement<2>, passThrough_ ? flo_fixture::AnalyzeImport : Analyze,
                     passThrough_ ? flo_fixture::AnalyzeExport : Analyze);
        debriefs = 0;
        debriefOk = -1;
        floID_ = client_.clientAsMask | 5;
        const wire::xie::Flo elements[2] = {
            {ImportType, 1},
            {ExportType, 1}
        };
        std::vector<std::uint8_t> request(sizeof(wire::xie::CreatePhotofloRequest));
        wire::xie::CreatePhotofloRequest create{
            0, wire::xie::CreatePhotofloRequest::kMinor, 5, floID_, 2, {}};
        std::memcpy(request.data(), &create, sizeof create);
        request.insert(request.end(), reinterpret_cast<const std::uint8_t *>(elements),
                       reinterpret_cast<const std::uint8_t *>(elements) + sizeof elements);
        ASSERT_EQ(Run(request, ProcCreatePhotoflo), Success);
        flo_ = LookupFlo(0, floID_);
        ASSERT_NE(flo_, nullptr);
        const wire::xie::ExecutePhotofloRequest execute{
            0, wire::xie::ExecutePhotofloRequest::kMinor, 3, floID_, 1, {}};
        ASSERT_EQ(Send(execute, ProcExecutePhotoflo), Success);
        ASSERT_EQ(flo_->flags & FLO_ACTIVE, FLO_ACTIVE);
    }
    void TearDown() override {
        FreeClientResources(&client_);
        EXPECT_EQ(xie_.End(), 0) << "XIE blocks left behind";
    }

    int Run(std::vector<std::uint8_t> request, int (*handler)(ClientPtr),
            ClientPtr client = nullptr) {
        client = client != nullptr ? client : &client_;
        request.resize((request.size() + 3) / 4 * 4);
        client->requestBuffer = request.data();
        client->req_len = static_cast<std::uint32_t>(request.size() / 4);
        ++client->sequence;
        return handler(client);
    }
    template <typename T>
    int Send(const T &fixed, int (*handler)(ClientPtr), ClientPtr client = nullptr) {
        std::vector<std::uint8_t> request(sizeof fixed);
        std::memcpy(request.data(), &fixed, sizeof fixed);
        return Run(request, handler, client);
    }

    bool passThrough_ = false; // the flo_fixture elements, which pass the client's bytes on
    flo_fixture::XieServer xie_;
    ClientRec client_{};
    XID floID_ = 0;
    PhotofloPtr flo_ = nullptr;
};

TEST_F(FloRequestTest, GetClientDataChecksThePhototagFirst) {
    for (std::uint16_t tag : {0, 3, 1}) {
        const wire::xie::GetClientDataRequest get{
            0, wire::xie::GetClientDataRequest::kMinor, 5, 0, floID_, 100, tag, 0, 0};
        EXPECT_EQ(Send(get, ProcGetClientData), Success);
        EXPECT_EQ(flo_->error.floErrorCode, xieErrNoFloElement) << tag;
        EXPECT_EQ(flo_->error.phototag, tag);
        EXPECT_EQ(flo_->error.elemType, tag == 1 ? ImportType : 0);
        EXPECT_EQ(flo_->flags & FLO_ACTIVE, 0U); // the error ends the run
        if (tag != 1) {
            const wire::xie::ExecutePhotofloRequest execute{
                0, wire::xie::ExecutePhotofloRequest::kMinor, 3, floID_, 0, {}};
            ASSERT_EQ(Send(execute, ProcExecutePhotoflo), Success);
        }
    }
}

TEST_F(FloRequestTest, PutClientDataInWholeUnitsOnly) {
    std::vector<std::uint8_t> request(sizeof(wire::xie::PutClientDataRequest) + 4);
    const wire::xie::PutClientDataRequest put{
        0, wire::xie::PutClientDataRequest::kMinor, 6, 0, floID_, 1, 0, 0, 3};
    std::memcpy(request.data(), &put, sizeof put);
    EXPECT_EQ(Run(request, ProcPutClientData), Success);
    EXPECT_EQ(flo_->error.floErrorCode, xieErrNoFloValue);
    std::uint32_t value = 0;
    std::memcpy(&value, flo_->error.detail, sizeof value);
    EXPECT_EQ(value, 3U);
    EXPECT_EQ(debriefs, 1);
    EXPECT_EQ(debriefOk, 0);
    // A count past the request: BadLength before anything else.
    wire::xie::PutClientDataRequest wrap = put;
    wrap.byteCount = 0xFFFFFFFDU;
    wrap.length = 5;
    EXPECT_EQ(Send(wrap, ProcPutClientData), BadLength);
}

TEST_F(FloRequestTest, AbortEndsTheRunWithoutResults) {
    const wire::xie::AbortRequest abort{0, wire::xie::AbortRequest::kMinor, 3, 0, floID_};
    EXPECT_EQ(Send(abort, ProcAbort), Success);
    EXPECT_EQ(flo_->flags & FLO_ACTIVE, 0U);
    EXPECT_EQ(flo_->flags & FLO_ABORTED, FLO_ABORTED);
    EXPECT_EQ(debriefs, 1);
    EXPECT_EQ(debriefOk, 0);
    // Inactive now: a second Abort does nothing.
    EXPECT_EQ(Send(abort, ProcAbort), Success);
    EXPECT_EQ(debriefs, 1);
}

TEST_F(FloRequestTest, DestroyingAnActiveFloEndsItWithoutResults) {
    const wire::xie::DestroyPhotofloRequest destroy{0, wire::xie::DestroyPhotofloRequest::kMinor, 2,
                                                    floID_};
    EXPECT_EQ(Send(destroy, ProcDestroyPhotoflo), Success);
    EXPECT_EQ(LookupFlo(0, floID_), nullptr);
    EXPECT_EQ(debriefs, 1);
    EXPECT_EQ(debriefOk, 0);
}

TEST_F(FloRequestTest, RequestsOnAnActiveFloAreFloAccess) {
    const wire::xie::ExecutePhotofloRequest execute{
        0, wire::xie::ExecutePhotofloRequest::kMinor, 3, floID_, 0, {}};
    EXPECT_EQ(Send(execute, ProcExecutePhotoflo), Success);
    EXPECT_EQ(flo_->error.floErrorCode, xieErrNoFloAccess);
    EXPECT_EQ(flo_->flags & FLO_ACTIVE, FLO_ACTIVE); // it fails at its next step
}

// Await on a running flo suspends the waiting client until the flo ends, however it ends.
enum class Ending {
    Finish,      // the client's bytes delivered back
    FinishEmpty, // a stream of no bytes delivered back
    Terminate,   // the client stops fetching
    Fail,        // bytes in parts of a unit: FloValue
    Abort,
    Destroy,
};

class AwaitTest : public FloRequestTest, public ::testing::WithParamInterface<Ending> {
  protected:
    AwaitTest() { passThrough_ = true; }
    void TearDown() override {
        for (SocketSet *set : {&ServedClients, &WatchedSockets, &ReadySockets}) {
            SocketSetRemove(*set, connection_.socket);
        }
        clients[2] = nullptr;
        FloRequestTest::TearDown();
    }

    int Put(std::vector<std::uint8_t> bytes, bool final) {
        const auto length = static_cast<std::uint16_t>(5 + (bytes.size() + 3) / 4);
        const wire::xie::PutClientDataRequest put{0,
                                                  wire::xie::PutClientDataRequest::kMinor,
                                                  length,
                                                  0,
                                                  floID_,
                                                  1,
                                                  static_cast<std::uint8_t>(final ? 1 : 0),
                                                  0,
                                                  static_cast<std::uint32_t>(bytes.size())};
        std::vector<std::uint8_t> request(sizeof put);
        std::memcpy(request.data(), &put, sizeof put);
        request.insert(request.end(), bytes.begin(), bytes.end());
        return Run(request, ProcPutClientData);
    }
    int Get(std::uint32_t maxBytes, bool terminate) {
        const wire::xie::GetClientDataRequest get{
            0, wire::xie::GetClientDataRequest::kMinor,      5, 0, floID_, maxBytes,
            2, static_cast<std::uint8_t>(terminate ? 1 : 0), 0};
        return Send(get, ProcGetClientData);
    }
    bool Suspended() const { return !SocketSetContains(ServedClients, connection_.socket); }

    ClientRec waiter_{};
    ClientConnection connection_{};
};

TEST_P(AwaitTest, WaiterResumesWhenTheFloEnds) {
    waiter_.index = 2;
    waiter_.osPrivate = &connection_;
    connection_.socket = 4200;
    clients[2] = &waiter_;
    SocketSetAdd(ServedClients, connection_.socket);
    SocketSetAdd(WatchedSockets, connection_.socket);
    const wire::xie::AwaitRequest await{0, wire::xie::AwaitRequest::kMinor, 3, 0, floID_};
    ASSERT_EQ(Send(await, ProcAwait, &waiter_), Success);
    EXPECT_TRUE(Suspended());

    switch (GetParam()) {
    case Ending::Finish:
        ASSERT_EQ(Put({1, 2, 3, 4}, true), Success);
        EXPECT_TRUE(Suspended()); // the bytes wait to be fetched
        ASSERT_EQ(Get(100, false), Success);
        break;
    case Ending::FinishEmpty:
        ASSERT_EQ(Put({}, true), Success);
        EXPECT_TRUE(Suspended());
        ASSERT_EQ(Get(100, false), Success);
        break;
    case Ending::Terminate:
        ASSERT_EQ(Put({1, 2, 3, 4}, true), Success);
        EXPECT_TRUE(Suspended());
        ASSERT_EQ(Get(0, true), Success);
        break;
    case Ending::Fail:
        ASSERT_EQ(Put({1, 2, 3}, true), Success);
        EXPECT_EQ(flo_->error.floErrorCode, xieErrNoFloValue);
        break;
    case Ending::Abort: {
        const wire::xie::AbortRequest abort{0, wire::xie::AbortRequest::kMinor, 3, 0, floID_};
        ASSERT_EQ(Send(abort, ProcAbort), Success);
        break;
    }
    case Ending::Destroy: {
        const wire::xie::DestroyPhotofloRequest destroy{
            0, wire::xie::DestroyPhotofloRequest::kMinor, 2, floID_};
        ASSERT_EQ(Send(destroy, ProcDestroyPhotoflo), Success);
        break;
    }
    }
    EXPECT_FALSE(Suspended());
    if (GetParam() != Ending::Destroy) {
        EXPECT_EQ(flo_->flags & FLO_ACTIVE, 0U);
        EXPECT_EQ(FloError(flo_), GetParam() == Ending::Fail);
        EXPECT_EQ(flo_->waitingCount, 0);
    }
}

std::string EndingName(const ::testing::TestParamInfo<Ending> &info) {
    const char *const names[] = {"Finish", "FinishEmpty", "Terminate", "Fail", "Abort", "Destroy"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, AwaitTest,
                         ::testing::Values(Ending::Finish, Ending::FinishEmpty, Ending::Terminate,
                                           Ending::Fail, Ending::Abort, Ending::Destroy),
                         EndingName);

} // namespace
