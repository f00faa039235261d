// The bounds of a running flo with synthetic elements: the strips a flo may hold (its budget),
// the unread data an export client element may hold before the elements feeding it wait, and
// the largest single block its elements may ask for.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/protocol/flo_fixture.h"
#include "tests/xie/protocol/held_memory.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

constexpr std::uint16_t ImportType = 1;
constexpr std::uint16_t ExportType = 3;
// An image far larger than any bound: 60000 lines of 8000 bytes (480 MB).
constexpr std::uint32_t LineBytes = 8000;
constexpr std::uint32_t Lines = 60000;

ElementPtr DefineSynthetic(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    wire::xie::Flo header;
    std::memcpy(&header, bytes, sizeof header);
    const std::uint16_t inputs = header.elemType == ImportType ? 0 : 1;
    ElementPtr element = AllocElementDef(inputs, std::size_t{header.elemLength} * 4, 0);
    if (element == nullptr) {
        (void)RecordFloError(flo, tag, header.elemType, xieErrNoFloAlloc);
        return nullptr;
    }
    std::memcpy(element->raw, bytes, std::size_t{header.elemLength} * 4);
    if (inputs != 0) {
        std::memcpy(&element->inputs[0].srcTag, bytes + 4, 2);
        element->inputs[0].bands = 1;
    }
    element->flags |=
        header.elemType == ImportType ? ELEMENT_IMPORT : ELEMENT_EXPORT | ELEMENT_EXPORT_CLIENT;
    element->bands = 1;
    return element;
}

int CreateLines(PhotofloPtr flo, ElementPtr element) {
    const BandFormat format{BYTE_PIXEL, 0, 0, 8, LineBytes, Lines, 256, 8, LineBytes * 8};
    element->format[0] = format;
    for (std::uint16_t i = 0; i < element->inputCount; ++i) {
        element->inputs[i].format[0] = format;
    }
    return AllocElementPrivate(flo, element, 0, false, false);
}
int InitLines(PhotofloPtr flo, ElementPtr element) {
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1);
}
// The import: every line of the image, each byte its line number.
int ActivateMake(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    BandRec *out = &rt->emitter[0];
    for (std::uint8_t *line = CurrentOutputLine(flo, rt, out); line != nullptr;
         line = NextOutputLine(flo, rt, out)) {
        std::memset(line, static_cast<int>(out->current & 0xFF), LineBytes);
    }
    return 1;
}
// The export: its input lines unchanged, kept for the client.
int ActivateKeep(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    BandRec *in = &rt->receptor[0].band[0];
    BandRec *out = &rt->emitter[0];
    std::uint8_t *src = CurrentSourceLine(flo, rt, in);
    std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
    while (src != nullptr && dst != nullptr && !FloError(flo)) {
        std::memcpy(dst, src, LineBytes);
        src = NextSourceLine(flo, rt, in);
        dst = NextOutputLine(flo, rt, out);
    }
    flo->stripVec->freeInput(flo, rt, in);
    return 1;
}
template <ActivateProc Activate> int AnalyzeLines(PhotofloPtr, ElementPtr element) {
    element->ops = ElementOps{CreateLines, InitLines,          Activate,
                              nullptr,     flo_fixture::Reset, flo_fixture::Destroy};
    return 1;
}

// Bytes an element's first output list holds.
std::uint64_t HeldBytes(ElementPtr element) {
    std::uint64_t bytes = 0;
    StripList *list = &element->outputs[0];
    for (DataStrip *strip = list->flink; strip != ListHead(list); strip = strip->flink) {
        bytes += std::uint64_t{strip->length} * LineBytes;
    }
    return bytes;
}

class FloBoundsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (std::uint16_t type : {ImportType, ExportType}) {
            saved_[type] = ElementTable[type];
            savedAnalyze_[type] = AnalyzeTable[type];
            ElementTable[type] = DefineSynthetic;
        }
        AnalyzeTable[ImportType] = AnalyzeLines<ActivateMake>;
        AnalyzeTable[ExportType] = AnalyzeLines<ActivateKeep>;
        held_ = XieHeld{};
    }
    void TearDown() override {
        for (std::uint16_t type : {ImportType, ExportType}) {
            ElementTable[type] = saved_[type];
            AnalyzeTable[type] = savedAnalyze_[type];
        }
        ExpectNothingLeftSince(held_);
    }

    // The flo, made by client_ as stored flo floID (0: no client's), or as immediate flo floID
    // of photospace nameSpace.
    PhotofloPtr Build(XID floID = 0, XID nameSpace = 0) {
        const wire::xie::Flo import{ImportType, 2};
        const wire::xie::Flo exporter{ExportType, 2};
        const std::uint16_t sources[2] = {1, 0};
        bytes_in_.resize(16);
        std::memset(bytes_in_.data(), 0, 16);
        std::memcpy(bytes_in_.data(), &import, 4);
        std::memcpy(bytes_in_.data() + 8, &exporter, 4);
        std::memcpy(bytes_in_.data() + 12, sources, 4);
        PhotofloPtr flo = BuildFlo(&client_, 2, bytes_in_.data(), bytes_in_.size());
        EXPECT_FALSE(FloError(flo));
        EXPECT_EQ(AnalyzeFlo(flo), 1);
        flo->floID = floID;
        flo->nameSpace = nameSpace;
        EXPECT_EQ(LinkFlo(flo), 1);
        return flo;
    }

    static void End(PhotofloPtr flo) {
        (void)ShutdownFlo(flo);
        (void)DestroyFlo(flo);
        FreeFlo(flo);
    }

    ClientRec client_{};
    std::vector<std::uint8_t> bytes_in_;
    ElementDefineProc saved_[4] = {};
    ElementAnalyzeProc savedAnalyze_[4] = {};
    XieHeld held_;
};

TEST_F(FloBoundsTest, ExportHoldsBoundedDataUntilItIsRead) {
    PhotofloPtr flo = Build();
    ElementPtr exporter = flo->elements[2];
    // The run stops with the flo active, waiting for the reader, not at the image's end.
    ASSERT_EQ(StartupFlo(flo), 1);
    EXPECT_FALSE(FloError(flo));
    const std::uint64_t bound = XIE_EXPORT_HOLD_LIMIT + XIE_BACKLOG_LIMIT + 4 * XIE_STRIP_SIZE;
    std::uint64_t lines = 0;
    for (int reads = 0; reads < 5; ++reads) {
        SCOPED_TRACE(reads);
        const std::uint64_t held = HeldBytes(exporter);
        EXPECT_GE(held, XIE_EXPORT_HOLD_LIMIT);
        EXPECT_LE(held, bound);
        EXPECT_LE(flo->floTex->stripBytes, 2 * bound);
        EXPECT_NE(flo->flags & FLO_ACTIVE, 0U);
        // The client reads everything held, in order: the lines go on where they stopped.
        StripList *list = &exporter->outputs[0];
        while (!StripListEmpty(list)) {
            DataStrip *strip = list->flink;
            for (std::uint32_t i = 0; i < strip->length; ++i) {
                ASSERT_EQ(strip->data[std::size_t{i} * LineBytes], (lines + i) & 0xFF);
            }
            lines += strip->length;
            UnlinkStrip(strip);
            (void)FreeStrip(flo, strip);
        }
        exporter->exportAvailable = 0;
        EXPECT_EQ(RunScheduler(flo, nullptr), 1);
    }
    EXPECT_LT(lines, Lines / 10);
    End(flo);
}

