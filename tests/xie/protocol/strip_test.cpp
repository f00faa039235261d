// The strip operations elements build on, on hand-made elements wired producer to consumer:
// joining units that span strips, mapping several lines at once, giving a band away, moving
// strips into a resource and reading them back, and the scheduler's ready test.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/protocol/held_memory.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

// Byte pixels, 4 to a line (4 bytes per unit), 10 lines.
constexpr BandFormat SmallBytes{BYTE_PIXEL, 0, 0, 8, 4, 10, 256, 8, 32};
constexpr std::uint32_t SmallPitch = 4;

class StripOpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        held_ = XieHeld{};
        flo_.floTex = &runtime_;
        InitScheduler(&flo_);
        InitStripManager(&flo_);
    }
    void TearDown() override {
        for (ElementDef *element : elements_) {
            if (element->runtime != nullptr) {
                ResetReceptors(element);
                ResetEmitter(element);
                element->runtime = static_cast<ElementRuntime *>(XieFree(element->runtime));
            }
            (void)FreeElementDef(element);
        }
        (void)ShutdownFlo(&flo_);
        ExpectNothingLeftSince(held_);
    }

    // An element of `inputs` inputs and `bands` output bands of `format`, with its run-time
    // record; each input expects `bands` bands of the same format.
    ElementDef *Element(std::uint16_t inputs, std::uint8_t bands, std::uint32_t flags,
                        const BandFormat &format = SmallBytes) {
        ElementDef *element = AllocElementDef(inputs, 4, 0);
        EXPECT_NE(element, nullptr);
        std::memset(element->raw, 0, 4);
        element->phototag = static_cast<std::uint16_t>(elements_.size() + 1);
        element->flags |= flags;
        element->bands = bands;
        for (std::uint8_t b = 0; b < 3; ++b) {
            element->format[b] = format;
            element->format[b].band = b;
            for (std::uint16_t i = 0; i < inputs; ++i) {
                element->inputs[i].format[b] = element->format[b];
                element->inputs[i].bands = bands;
            }
        }
        elements_.push_back(element);
        EXPECT_EQ(AllocElementPrivate(&flo_, element, 0, false, false), 1);
        return element;
    }
    static void Connect(ElementDef *source, ElementDef *consumer, std::uint16_t input) {
        ElementInput *in = &consumer->inputs[input];
        in->src = source;
        in->srcTag = source->phototag;
        in->owner = consumer;
        in->nextConsumer = source->consumers;
        source->consumers = in;
    }

    // A strip of units first .. first + count - 1 held by a receptor band, in a buffer of just
    // their size; every byte of unit u is u + 1.
    DataStrip *Hold(BandRec *band, std::uint32_t first, std::uint32_t count, bool final = false) {
        const std::uint32_t pitch = band->pitch;
        DataStrip *strip = MakeStrip(&flo_, band->format, first, count, count * pitch, true);
        EXPECT_NE(strip, nullptr);
        for (std::uint32_t u = 0; u < count; ++u) {
            std::memset(strip->data + u * pitch, static_cast<int>(first + u + 1), pitch);
        }
        strip->final = final ? 1 : 0;
        AppendStrip(&band->stripList, strip);
        band->maxGlobal = strip->end + 1;
        band->available += count;
        band->final = strip->final;
        return strip;
    }

    static std::vector<std::uint32_t> Lengths(StripList *list) {
        std::vector<std::uint32_t> lengths;
        for (DataStrip *s = list->flink; s != ListHead(list); s = s->flink) {
            lengths.push_back(s->length);
        }
        return lengths;
    }
    // The first byte of every unit the band holds, in order.
    static std::vector<int> Units(StripList *list, std::uint32_t pitch) {
        std::vector<int> units;
        for (DataStrip *s = list->flink; s != ListHead(list); s = s->flink) {
            for (std::uint32_t u = 0; u < s->length; ++u) {
                units.push_back(s->data[u * pitch]);
            }
        }
        return units;
    }

    PhotofloRec flo_{};
    FloRuntime runtime_{};
    std::vector<ElementDef *> elements_;
    XieHeld held_;
};

