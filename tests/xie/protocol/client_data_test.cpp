// Client data through a synthetic pass-through flo: an ImportClient element (type 1) whose
// consumed bytes the strip manager re-blocks, and an ExportClient element (type 3) that keeps
// what reaches it for GetClientData.
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "xie/protocol/strips.h"
#include "xie/protocol/xie_protocol.h"
#include "xie/protocol/xie_wire.h"

namespace {

constexpr std::uint16_t ImportType = 1;
constexpr std::uint16_t ExportType = 3;

ElementPtr DefinePassThrough(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    xieFlo header;
    std::memcpy(&header, bytes, sizeof header);
    ElementPtr element = AllocElementDef(1, sizeof header, 0);
    if (element == nullptr) {
        (void)RecordFloError(flo, tag, header.elemType, xieErrNoFloAlloc);
        return nullptr;
    }
    std::memcpy(element->raw, bytes, sizeof header);
    element->inputs[0].bands = 1;
    element->inputs[0].format[0].pixelClass = STREAM;
    element->format[0].pixelClass = STREAM;
    element->bands = 1;
    element->unitSize[0] = 4;
    if (header.elemType == ImportType) {
        element->flags |= ELEMENT_IMPORT | ELEMENT_IMPORT_CLIENT; // its input is the client
    } else {
        std::uint16_t source = 1;
        element->inputs[0].srcTag = source;
        element->flags |= ELEMENT_EXPORT | ELEMENT_EXPORT_CLIENT;
    }
    return element;
}

int Create(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 0, false, false);
}
int InitImport(PhotofloPtr flo, ElementPtr element) {
    if (!InitReceptors(flo, element, 0, 1) || !InitEmitter(flo, element, 0, -1)) {
        return 0;
    }
    element->runtime->receptor[0].forward = 1; // consumed strips go on, re-blocked
    return 1;
}
int InitExport(PhotofloPtr flo, ElementPtr element) {
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1);
}
// Consumes everything held: the strip manager passes it on.
int ActivateImport(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    BandRec *band = &rt->receptor[0].band[0];
    band->current = band->maxGlobal;
    flo->stripVec->freeInput(flo, rt, band);
    if (band->final != 0 && StripListEmpty(&band->stripList)) {
        flo->stripVec->disableOutputBand(flo, rt, &rt->emitter[0]);
    }
    return 1;
}
// Keeps every strip that arrives for the client.
int ActivateExport(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    BandRec *band = &rt->receptor[0].band[0];
    while (!StripListEmpty(&band->stripList)) {
        DataStrip *strip = band->stripList.flink;
        UnlinkStrip(strip);
        band->available -= strip->length;
        band->current = strip->end + 1;
        const bool final = strip->final != 0;
        strip->format = &element->format[0];
        flo->stripVec->forwardStrip(flo, rt, &rt->emitter[0], strip);
        (void)FreeStrip(flo, strip);
        if (final) {
            flo->stripVec->disableInputBand(flo, rt, band, true);
            break;
        }
    }
    rt->receptor[0].ready = 0;
    return 1;
}
int Reset(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    ResetEmitter(element);
    return 1;
}
int Destroy(PhotofloPtr, ElementPtr element) {
    element->runtime = static_cast<ElementRuntime *>(XieFree(element->runtime));
    element->ops = ElementOps{};
    return 1;
}
int AnalyzeImport(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{Create, InitImport, ActivateImport, nullptr, Reset, Destroy};
    return 1;
}
int AnalyzeExport(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{Create, InitExport, ActivateExport, nullptr, Reset, Destroy};
    return 1;
}

class ClientDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline_ = XieAllocCount();
        strips_ = XieStripCount;
        bytes_ = XieStripBytes;
        ElementTable[ImportType] = DefinePassThrough;
        ElementTable[ExportType] = DefinePassThrough;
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
