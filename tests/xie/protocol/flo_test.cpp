// Flo construction, linking and the scheduler with synthetic element types: type 1 an import
// with no inputs, type 2 a process element, type 3 an export; each element's body is its list
// of 16-bit source phototags.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/protocol/flo_fixture.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

constexpr std::uint16_t ImportType = 1;
constexpr std::uint16_t ProcessType = 2;
constexpr std::uint16_t ExportType = 3;

ElementPtr DefineSynthetic(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    wire::xie::Flo header;
    std::memcpy(&header, bytes, sizeof header);
    const auto inputs = header.elemType == ImportType
                            ? std::uint16_t{0}
                            : static_cast<std::uint16_t>(header.elemLength * 2 - 2);
    ElementPtr element = AllocElementDef(inputs, std::size_t{header.elemLength} * 4, 0);
    if (element == nullptr) {
        (void)RecordFloError(flo, tag, header.elemType, xieErrNoFloAlloc);
        return nullptr;
    }
    std::memcpy(element->raw, bytes, std::size_t{header.elemLength} * 4);
    for (std::uint16_t i = 0; i < inputs; ++i) {
        std::memcpy(&element->inputs[i].srcTag, bytes + 4 + 2 * i, 2);
        element->inputs[i].bands = 1;
    }
    element->flags |= header.elemType == ImportType    ? ELEMENT_IMPORT
                      : header.elemType == ProcessType ? ELEMENT_PROCESS
                                                       : ELEMENT_EXPORT;
    element->bands = 1;
    return element;
}

// Element bytes: header then the sources, padded to 4 bytes.
void AddElement(std::vector<std::uint8_t> *bytes, std::uint16_t type,
                std::vector<std::uint16_t> sources) {
    if (sources.size() % 2 == 1) {
        sources.push_back(0); // an input with source 0 is ignored by linking
    }
    if (sources.empty()) {
        sources = {0, 0};
    }
    const wire::xie::Flo header{type, static_cast<std::uint16_t>(1 + sources.size() / 2)};
    const std::size_t at = bytes->size();
    bytes->resize(at + 4 + 2 * sources.size());
    std::memcpy(bytes->data() + at, &header, sizeof header);
    std::memcpy(bytes->data() + at + 4, sources.data(), 2 * sources.size());
}

class FloTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::uint16_t type : {ImportType, ProcessType, ExportType}) {
            saved_[type] = ElementTable[type];
            savedAnalyze_[type] = AnalyzeTable[type];
            ElementTable[type] = DefineSynthetic;
        }
        baseline_ = XieAllocCount();
    }
    void TearDown() override {
        for (std::uint16_t type : {ImportType, ProcessType, ExportType}) {
            ElementTable[type] = saved_[type];
            AnalyzeTable[type] = savedAnalyze_[type];
        }
        EXPECT_EQ(XieAllocCount(), baseline_) << "blocks left behind";
    }

    PhotofloPtr Build(std::vector<std::uint8_t> bytes, std::uint16_t count) {
        bytes_ = std::move(bytes);
        return BuildFlo(&client_, count, bytes_.data(), bytes_.size());
    }
    // A flo of the elements, each a type and its sources.
    PhotofloPtr Build(
        const std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> &elements) {
        std::vector<std::uint8_t> bytes;
        for (const auto &[type, sources] : elements) {
            AddElement(&bytes, type, sources);
        }
        return Build(std::move(bytes), static_cast<std::uint16_t>(elements.size()));
    }

    static std::vector<std::uint16_t> Order(PhotofloPtr flo) {
        std::vector<std::uint16_t> order;
        for (ElementPtr e = flo->defFirst; e != nullptr; e = e->flink) {
            order.push_back(e->phototag);
        }
        return order;
    }

    ClientRec client_{};
    std::vector<std::uint8_t> bytes_;
    ElementDefineProc saved_[4] = {};
    ElementAnalyzeProc savedAnalyze_[4] = {};
    std::uint32_t baseline_ = 0;
};