// Beyond its limit the export goes on only while the flo holds more of the client's own data
// than the export holds: that data is there whatever the flo does, and making output frees it.
// What the flo's elements made does not count: the scheduler stops making it while the export
// waits, and counting it would let the export and its producer outrun the reader together.
TEST_F(FloBoundsTest, OnlyTheClientsDataLetsTheExportRunAhead) {
    PhotofloPtr flo = Build();
    ASSERT_EQ(StartupFlo(flo), 1);
    ElementPtr exporter = flo->elements[2];
    FloRuntime *runtime = flo->floTex;
    ASSERT_TRUE(ExportHoldsLimit(flo, exporter));
    EXPECT_EQ(runtime->clientBytes, 0U);
    BandFormat *format = &flo->elements[1]->format[0];
    const std::uint32_t size = 4U << 20; // more than the export holds
    ASSERT_GT(size, HeldBytes(exporter));
    DataStrip *made = MakeStrip(flo, format, 0, 1, size, true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(ExportHoldsLimit(flo, exporter));
    MarkClientStrip(made, true);
    EXPECT_EQ(runtime->clientBytes, size);
    EXPECT_FALSE(ExportHoldsLimit(flo, exporter));
    // A standard buffer kept for reuse holds nobody's data; a freed strip leaves the count.
    DataStrip *standard = MakeStrip(flo, format, 0, 1, XIE_STRIP_SIZE, true);
    ASSERT_NE(standard, nullptr);
    MarkClientStrip(standard, true);
    EXPECT_EQ(runtime->clientBytes, size + XIE_STRIP_SIZE);
    (void)FreeStrip(flo, standard);
    EXPECT_EQ(runtime->clientBytes, size);
    (void)FreeStrip(flo, made);
    EXPECT_EQ(runtime->clientBytes, 0U);
    EXPECT_TRUE(ExportHoldsLimit(flo, exporter));
    FreeStripList(&exporter->outputs[0]);
    End(flo);
}

// Lines held in two strips that must be joined beyond the budget: the FloAlloc names the
// element that wanted them.
TEST_F(FloBoundsTest, UnitsJoinedBeyondTheBudgetNameTheElement) {
    PhotofloPtr flo = Build();
    ASSERT_EQ(StartupFlo(flo), 1);
    ElementPtr exporter = flo->elements[2];
    BandRec *band = &exporter->runtime->receptor[0].band[0];
    // The export waits for its reader with lines of the import held, one line a strip.
    ASSERT_GE(band->available, 2U);
    BandFormat *format = &flo->elements[1]->format[0];
    std::vector<DataStrip *> made;
    for (;;) {
        DataStrip *strip = MakeStrip(flo, format, 0, 1, XIE_STRIP_SIZE, true);
        if (strip == nullptr) {
            break;
        }
        made.push_back(strip);
    }
    EXPECT_EQ(flo->stripVec->mapAvailableUnits(flo, exporter->runtime, band, 2, false), nullptr);
    EXPECT_EQ(flo->error.floErrorCode, xieErrNoFloAlloc);
    EXPECT_EQ(flo->error.phototag, 2);
    EXPECT_EQ(flo->error.elemType, ExportType);
    for (DataStrip *strip : made) {
        (void)FreeStrip(flo, strip);
    }
    FreeStripList(&exporter->outputs[0]);
    End(flo);
}

// A flo that once held many strips keeps only a few of their buffers for reuse: the rest of
// its budget is free again for data.
TEST_F(FloBoundsTest, FreedStripsLeaveTheBudgetBeyondTheCache) {
    PhotofloPtr flo = Build();
    ASSERT_EQ(StartupFlo(flo), 1);
    const std::uint64_t before = flo->floTex->stripBytes;
    BandFormat *format = &flo->elements[1]->format[0];
    std::vector<DataStrip *> made;
    for (std::uint32_t i = 0; i < 4 * XIE_STRIP_CACHE_BUFFERS; ++i) {
        made.push_back(MakeStrip(flo, format, 0, 1, XIE_STRIP_SIZE, true));
        ASSERT_NE(made.back(), nullptr);
    }
    for (DataStrip *strip : made) {
        (void)FreeStrip(flo, strip);
    }
    EXPECT_LE(flo->floTex->stripBytes,
              before + std::uint64_t{XIE_STRIP_CACHE_BUFFERS} * XIE_STRIP_SIZE);
    // The kept ones are reused.
    DataStrip *reused = MakeStrip(flo, format, 0, 1, XIE_STRIP_SIZE, true);
    ASSERT_NE(reused, nullptr);
    EXPECT_LE(flo->floTex->stripBytes,
              before + std::uint64_t{XIE_STRIP_CACHE_BUFFERS} * XIE_STRIP_SIZE);
    (void)FreeStrip(flo, reused);
    FreeStripList(&flo->elements[2]->outputs[0]);
    End(flo);
}

TEST_F(FloBoundsTest, StripsBeyondTheBudgetAreRefused) {
    PhotofloPtr flo = Build();
    ASSERT_EQ(StartupFlo(flo), 1);
    FloRuntime *runtime = flo->floTex;
    const std::uint64_t before = runtime->stripBytes;
    BandFormat *format = &flo->elements[1]->format[0];
    std::vector<DataStrip *> made;
    const std::uint32_t size = 8U << 20;
    for (std::uint64_t held = before; held + size <= XIE_FLO_BUDGET; held += size) {
        DataStrip *strip = MakeStrip(flo, format, 0, 1, size, true);
        ASSERT_NE(strip, nullptr);
        made.push_back(strip);
    }
    EXPECT_EQ(MakeStrip(flo, format, 0, 1, size, true), nullptr);
    // Strips sharing a buffer and client bytes are not counted again.
    DataStrip *clone = CloneStrip(flo, made.front());
    ASSERT_NE(clone, nullptr);
    std::uint8_t clientBytes[4] = {};
    DataStrip *external = MakeStrip(flo, format, 0, 1, 4, false);
    ASSERT_NE(external, nullptr);
    external->data = clientBytes;
    EXPECT_LE(runtime->stripBytes, XIE_FLO_BUDGET);
    (void)FreeStrip(flo, clone);
    (void)FreeStrip(flo, external);
    for (DataStrip *strip : made) {
        (void)FreeStrip(flo, strip);
    }
    // Freed, the buffers leave the budget whether kept for reuse or not.
    FreeStripList(&flo->elements[2]->outputs[0]);
    (void)ShutdownFlo(flo);
    EXPECT_EQ(runtime->stripBytes, 0U);
    (void)DestroyFlo(flo);
    FreeFlo(flo);
}

// However many flos a client runs, their strips together stay within the client's budget: past
// it even a flo that holds little is refused its strip (FloAlloc), while another client's flo,
// run at the same time, still has its own flo's budget whole; what a flo frees, or takes with it
// when it ends, is the client's to use again. An immediate flo counts for the owner of its
// photospace: its number is only the photospace's, the same in every client's.
TEST_F(FloBoundsTest, AClientsFlosShareOneBudget) {
    constexpr XID ownerBase = XID{5} << CLIENTOFFSET;
    constexpr XID strangerBase = XID{6} << CLIENTOFFSET;
    struct Made {
        XID floID;
        XID nameSpace;
    };
    // Flo i (0-2) of the client whose resource base is base.
    using Kind = Made (*)(XID base, int i);
    struct Case {
        const char *what;
        Kind owners;
        Kind strangers;
    };
    const Kind stored = [](XID base, int i) { return Made{base | XID(i + 1), 0}; };
    const Kind immediate = [](XID base, int i) { return Made{XID(i + 1), base | 0x10}; };
    const Kind mixed = [](XID base, int i) {
        return i == 0 ? Made{base | 1, 0} : Made{XID(i), base | XID(0x10 + i)};
    };
    const Case cases[] = {
        {"stored flos",                     stored,    stored   },
        {"immediate flos",                  immediate, immediate},
        {"a stored flo and immediate ones", mixed,     immediate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t &held = XieClientStripBytes[CLIENT_ID(ownerBase)];
        const std::uint64_t start = held;
        std::uint64_t &strangerHeld = XieClientStripBytes[CLIENT_ID(strangerBase)];
        const std::uint64_t strangerStart = strangerHeld;
        auto build = [&](Kind kind, XID base, int i) {
            const Made ids = kind(base, i);
            return Build(ids.floID, ids.nameSpace);
        };
        PhotofloPtr flos[3] = {build(c.owners, ownerBase, 0), build(c.owners, ownerBase, 1),
                               build(c.owners, ownerBase, 2)};
        PhotofloPtr other = build(c.strangers, strangerBase, 0);
        const std::uint32_t size = 8U << 20;
        auto make = [&](PhotofloPtr flo) {
            return MakeStrip(flo, &flo->elements[1]->format[0], 0, 1, size, true);
        };
        std::vector<DataStrip *> made[2];
        for (int i = 0; i < 2; ++i) {
            for (DataStrip *strip = make(flos[i]); strip != nullptr; strip = make(flos[i])) {
                made[i].push_back(strip);
            }
            EXPECT_LE(flos[i]->floTex->stripBytes, XIE_FLO_BUDGET);
        }
        EXPECT_EQ(held, start + flos[0]->floTex->stripBytes + flos[1]->floTex->stripBytes);
        EXPECT_LE(held, XIE_CLIENT_BUDGET);
        EXPECT_GT(held + size, XIE_CLIENT_BUDGET);
        EXPECT_LT(flos[2]->floTex->stripBytes + size, XIE_FLO_BUDGET);
        EXPECT_EQ(make(flos[2]), nullptr) << "a third flo went past the client's budget";
        // The other client's flo, with the first client's flos still holding their strips, is
        // refused only past its own flo's budget.
        std::vector<DataStrip *> strangers;
        for (DataStrip *strip = make(other); strip != nullptr; strip = make(other)) {
            strangers.push_back(strip);
        }
        EXPECT_GT(other->floTex->stripBytes + size, XIE_FLO_BUDGET)
            << "refused at " << other->floTex->stripBytes << " bytes";
        EXPECT_EQ(strangerHeld, strangerStart + other->floTex->stripBytes);
        EXPECT_EQ(held, start + flos[0]->floTex->stripBytes + flos[1]->floTex->stripBytes);
        for (DataStrip *strip : strangers) {
            (void)FreeStrip(other, strip);
        }
        // Freed strips leave the client's count: the third flo has room again.
        (void)FreeStrip(flos[0], made[0].back());
        made[0].pop_back();
        DataStrip *third = make(flos[2]);
        EXPECT_NE(third, nullptr);
        (void)FreeStrip(flos[2], third);
        // Strips a flo still holds when it ends go with it.
        for (int i = 0; i < 2; ++i) {
            for (DataStrip *strip : made[i]) {
                AppendStrip(&flos[i]->elements[2]->outputs[0], strip);
            }
        }
        for (PhotofloPtr flo : flos) {
            End(flo);
        }
        End(other);
        EXPECT_EQ(held, start);
        EXPECT_EQ(strangerHeld, strangerStart);
    }
}

TEST_F(FloBoundsTest, AStripMovedIntoAResourceLeavesTheBudget) {
    PhotofloPtr flo = Build();
    ASSERT_EQ(StartupFlo(flo), 1);
    FloRuntime *runtime = flo->floTex;
    StripList kept;
    ClearStripList(&kept);
    StripList resource;
    ClearStripList(&resource);
    const std::uint64_t before = runtime->stripBytes;
    DataStrip *strip = MakeStrip(flo, &flo->elements[1]->format[0], 0, 1, 4096, true);
    ASSERT_NE(strip, nullptr);
    DataStrip *clone = CloneStrip(flo, strip);
    AppendStrip(&kept, clone);
    (void)FreeStrip(flo, strip); // the clone is the only sharer: it takes the bytes over
    EXPECT_EQ(runtime->stripBytes, before + 4096);
    ASSERT_TRUE(MoveStripsToResource(&kept, &resource));
    EXPECT_EQ(runtime->stripBytes, before);
    End(flo);
    FreeStripList(&resource);
}

TEST(XieAllocLimitTest, BlocksAboveTheLimitFail) {
    const std::uint32_t before = XieAllocCount();
    const std::size_t previous = XieLimitAllocations(1000);
    EXPECT_EQ(XieMalloc(1001), nullptr);
    EXPECT_EQ(XieCalloc(4096), nullptr);
    void *block = XieMalloc(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(XieRealloc(block, 2000), nullptr);
    EXPECT_EQ(XieLimitAllocations(previous), 1000U);
    block = XieRealloc(block, 2000);
    EXPECT_NE(block, nullptr);
    (void)XieFree(block);
    EXPECT_EQ(XieAllocCount(), before);
}

} // namespace
