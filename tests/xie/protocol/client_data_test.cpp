// Client data through a synthetic pass-through flo: an ImportClient element (type 1) whose
// consumed bytes the strip manager re-blocks, and an ExportClient element (type 3) that keeps
// what reaches it for GetClientData.
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/protocol/flo_fixture.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_protocol.h"
#include "xie/protocol/xie_wire.h"

namespace {

using namespace flo_fixture;

class ClientDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline_ = XieAllocCount();
        strips_ = XieStripCount;
        bytes_ = XieStripBytes;
        ElementTable[ImportType] = DefineClientElement<4>;
        ElementTable[ExportType] = DefineClientElement<4>;
        AnalyzeTable[ImportType] = AnalyzeImport;
        AnalyzeTable[ExportType] = AnalyzeExport;
        client_.clientGone = true; // replies go nowhere; the strips show what was sent
        const xieFlo elements[2] = {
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
        EXPECT_EQ(XieAllocCount(), baseline_);
        EXPECT_EQ(XieStripCount, strips_);
        EXPECT_EQ(XieStripBytes, bytes_);
    }

    // One PutClientData: the bytes live in a buffer freed when the "request" returns, so that
    // ASan catches any later read of them.
    void Put(const std::vector<std::uint8_t> &bytes, bool final) {
        auto *request = new std::uint8_t[bytes.size() + 1];
        std::memcpy(request, bytes.data(), bytes.size());
        (void)flo_->reqVec->acceptClientData(flo_, flo_->elements[1], 0, request,
                                             static_cast<std::uint32_t>(bytes.size()), final);
        delete[] request;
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
    std::uint32_t baseline_ = 0;
    std::uint32_t strips_ = 0;
    std::uint32_t bytes_ = 0;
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