TEST_F(FloTest, ChainRunsSourcesFirst) {
    std::vector<std::uint8_t> bytes;
    AddElement(&bytes, ImportType, {});
    AddElement(&bytes, ProcessType, {1});
    AddElement(&bytes, ExportType, {2});
    PhotofloPtr flo = Build(bytes, 3);
    ASSERT_NE(flo, nullptr);
    EXPECT_FALSE(FloError(flo));
    EXPECT_EQ(Order(flo), (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(flo->importFirst, flo->elements[1]);
    FreeFlo(flo);
}

TEST_F(FloTest, OrdersFollowEveryExportInPhototagOrder) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> elements;
        std::vector<std::uint16_t> order;
    };
    const std::vector<Case> cases = {
        {"two exports of one import visit it once",
         {{ExportType, {3}}, {ExportType, {3}}, {ImportType, {}}},
         {3, 1, 2}   },
        {"a diamond",
         {{ImportType, {}}, {ProcessType, {1}}, {ProcessType, {1}}, {ExportType, {2, 3}}},
         {1, 2, 3, 4}},
        {"sources named late come first",
         {{ExportType, {4}}, {ImportType, {}}, {ProcessType, {2}}, {ProcessType, {3, 2}}},
         {2, 3, 4, 1}},
        {"an element nothing exports is not run",
         {{ImportType, {}}, {ProcessType, {1}}, {ExportType, {1}}},
         {1, 3}      },
    };
    for (const Case &c : cases) {
        PhotofloPtr flo = Build(c.elements);
        ASSERT_NE(flo, nullptr);
        EXPECT_FALSE(FloError(flo)) << c.name;
        EXPECT_EQ(Order(flo), c.order) << c.name;
        FreeFlo(flo);
    }
}

TEST_F(FloTest, BadSourcesAreFloSource) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::uint16_t, std::vector<std::uint16_t>>> elements;
        std::uint16_t tag;
    };
    const std::vector<Case> cases = {
        {"itself",                 {{ImportType, {}}, {ProcessType, {2}}, {ExportType, {2}}},   2},
        {"two naming each other",  {{ProcessType, {2}}, {ProcessType, {1}}, {ExportType, {1}}}, 2},
        {"past the element count", {{ExportType, {9}}},                                         1},
        {"an export as source",    {{ImportType, {}}, {ExportType, {1}}, {ExportType, {2}}},    3},
    };
    for (const Case &c : cases) {
        PhotofloPtr flo = Build(c.elements);
        ASSERT_NE(flo, nullptr);
        EXPECT_EQ(flo->error.floErrorCode, xieErrNoFloSource) << c.name;
        EXPECT_EQ(flo->error.phototag, c.tag) << c.name;
        FreeFlo(flo);
    }
}

TEST_F(FloTest, LongestChainLinksWithoutRecursion) {
    constexpr std::uint32_t count = 65535;
    std::vector<std::uint8_t> bytes;
    AddElement(&bytes, ImportType, {});
    for (std::uint32_t tag = 2; tag < count; ++tag) {
        AddElement(&bytes, ProcessType, {static_cast<std::uint16_t>(tag - 1)});
    }
    AddElement(&bytes, ExportType, {static_cast<std::uint16_t>(count - 1)});
    PhotofloPtr flo = Build(bytes, static_cast<std::uint16_t>(count));
    ASSERT_NE(flo, nullptr);
    ASSERT_FALSE(FloError(flo));
    const std::vector<std::uint16_t> order = Order(flo);
    ASSERT_EQ(order.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(order[i], i + 1);
    }
    FreeFlo(flo);
}

TEST_F(FloTest, ConstructionErrorsNameTheElement) {
    std::vector<std::uint8_t> bytes;
    AddElement(&bytes, ImportType, {});
    AddElement(&bytes, 38, {});
    PhotofloPtr flo = Build(bytes, 2);
    EXPECT_EQ(flo->error.floErrorCode, xieErrNoFloElement);
    EXPECT_EQ(flo->error.phototag, 2);
    EXPECT_EQ(flo->error.elemType, 38);
    FreeFlo(flo);

    // A length past the request's end; the header is not even complete for the next one.
    bytes.clear();
    AddElement(&bytes, ImportType, {});
    bytes.push_back(1);
    flo = Build(bytes, 2);
    EXPECT_EQ(flo->error.floErrorCode, xieErrNoFloLength);
    EXPECT_EQ(flo->error.phototag, 2);
    FreeFlo(flo);
}

// The scheduler: an element that stays ready but never passes a strip on.
int CreateStalling(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, sizeof(int), false, false);
}
int InitStalling(PhotofloPtr flo, ElementPtr element) {
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1);
}
int ActivateStalling(PhotofloPtr, ElementPtr, RuntimePtr runtime) {
    ++*static_cast<int *>(runtime->privateArea);
    return 1;
}
int AnalyzeStalling(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{CreateStalling, InitStalling,       ActivateStalling,
                              nullptr,        flo_fixture::Reset, flo_fixture::Destroy};
    return 1;
}