TEST_F(StripOpsTest, UnitsSpanningStripsAreJoined) {
    struct Case {
        const char *name;
        std::vector<std::uint32_t> held; // strip lengths from unit 0; the last is final
        std::uint32_t current;
        std::uint32_t count;
        std::vector<std::uint32_t> after; // strip lengths once joined
        bool joinedFinal;
    };
    const Case cases[] = {
        {"from inside the first strip through the last", {3, 2, 5}, 1, 6, {1, 9},    true },
        {"from a strip's first unit into the next",      {3, 2, 5}, 0, 4, {5, 5},    false},
        {"a middle strip into the final one",            {2, 2, 2}, 3, 3, {2, 1, 3}, true },
        {"inside one strip: nothing to join",            {3, 2, 5}, 3, 2, {3, 2, 5}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ElementDef *element = Element(1, 1, ELEMENT_PROCESS);
        ASSERT_EQ(InitReceptors(&flo_, element, 0, 1), 1);
        ElementRuntime *rt = element->runtime;
        BandRec *band = &rt->receptor[0].band[0];
        std::uint32_t first = 0;
        for (std::size_t i = 0; i < c.held.size(); ++i) {
            (void)Hold(band, first, c.held[i], i + 1 == c.held.size());
            first += c.held[i];
        }
        band->current = c.current;
        const std::uint8_t *units =
            flo_.stripVec->mapAvailableUnits(&flo_, rt, band, c.count, false);
        ASSERT_NE(units, nullptr);
        for (std::uint32_t u = 0; u < c.count; ++u) {
            EXPECT_EQ(units[u * SmallPitch], c.current + u + 1) << u;
            EXPECT_EQ(units[u * SmallPitch + SmallPitch - 1], c.current + u + 1) << u;
        }
        EXPECT_EQ(Lengths(&band->stripList), c.after);
        EXPECT_EQ(band->strip->final, c.joinedFinal ? 1 : 0);
        EXPECT_EQ(band->maxLocal, band->strip->end + 1);
        // Nothing lost or repeated: the units still read 1 .. first in order.
        std::vector<int> expected(first);
        for (std::uint32_t u = 0; u < first; ++u) {
            expected[u] = static_cast<int>(u + 1);
        }
        EXPECT_EQ(Units(&band->stripList, SmallPitch), expected);
        // Units past the available end are not there yet: null, and no error.
        band->current = 8;
        EXPECT_EQ(flo_.stripVec->mapAvailableUnits(&flo_, rt, band, 3, false), nullptr);
        EXPECT_FALSE(FloError(&flo_));
    }
}

TEST_F(StripOpsTest, MappedLinesStepAcrossStrips) {
    ElementDef *element = Element(1, 1, ELEMENT_PROCESS);
    ASSERT_EQ(InitReceptors(&flo_, element, 4, 1), 1);
    ElementRuntime *rt = element->runtime;
    BandRec *band = &rt->receptor[0].band[0];
    DataStrip *a = Hold(band, 0, 3);
    DataStrip *b = Hold(band, 3, 3);
    const StripOps *ops = flo_.stripVec;

    ASSERT_EQ(ops->mapBandLines(&flo_, rt, band, 0, 1, 4, false), 1);
    EXPECT_EQ(band->linePointers[0], a->data + 1 * SmallPitch);
    EXPECT_EQ(band->linePointers[1], a->data + 2 * SmallPitch);
    EXPECT_EQ(band->linePointers[2], b->data);
    EXPECT_EQ(band->linePointers[3], b->data + 1 * SmallPitch);
    EXPECT_EQ(band->current, 1U);
    EXPECT_EQ(band->data, a->data + SmallPitch);
    EXPECT_EQ(Lengths(&band->stripList), (std::vector<std::uint32_t>{3, 3})); // not joined

    // Filling from an index leaves the entries before it alone.
    band->linePointers[0] = nullptr;
    ASSERT_EQ(ops->mapBandLines(&flo_, rt, band, 1, 0, 3, false), 1);
    EXPECT_EQ(band->linePointers[0], nullptr);
    EXPECT_EQ(band->linePointers[1], a->data);
    EXPECT_EQ(band->linePointers[3], a->data + 2 * SmallPitch);

    struct Refusal {
        const char *name;
        std::uint32_t index, first, count;
    };
    const Refusal refusals[] = {
        {"no lines",                0, 0, 0},
        {"more lines than entries", 2, 0, 3},
        {"a line not held yet",     0, 4, 3},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ops->mapBandLines(&flo_, rt, band, r.index, r.first, r.count, false), 0);
        EXPECT_FALSE(FloError(&flo_));
    }
    EXPECT_EQ(band->current, 4U); // left at the first line asked for

    // With purge, lines before the first are released.
    ASSERT_EQ(ops->mapBandLines(&flo_, rt, band, 0, 3, 2, true), 1);
    EXPECT_EQ(Lengths(&band->stripList), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(band->minGlobal, 3U);
    EXPECT_EQ(band->linePointers[0], b->data);
}

TEST_F(StripOpsTest, MappedOutputLinesAreMadeOnDemand) {
    // 3000-byte lines: two to an 8192-byte strip, five lines in all.
    const BandFormat wide{BYTE_PIXEL, 0, 0, 8, 3000, 5, 256, 8, 24000};
    ElementDef *element = Element(0, 1, ELEMENT_IMPORT, wide);
    ASSERT_EQ(InitEmitter(&flo_, element, 4, -1), 1);
    ElementRuntime *rt = element->runtime;
    BandRec *band = &rt->emitter[0];
    ASSERT_EQ(flo_.stripVec->mapBandLines(&flo_, rt, band, 0, 0, 4, false), 1);
    EXPECT_EQ(Lengths(&band->stripList), (std::vector<std::uint32_t>{2, 2}));
    DataStrip *first = band->stripList.flink;
    DataStrip *second = first->flink;
    EXPECT_EQ(band->linePointers[0], first->data);
    EXPECT_EQ(band->linePointers[1], first->data + 3000);
    EXPECT_EQ(band->linePointers[2], second->data);
    EXPECT_EQ(band->linePointers[3], second->data + 3000);
    for (std::uint32_t line = 0; line < 4; ++line) {
        std::memset(band->linePointers[line], static_cast<int>(line), 3000); // writable
    }
    EXPECT_EQ(band->current, 0U);
    // Lines 3 .. 5 reach past the height.
    EXPECT_EQ(flo_.stripVec->mapBandLines(&flo_, rt, band, 0, 3, 3, false), 0);
    EXPECT_FALSE(FloError(&flo_));
}

// Freed standard buffers come back dirty for the next strip: a band whose writer fills its
// lines gets the padding of each line and the tail past the last line cleared, any other band
// the whole buffer; the counters stay exact either way.
TEST_F(StripOpsTest, ReusedBuffersAreClearedWhereNoWriterWrites) {
    // 3001-byte lines in a 3004-byte pitch: two to an 8192-byte strip, three lines in all.
    const BandFormat odd{BYTE_PIXEL, 0, 0, 8, 3001, 3, 256, 8, 3004 * 8};
    for (const bool fills : {true, false}) {
        SCOPED_TRACE(fills ? "writer fills its lines" : "any writer");
        XieFreeSpareBlocks();
        DataStrip *dirty = MakeStrip(nullptr, nullptr, 0, 1, XIE_STRIP_SIZE, true);
        ASSERT_NE(dirty, nullptr);
        std::uint8_t *reused = dirty->data;
        std::memset(reused, 0xAB, XIE_STRIP_SIZE);
        (void)FreeStrip(nullptr, dirty);

        ElementDef *element = Element(0, 1, ELEMENT_IMPORT, odd);
        ASSERT_EQ(InitEmitter(&flo_, element, 0, -1), 1);
        ElementRuntime *rt = element->runtime;
        BandRec *band = &rt->emitter[0];
        band->fillsLines = fills ? 1 : 0;
        std::uint8_t *line = flo_.stripVec->getOutputLine(&flo_, rt, band, false);
        ASSERT_NE(line, nullptr);
        DataStrip *strip = band->stripList.flink;
        ASSERT_EQ(strip->data, reused);
        ASSERT_EQ(strip->length, 2U);
        const std::uint32_t from = fills ? 3001 : 0;
        for (std::uint32_t at = 0; at < XIE_STRIP_SIZE; ++at) {
            if (at >= 2 * 3004 || at % 3004 >= from) {
                ASSERT_EQ(strip->data[at], 0) << "byte " << at;
            }
        }
        // A writer that fills its lines does not pay for clearing them.
        EXPECT_EQ(strip->data[1000], fills ? 0xAB : 0);
        ResetEmitter(element);
    }
}

// A producer writes its lines one by one and hands its finished strips on. Stopped one line
// before a strip boundary (the strip's last line not yet written), nothing goes on; once that
// line is written the whole strip goes on with every line as written, and so on to the final
// strip.
TEST_F(StripOpsTest, AStripGoesOnOnlyOnceItsLastLineIsWritten) {
    // 3000-byte lines: two to an 8192-byte strip, five lines in all (strips 0-1, 2-3, 4).
    const BandFormat wide{BYTE_PIXEL, 0, 0, 8, 3000, 5, 256, 8, 24000};
    constexpr std::uint32_t Pitch = 3000;
    ElementDef *producer = Element(0, 1, ELEMENT_IMPORT, wide);
    ElementDef *consumer = Element(1, 1, ELEMENT_PROCESS, wide);
    Connect(producer, consumer, 0);
    ASSERT_EQ(InitEmitter(&flo_, producer, 0, -1), 1);
    ASSERT_EQ(InitReceptors(&flo_, consumer, 0, 1), 1);
    ElementRuntime *rt = producer->runtime;
    BandRec *out = &rt->emitter[0];
    BandRec *received = &consumer->runtime->receptor[0].band[0];
    const StripOps *ops = flo_.stripVec;

    // Writes line `line` (every byte line + 1) as an element does: the line at the current
    // position, asked for with purge (which may hand finished strips on and ask the element to
    // come back: then it asks again).
    auto write = [&](std::uint32_t line) {
        out->current = line;
        std::uint8_t *dst = ops->getOutputLine(&flo_, rt, out, true);
        if (dst == nullptr && !FloError(&flo_)) {
            dst = ops->getOutputLine(&flo_, rt, out, false);
        }
        ASSERT_NE(dst, nullptr) << line;
        std::memset(dst, static_cast<int>(line + 1), Pitch);
    };
    // The element stops at `current` (the next line it would write) and puts its output out.
    auto stopAt = [&](std::uint32_t current) {
        out->current = current;
        (void)ops->putOutput(&flo_, rt, out);
    };
    auto wholeLines = [&]() {
        for (DataStrip *s = received->stripList.flink; s != ListHead(&received->stripList);
             s = s->flink) {
            for (std::uint32_t u = 0; u < s->length; ++u) {
                for (std::uint32_t at = 0; at < Pitch; ++at) {
                    if (s->data[u * Pitch + at] != s->start + u + 1) {
                        return false;
                    }
                }
            }
        }
        return true;
    };
    struct Step {
        std::uint32_t writes;      // lines written so far (the element stops at this line)
        std::vector<int> received; // first byte of every line the consumer holds
        bool final;
    };
    const Step steps[] = {
        {1, {},              false}, // line 1, the last of strip 0-1, not yet written
        {2, {1, 2},          false}, // strip 0-1 complete
        {3, {1, 2},          false}, // one line before the next boundary
        {4, {1, 2, 3, 4},    false},
        {5, {1, 2, 3, 4, 5}, true }, // the final strip of one line
    };
    std::uint32_t written = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "stopped at line " << step.writes);
        for (; written < step.writes; ++written) {
            write(written);
        }
        stopAt(step.writes);
        EXPECT_FALSE(FloError(&flo_));
        EXPECT_EQ(Units(&received->stripList, Pitch), step.received);
        EXPECT_EQ(received->available, step.received.size());
        EXPECT_TRUE(wholeLines()) << "a line went on before it was written";
        EXPECT_EQ(received->final, step.final ? 1 : 0);
    }
}

