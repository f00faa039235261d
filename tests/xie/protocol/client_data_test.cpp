// Client data through a synthetic pass-through flo: an ImportClient element (type 1) whose
// consumed bytes the strip manager re-blocks, and an ExportClient element (type 3) that keeps
// what reaches it for GetClientData.
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "core/client.h"
#include "os/connection.h"
#include "os/io.h"
#include "tests/xie/protocol/flo_fixture.h"
#include "tests/xie/protocol/held_memory.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

using namespace flo_fixture;

class ClientDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        held_ = XieHeld{};
        ElementTable[ImportType] = DefineClientElement<4>;
        ElementTable[ExportType] = DefineClientElement<4>;
        AnalyzeTable[ImportType] = AnalyzeImport;
        AnalyzeTable[ExportType] = AnalyzeExport;
        client_.clientGone = true; // replies go nowhere; the strips show what was sent
        const wire::xie::Flo elements[2] = {
            {ImportType, 1},
            {ExportType, 1}
        };
        std::memcpy(request_, elements, sizeof elements);
        flo_ = BuildFlo(&client_, 2, request_, sizeof request_);
        ASSERT_NE(flo_, nullptr);
        ASSERT_FALSE(FloError(flo_));
        flo_->runClient = &client_;
        flo_->reqClient = &client_;
        ASSERT_EQ(AnalyzeFlo(flo_), 1);
        ASSERT_EQ(LinkFlo(flo_), 1);
        ASSERT_EQ(StartupFlo(flo_), 1); // waits for client data
    }
    void TearDown() override {
        (void)ShutdownFlo(flo_);
        (void)DestroyFlo(flo_);
        FreeFlo(flo_);
        ElementTable[ImportType] = BadElementType;
        ElementTable[ExportType] = BadElementType;
        AnalyzeTable[ImportType] = nullptr;
        AnalyzeTable[ExportType] = nullptr;
        ExpectNothingLeftSince(held_);
    }

    // One PutClientData: the bytes live in a buffer freed when the "request" returns, so that
    // ASan catches any later read of them.
    void Put(const std::vector<std::uint8_t> &bytes, bool final) {
        auto *request = new std::uint8_t[bytes.size() + 1];
        std::memcpy(request, bytes.data(), bytes.size());
        (void)flo_->reqVec->acceptClientData(flo_, flo_->elements[1], 0, request,
                                             static_cast<std::uint32_t>(bytes.size()), final);
        delete[] request;
        FinishPausedRun();
    }

    // A run that used up its time slice (a slow, loaded machine) waits for the server's next
    // turn; here it goes on at once, as the server would before the next request.
    void FinishPausedRun() {
        while (FloRunPaused(flo_)) {
            (void)RunScheduler(flo_, nullptr);
        }
    }

    void Deliver(std::uint32_t maxBytes) {
        (void)flo_->reqVec->deliverClientData(flo_, flo_->elements[2], 0, maxBytes, false);
        FinishPausedRun();
    }

    std::vector<std::uint32_t> HeldLengths() {
        std::vector<std::uint32_t> lengths;
        StripList *list = &flo_->elements[2]->outputs[0];
        for (DataStrip *s = list->flink; s != ListHead(list); s = s->flink) {
            lengths.push_back(s->length);
        }
        return lengths;
    }

    ClientRec client_{};
    std::uint8_t request_[8] = {};
    PhotofloPtr flo_ = nullptr;
    XieHeld held_;
};

TEST_F(ClientDataTest, OddChunksArriveInWholeStrips) {
    std::vector<std::uint8_t> all(3 * 8192 + 100);
    std::iota(all.begin(), all.end(), 0);
    std::size_t at = 0;
    for (std::size_t chunk : {1U, 4095U, 7U, 9000U, 3333U}) {
        Put(std::vector<std::uint8_t>(all.begin() + at, all.begin() + at + chunk), false);
        at += chunk;
    }
    EXPECT_EQ(flo_->flags & FLO_ACTIVE, FLO_ACTIVE);
    Put(std::vector<std::uint8_t>(all.begin() + at, all.end()), true);
    EXPECT_EQ(HeldLengths(), (std::vector<std::uint32_t>{8192, 8192, 8192, 100}));
    // The bytes arrived intact, in order, long after their requests were gone.
    std::vector<std::uint8_t> held;
    StripList *list = &flo_->elements[2]->outputs[0];
    for (DataStrip *s = list->flink; s != ListHead(list); s = s->flink) {
        held.insert(held.end(), s->data, s->data + s->length);
    }
    EXPECT_EQ(held, all);
    EXPECT_EQ(flo_->floTex->clientImports, 0U);
    // One wait at the start and one after each request: the flo still holds the bytes.
    EXPECT_EQ(flo_->floTex->yields, 7U);
    // The band has ended: more bytes for it are accepted and ignored.
    Put(std::vector<std::uint8_t>(50, 1), false);
    EXPECT_EQ(HeldLengths(), (std::vector<std::uint32_t>{8192, 8192, 8192, 100}));
    EXPECT_FALSE(FloError(flo_));
}