TEST_F(FloTest, StalledSchedulerFailsAfterTheLimit) {
    std::vector<std::uint8_t> bytes;
    AddElement(&bytes, ImportType, {});
    AddElement(&bytes, ExportType, {1});
    PhotofloPtr flo = Build(bytes, 2);
    ASSERT_FALSE(FloError(flo));
    AnalyzeTable[ImportType] = AnalyzeStalling;
    AnalyzeTable[ExportType] = nullptr;
    ASSERT_EQ(AnalyzeFlo(flo), 0); // the export type has no analyse routine
    EXPECT_EQ(flo->error.floErrorCode, xieErrNoFloImplementation);
    EXPECT_EQ(flo->error.phototag, 2);

    flo->error.floErrorCode = 0;
    AnalyzeTable[ExportType] = AnalyzeStalling;
    ASSERT_EQ(AnalyzeFlo(flo), 1);
    ASSERT_EQ(LinkFlo(flo), 1);
    EXPECT_EQ(StartupFlo(flo), 0);
    EXPECT_EQ(flo->error.floErrorCode, xieErrNoFloImplementation);
    // The import has output and no inputs: it alone is activated, exactly to the limit.
    EXPECT_EQ(*static_cast<int *>(flo->elements[1]->runtime->privateArea), SCHEDULER_STALL_LIMIT);
    EXPECT_EQ(flo->error.phototag, 1);
    (void)ShutdownFlo(flo);
    (void)DestroyFlo(flo);
    FreeFlo(flo);
}

// A flo that needs no client data: the import makes 7 lines of 3000 bytes (two to a strip),
// each byte its line number; the process element adds 1 to every byte; the export notes the
// first and last byte of each line. Every element takes its lines through the line steps.
constexpr std::uint32_t LineBytes = 3000;
constexpr std::uint32_t Lines = 7;
int creates = 0;

int CreateLines(PhotofloPtr flo, ElementPtr element) {
    ++creates;
    const BandFormat format{BYTE_PIXEL, 0, 0, 8, LineBytes, Lines, 256, 8, LineBytes * 8};
    element->format[0] = format;
    for (std::uint16_t i = 0; i < element->inputCount; ++i) {
        element->inputs[i].format[0] = format;
    }
    return AllocElementPrivate(flo, element, 2 * Lines, false, false);
}
int InitLines(PhotofloPtr flo, ElementPtr element) {
    std::memset(element->runtime->privateArea, 0, 2 * Lines);
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1);
}
int ActivateMake(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    BandRec *out = &rt->emitter[0];
    for (std::uint8_t *line = CurrentOutputLine(flo, rt, out); line != nullptr;
         line = NextOutputLine(flo, rt, out)) {
        std::memset(line, static_cast<int>(out->current), LineBytes);
    }
    return 1;
}
int ActivateAddOne(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    BandRec *in = &rt->receptor[0].band[0];
    BandRec *out = &rt->emitter[0];
    std::uint8_t *src = CurrentSourceLine(flo, rt, in);
    std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
    while (src != nullptr && dst != nullptr && !FloError(flo)) {
        for (std::uint32_t x = 0; x < LineBytes; ++x) {
            dst[x] = static_cast<std::uint8_t>(src[x] + 1);
        }
        src = NextSourceLine(flo, rt, in);
        dst = NextOutputLine(flo, rt, out);
    }
    flo->stripVec->freeInput(flo, rt, in);
    return 1;
}
int ActivateNote(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    BandRec *in = &rt->receptor[0].band[0];
    auto *noted = static_cast<std::uint8_t *>(rt->privateArea);
    for (std::uint8_t *src = CurrentSourceLine(flo, rt, in); src != nullptr;
         src = NextSourceLine(flo, rt, in)) {
        noted[2 * in->current] = src[0];
        noted[2 * in->current + 1] = src[LineBytes - 1];
    }
    flo->stripVec->freeInput(flo, rt, in);
    if (in->final != 0 && StripListEmpty(&in->stripList)) {
        flo->stripVec->disableOutputBand(flo, rt, &rt->emitter[0]);
    }
    return 1;
}
template <ActivateProc Activate> int AnalyzeLines(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{CreateLines, InitLines, Activate, nullptr, flo_fixture::Reset,
                              flo_fixture::Destroy};
    return 1;
}