// A producer P of two bands feeds E, which gives band 1 away to its consumer C: the lines E
// held go on unchanged, and later strips of the band pass E by.
TEST_F(StripOpsTest, BypassedBandGoesStraightToTheConsumers) {
    ElementDef *p = Element(0, 2, ELEMENT_IMPORT);
    ElementDef *e = Element(1, 2, ELEMENT_PROCESS);
    ElementDef *c = Element(1, 2, ELEMENT_PROCESS);
    Connect(p, e, 0);
    Connect(e, c, 0);
    ASSERT_EQ(InitEmitter(&flo_, p, 0, -1), 1);
    ASSERT_EQ(InitReceptors(&flo_, e, 0, 1), 1);
    ASSERT_EQ(InitEmitter(&flo_, e, 0, -1), 1);
    ASSERT_EQ(InitReceptors(&flo_, c, 0, 1), 1);
    ElementRuntime *ert = e->runtime;
    Receptor *er = &ert->receptor[0];
    BandRec *given = &er->band[1];
    (void)Hold(given, 0, 4); // lines 0 .. 3 of 10 have arrived

    flo_.stripVec->bypassBand(&flo_, ert, given);
    EXPECT_EQ(er->bypass, 2);
    EXPECT_EQ(ert->outputActive, 1); // band 0 still produces
    EXPECT_EQ(er->active, 1);
    EXPECT_TRUE(StripListEmpty(&given->stripList));
    BandRec *received = &c->runtime->receptor[0].band[1];
    EXPECT_EQ(Units(&received->stripList, SmallPitch), (std::vector<int>{1, 2, 3, 4}));
    // Only 4 of 10 lines went on: the band is not finished.
    EXPECT_EQ(received->stripList.blink->final, 0);
    EXPECT_EQ(received->final, 0);
    EXPECT_EQ(c->runtime->receptor[0].active, 3);
    EXPECT_EQ(received->available, 4U);

    // The rest of band 1 comes from P and passes E by.
    DataStrip *rest = MakeStrip(&flo_, &p->format[1], 4, 6, 6 * SmallPitch, true);
    ASSERT_NE(rest, nullptr);
    for (std::uint32_t u = 0; u < 6; ++u) {
        std::memset(rest->data + u * SmallPitch, static_cast<int>(u + 5), SmallPitch);
    }
    rest->final = 1;
    ASSERT_EQ(flo_.stripVec->forwardStrip(&flo_, p->runtime, &p->runtime->emitter[1], rest), 1);
    (void)FreeStrip(&flo_, rest);
    EXPECT_TRUE(StripListEmpty(&given->stripList));
    EXPECT_EQ(Units(&received->stripList, SmallPitch),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(received->available, 10U);
    EXPECT_EQ(received->final, 1);
    EXPECT_EQ(c->runtime->receptor[0].active, 1);

    // Giving away E's other band leaves it nothing to produce: its inputs are done.
    flo_.stripVec->bypassBand(&flo_, ert, &er->band[0]);
    EXPECT_EQ(er->bypass, 3);
    EXPECT_EQ(ert->outputActive, 0);
    EXPECT_EQ(er->active, 0);
    EXPECT_EQ(ert->activeReceptors, 0U);
}

// An element's results move into a resource: shared bytes are copied, bytes only the moving
// strip still uses are taken over, and client bytes (which live only as long as their request)
// get a copy. Another flo's element then reads the resource back.
TEST_F(StripOpsTest, MovedStripsOwnTheirBytes) {
    ElementDef *exporter = Element(1, 1, ELEMENT_EXPORT);
    StripList *results = &exporter->outputs[0];
    BandFormat *format = &exporter->format[0];
    auto filled = [&](std::uint32_t first, int value) {
        DataStrip *strip = MakeStrip(nullptr, format, first, 2, 2 * SmallPitch, true);
        std::memset(strip->data, value, 2 * SmallPitch);
        return strip;
    };
    // Units 0-1: a clone whose parent nothing else holds.
    DataStrip *alone = filled(0, 1);
    DataStrip *takesOver = CloneStrip(nullptr, alone);
    (void)FreeStrip(nullptr, alone);
    // Units 2-3: a clone whose parent another band still holds.
    DataStrip *shared = filled(2, 2);
    DataStrip *copied = CloneStrip(nullptr, shared);
    // Units 4-5: a clone of a clone; the middle one is held only by it, the first is shared.
    DataStrip *root = filled(4, 3);
    DataStrip *middle = CloneStrip(nullptr, root);
    DataStrip *outer = CloneStrip(nullptr, middle);
    (void)FreeStrip(nullptr, middle);
    // Units 6-7: bytes of a client's request.
    auto *request = new std::uint8_t[2 * SmallPitch];
    std::memset(request, 4, 2 * SmallPitch);
    DataStrip *client = MakeStrip(nullptr, format, 6, 2, 2 * SmallPitch, false);
    client->data = request;
    client->final = 1;
    for (DataStrip *strip : {takesOver, copied, outer, client}) {
        AppendStrip(results, strip);
    }
    const std::uint8_t *aloneBytes = takesOver->data;
    const std::uint32_t headers = XieStripCount;

    StripList resource{};
    ASSERT_TRUE(MoveStripsToResource(results, &resource));
    delete[] request; // the request has returned
    EXPECT_TRUE(StripListEmpty(results));
    EXPECT_EQ(Lengths(&resource), (std::vector<std::uint32_t>{2, 2, 2, 2}));
    EXPECT_EQ(XieStripCount, headers - 2); // the two parents held only by the moved strips
    for (DataStrip *s = resource.flink; s != ListHead(&resource); s = s->flink) {
        EXPECT_EQ(s->parent, nullptr);
        EXPECT_EQ(s->format, nullptr);
        EXPECT_EQ(s->external, 0);
        EXPECT_EQ(s->refCount, 1U);
    }
    EXPECT_EQ(takesOver->data, aloneBytes);
    EXPECT_NE(copied->data, shared->data);
    EXPECT_NE(outer->data, root->data);
    EXPECT_EQ(shared->refCount, 1U);
    EXPECT_EQ(root->refCount, 1U);
    // The copies are the resource's own: the other holders do not see changes to them.
    copied->data[0] = 99;
    outer->data[0] = 99;
    EXPECT_EQ(shared->data[0], 2);
    EXPECT_EQ(root->data[0], 3);
    (void)FreeStrip(nullptr, shared);
    (void)FreeStrip(nullptr, root);
    copied->data[0] = 2;
    outer->data[0] = 3;

    // Read back by an import of a later run: clones of the resource's strips.
    ElementDef *importer = Element(1, 1, ELEMENT_IMPORT);
    ASSERT_EQ(InitReceptors(&flo_, importer, 0, 1), 1);
    ElementRuntime *rt = importer->runtime;
    BandRec *band = &rt->receptor[0].band[0];
    ASSERT_EQ(flo_.stripVec->importStripList(&flo_, rt, band, &resource), 1);
    EXPECT_EQ(Units(&band->stripList, SmallPitch), (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(band->available, 8U);
    EXPECT_EQ(band->maxGlobal, 8U);
    EXPECT_EQ(band->final, 1);
    EXPECT_EQ(rt->receptor[0].active, 0);
    EXPECT_EQ(rt->receptor[0].ready, 1);
    EXPECT_EQ(rt->activeReceptors, 0U);
    ResetBand(band);
    EXPECT_EQ(Lengths(&resource), (std::vector<std::uint32_t>{2, 2, 2, 2})); // still there
    FreeStripList(&resource);
}

TEST_F(StripOpsTest, ReadyTestFollowsTheSynchronisation) {
    struct Masks {
        std::uint8_t ready, interest, attend;
    };
    struct Case {
        const char *name;
        bool inputSync, bandSync;
        Masks r0, r1;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"all inputs, all bands: every attended band ready",      true,  true,  {3, 3, 3}, {1, 1, 1}, 1},
        {"all inputs, all bands: one band short",                 true,  true,  {1, 3, 3}, {1, 1, 1}, 0},
        {"all inputs, all bands: a band of no interest",          true,  true,  {1, 1, 3}, {1, 1, 1}, 1},
        {"all inputs, any band: a common ready band",             true,  false, {1, 3, 3}, {1, 1, 1}, 1},
        {"all inputs, any band: one input not ready",             true,  false, {3, 3, 3}, {0, 1, 1}, 0},
        {"all inputs, any band: ready bands differ",              true,  false, {2, 3, 3}, {1, 1, 1}, 0},
        {"all inputs, any band: a finished input does not count",
         true,                                                           false,
         {1, 3, 3},
         {0, 0, 0},
         1                                                                                             },
        {"any input, all bands: one input whole",                 false, true,  {3, 3, 3}, {0, 0, 0}, 3},
        {"any input, all bands: another input partly ready",      false, true,  {3, 3, 3}, {1, 3, 3}, 0},
        {"any input, any band: whatever is ready",                false, false, {2, 3, 3}, {1, 1, 1}, 3},
        {"any input, any band: nothing ready",                    false, false, {0, 3, 3}, {0, 1, 1}, 0},
    };
    ElementDef *element = Element(2, 2, ELEMENT_PROCESS);
    ElementRuntime *rt = element->runtime;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rt->inputSync = c.inputSync ? 1 : 0;
        rt->bandSync = c.bandSync ? 1 : 0;
        for (int i = 0; i < 2; ++i) {
            const Masks &m = i == 0 ? c.r0 : c.r1;
            rt->receptor[i].ready = m.ready;
            rt->receptor[i].interest = m.interest;
            rt->receptor[i].attend = m.attend;
        }
        EXPECT_EQ(flo_.schedVec->elementReady(&flo_, rt), c.expected);
    }
    // A recorded flo error makes nothing ready.
    rt->inputSync = 0;
    rt->bandSync = 0;
    (void)RecordElementFloError(&flo_, element, xieErrNoFloValue);
    EXPECT_EQ(flo_.schedVec->elementReady(&flo_, rt), 0);
}

} // namespace