TEST_F(ClientDataTest, DeliveryKeepsWholeUnitsAndEndsTheFlo) {
    Put(std::vector<std::uint8_t>(10, 7), true);
    ASSERT_EQ(HeldLengths(), (std::vector<std::uint32_t>{10}));
    ElementDef *exporter = flo_->elements[2];
    // A unit size of 4 and a maximum of 7 deliver 4 bytes.
    (void)flo_->reqVec->deliverClientData(flo_, exporter, 0, 7, false);
    EXPECT_EQ(HeldLengths(), (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(exporter->outputs[0].flink->consumed, 32U);
    std::uint16_t *tags = nullptr;
    std::uint16_t imports = 9;
    std::uint16_t exports = 9;
    ASSERT_EQ(flo_->reqVec->listPendingFloData(flo_, &tags, &imports, &exports), 1);
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(tags[0], 2);
    (void)XieFree(tags);
    // The rest, and with the final strip gone the flo has nothing pending: it shuts down.
    EXPECT_EQ(flo_->reqVec->deliverClientData(flo_, exporter, 0, 100, false), 0);
    EXPECT_TRUE(HeldLengths().empty());
    EXPECT_EQ(flo_->flags & FLO_ACTIVE, 0U);
    EXPECT_EQ(flo_->floTex->clientExports, 0U);
}

// Replies to a client of the other byte order carry the data swapped unit by unit (4 bytes
// here); bytes that another reader still holds are swapped in a copy, never in place.
TEST_F(ClientDataTest, SwappedRepliesLeaveSharedBytesAlone) {
    ClientConnection connection{};
    connection.socket = 4100;
    client_.osPrivate = &connection;
    client_.clientGone = false;
    client_.swapped = true;
    client_.index = 1;
    client_.sequence = 0x0102;
    clients[1] = &client_;
    std::size_t read = 0;
    // The next reply written: its new state and data, after checking the swapped header.
    auto reply = [&](std::uint8_t *state) {
        std::vector<std::uint8_t> out;
        for (const OutputBuffer *b = connection.output; b != nullptr; b = b->next) {
            out.insert(out.end(), b->data, b->data + b->byteCount);
        }
        EXPECT_GE(out.size(), read + 32);
        if (out.size() < read + 32) {
            return std::vector<std::uint8_t>{};
        }
        const std::uint8_t *header = out.data() + read;
        const std::uint8_t count = header[11];
        EXPECT_EQ(std::vector<std::uint8_t>(header, header + 12),
                  (std::vector<std::uint8_t>{1, header[1], 1, 2, 0, 0, 0,
                                             static_cast<std::uint8_t>((count + 3) / 4), 0, 0, 0,
                                             count}));
        *state = header[1];
        std::vector<std::uint8_t> data(header + 32, header + 32 + count);
        read += 32 + (count + 3) / 4 * 4;
        return data;
    };
    const std::vector<std::uint8_t> raw = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<std::uint8_t> swapped = {3, 2, 1, 0, 7, 6, 5, 4};
    ElementDef *exporter = flo_->elements[2];
    std::uint8_t state = 0;

    // Shared: another reader holds a clone of the strip delivered.
    Put(raw, true);
    DataStrip *other = CloneStrip(flo_, exporter->outputs[0].flink);
    Deliver(100);
    EXPECT_EQ(reply(&state), swapped);
    EXPECT_EQ(state, 1); // all taken, nothing more to come
    EXPECT_EQ(std::vector<std::uint8_t>(other->data, other->data + 8), raw);
    (void)FreeStrip(flo_, other);
    EXPECT_EQ(flo_->flags & FLO_ACTIVE, 0U);

    // The only reader, in two parts: the rest stays as it came until its own reply.
    ASSERT_EQ(StartupFlo(flo_), 1);
    Put(raw, true);
    Deliver(4);
    EXPECT_EQ(reply(&state), std::vector<std::uint8_t>(swapped.begin(), swapped.begin() + 4));
    EXPECT_EQ(state, 2); // more is available
    DataStrip *rest = exporter->outputs[0].flink;
    EXPECT_EQ(rest->data[rest->consumed / 8], 4);
    Deliver(100);
    EXPECT_EQ(reply(&state), std::vector<std::uint8_t>(swapped.begin() + 4, swapped.end()));
    EXPECT_EQ(state, 1);

    FreeConnectionBuffers(&connection);
    SocketSetRemove(OutputPendingClients, connection.socket);
    clients[1] = nullptr;
    client_.osPrivate = nullptr;
    client_.clientGone = true;
}

TEST(StripTest, LinesWiderThanTheStripSizeGetOneStripEach) {
    const std::uint32_t before = XieStripCount;
    PhotofloRec flo{};
    FloRuntime runtime{};
    flo.floTex = &runtime;
    ElementDef element{};
    element.bands = 1;
    element.format[0] = BandFormat{BYTE_PIXEL, 0, 0, 8, 10000, 3, 256, 8, 80000};
    ElementRuntime rt{};
    rt.element = &element;
    InitStripManager(&flo);
    BandRec &band = rt.emitter[0];
    band.format = &element.format[0];
    band.pitch = 10000;
    ClearStripList(&band.stripList);
    for (std::uint32_t line = 0; line < 3; ++line) {
        band.current = line;
        std::uint8_t *out = flo.stripVec->getOutputLine(&flo, &rt, &band, false);
        ASSERT_NE(out, nullptr) << line;
        std::memset(out, static_cast<int>(line), 10000);
    }
    band.current = 3;
    EXPECT_EQ(flo.stripVec->getOutputLine(&flo, &rt, &band, false), nullptr); // past the height
    std::uint32_t count = 0;
    for (DataStrip *s = band.stripList.flink; s != ListHead(&band.stripList); s = s->flink) {
        EXPECT_EQ(s->length, 1U);
        EXPECT_EQ(s->bufferSize, 10000U);
        EXPECT_EQ(s->final, count == 2 ? 1 : 0);
        ++count;
    }
    EXPECT_EQ(count, 3U);
    EXPECT_EQ(band.final, 1);
    ResetBand(&band);
    (void)ShutdownFlo(&flo);
    EXPECT_EQ(XieStripCount, before);
}

} // namespace