TEST_F(FloTest, FloWithoutClientDataRunsToTheEndAndAgain) {
    const std::uint32_t strips = XieStripCount;
    AnalyzeTable[ImportType] = AnalyzeLines<ActivateMake>;
    AnalyzeTable[ProcessType] = AnalyzeLines<ActivateAddOne>;
    AnalyzeTable[ExportType] = AnalyzeLines<ActivateNote>;
    std::vector<std::uint8_t> bytes;
    AddElement(&bytes, ImportType, {});
    AddElement(&bytes, ProcessType, {1});
    AddElement(&bytes, ExportType, {2});
    PhotofloPtr flo = Build(bytes, 3);
    ASSERT_FALSE(FloError(flo));
    ASSERT_EQ(AnalyzeFlo(flo), 1);
    creates = 0;
    std::vector<std::uint8_t> expected;
    for (std::uint32_t line = 0; line < Lines; ++line) {
        expected.insert(expected.end(), 2, static_cast<std::uint8_t>(line + 1));
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(LinkFlo(flo), 1);
        // Finished inside the start: nothing is left active and nothing was an error.
        EXPECT_EQ(StartupFlo(flo), 0);
        EXPECT_FALSE(FloError(flo));
        EXPECT_EQ(flo->flags & FLO_ACTIVE, 0U);
        EXPECT_EQ(flo->floTex->yields, 0U);
        const auto *noted =
            static_cast<const std::uint8_t *>(flo->elements[3]->runtime->privateArea);
        EXPECT_EQ(std::vector<std::uint8_t>(noted, noted + 2 * Lines), expected);
        EXPECT_EQ(creates, 3); // a flo not modified since is not created again
        EXPECT_EQ(XieStripCount, strips);
    }
    (void)DestroyFlo(flo);
    FreeFlo(flo);
}

TEST(XieAllocTest, CountsBlocksAndRoundsSizes) {
    const std::uint32_t before = XieAllocCount();
    void *block = XieMalloc(5);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(XieAllocCount(), before + 1);
    std::memset(block, 0xAB, 8); // rounded up to 8: ASan would object otherwise
    block = XieRealloc(block, 13);
    EXPECT_EQ(XieAllocCount(), before + 1);
    EXPECT_EQ(XieFree(block), nullptr);
    EXPECT_EQ(XieFree(nullptr), nullptr);
    EXPECT_EQ(XieAllocCount(), before);
    EXPECT_EQ(XieMalloc(0), nullptr);
    EXPECT_EQ(XieMalloc(SIZE_MAX), nullptr);
    EXPECT_EQ(XieAllocCount(), before);
}

TEST(TechniqueTest, DefaultsAndLookups) {
    ASSERT_TRUE(InitTechniques());
    EXPECT_EQ(FindTechnique(16, 0), nullptr);
    const TechniqueEntry *nearest = FindTechnique(20, 0);
    ASSERT_NE(nearest, nullptr);
    EXPECT_STREQ(nearest->name, "NEAREST-NEIGHBOR");
    const TechniqueEntry *bilinear = FindTechnique(20, 8);
    ASSERT_NE(bilinear, nullptr);
    EXPECT_EQ(bilinear->recordLength, 8);
    EXPECT_EQ(FindTechnique(3, 0), nullptr);
    EXPECT_EQ(FindTechnique(12, 5), nullptr);
}

TEST(FormatTest, LevelsGiveClassDepthAndPitch) {
    struct Case {
        std::uint8_t bands;
        std::uint32_t levels;
        std::uint32_t width;
        bool ok;
        std::uint8_t pixelClass;
        std::uint8_t depth;
        std::uint32_t pitch;
    };
    const Case cases[] = {
        {1, 2,              33, true,  BIT_PIXEL,  1,  64},
        {1, 256,            3,  true,  BYTE_PIXEL, 8,  32},
        {1, 257,            2,  true,  PAIR_PIXEL, 9,  32},
        {1, 1U << 24,       1,  true,  QUAD_PIXEL, 24, 32},
        {3, 65537,          1,  false, 0,          0,  0 },
        {1, 1,              1,  false, 0,          0,  0 },
        {1, (1U << 24) + 1, 1,  false, 0,          0,  0 },
    };
    for (const Case &c : cases) {
        ElementDef element{};
        element.bands = c.bands;
        for (BandFormat &format : element.format) {
            format.levels = c.levels;
            format.width = c.width;
        }
        EXPECT_EQ(SetFormatFromLevels(&element), c.ok) << c.levels;
        if (c.ok) {
            EXPECT_EQ(element.format[0].pixelClass, c.pixelClass) << c.levels;
            EXPECT_EQ(element.format[0].depth, c.depth) << c.levels;
            EXPECT_EQ(element.format[0].pitch, c.pitch) << c.levels;
        }
    }
}

} // namespace
