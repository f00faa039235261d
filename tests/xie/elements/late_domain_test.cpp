// The per-pixel elements with a control plane as their process domain, run in-process with the
// client data arriving in different orders: the plane after the source, the two interleaved,
// and the bands of a three-band source apart from each other and from the plane. Whatever the
// order, an element must wait for the plane lines it lacks (never fail, never drop a line) and
// give the same image as when the plane came first.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/elements/element_fixture.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_protocol.h"

namespace {

using element_fixture::Writer;

constexpr std::uint32_t WIDTH = 200; // 40 byte lines to a strip
constexpr std::uint32_t HEIGHT = 120;
constexpr std::uint32_t PLANE_WIDTH = 4000; // 16 bit lines to a strip
constexpr std::uint32_t PLANE_HEIGHT = 100;
constexpr std::int32_t OFFSET_X = -3;
constexpr std::int32_t OFFSET_Y = 10;

// Phototags of the flos: source, plane, then the LUT (Point only), the element, the export.
constexpr std::uint16_t SOURCE = 1;
constexpr std::uint16_t PLANE = 2;

// The element under test: its bytes given the phototags, and per pixel the value inside the
// domain (outside it the source's, or 0 for Compare's bits).
struct ElementCase {
    std::string name;
    std::function<std::vector<std::uint8_t>(const Writer &, std::uint8_t bandMask)> element;
    std::function<std::uint8_t(std::uint8_t)> inside;
    bool point = false; // has a LUT input (phototag 3)
    bool bitOutput = false;
};

std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The element follows the imports (and the LUT): its phototag is 3, or 4 with a LUT.
const std::vector<ElementCase> &Cases() {
    static const std::vector<ElementCase> cases = {
        {"Point",
         [](Writer w,    std::uint8_t mask) {
             w.H(SOURCE).H(3).L(static_cast<std::uint32_t>(OFFSET_X));
             w.L(OFFSET_Y).H(PLANE).B(mask).Pad(1);
             return w.Element(27);
         }, [](std::uint8_t v) { return static_cast<std::uint8_t>(255 - v); }, true},
        {"Arithmetic",
         [](Writer w, std::uint8_t mask) {
             w.H(SOURCE).H(0).L(static_cast<std::uint32_t>(OFFSET_X)).L(OFFSET_Y).H(PLANE);
             w.B(1).B(mask).L(Bits(40)).L(Bits(40)).L(Bits(40)); // Add 40
             return w.Element(9);
         },            [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(v + 40, 255)); }                                                                   },
        {"Math",
         [](Writer w,       std::uint8_t mask) {
             w.H(SOURCE).Pad(2).L(static_cast<std::uint32_t>(OFFSET_X)).L(OFFSET_Y).H(PLANE);
             w.B(6).B(mask); // Sqrt
             return w.Element(25);
         },            [](std::uint8_t v) {
             return static_cast<std::uint8_t>(std::floor(std::sqrt(static_cast<double>(v)) + 0.5));
         }                                                                   },
        {"Logical",
         [](Writer w,    std::uint8_t mask) {
             w.H(SOURCE).H(0).L(static_cast<std::uint32_t>(OFFSET_X)).L(OFFSET_Y).H(PLANE);
             w.B(6).B(mask).L(Bits(0x5A)).L(Bits(0x5A)).L(Bits(0x5A)); // Xor 0x5A
             return w.Element(23);
         },            [](std::uint8_t v) { return static_cast<std::uint8_t>(v ^ 0x5A); }                                                                   },
        {"Compare",
         [](Writer w,    std::uint8_t mask) {
             w.H(SOURCE).H(0).L(static_cast<std::uint32_t>(OFFSET_X)).L(OFFSET_Y).H(PLANE);
             w.B(5).B(0).L(Bits(100)).L(Bits(100)).L(Bits(100)).B(mask).Pad(3); // GT 100
             return w.Element(14);
         },            [](std::uint8_t v) { return static_cast<std::uint8_t>(v > 100 ? 1 : 0); },                                                                    false, true},
        {"Blend",
         [](Writer w,   std::uint8_t mask) {
             w.H(SOURCE).H(0).H(0).Pad(2).L(static_cast<std::uint32_t>(OFFSET_X)).L(OFFSET_Y);
             w.H(PLANE).B(mask).Pad(1).L(Bits(100)).L(Bits(100)).L(Bits(100)).L(Bits(0.5F));
             return w.Element(13);
         },         [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 100) / 2); }},
    };
    return cases;
}

// One band of client data, sent line by line.
struct Feed {
    std::uint16_t tag;
    std::uint8_t band;
    std::uint32_t lineBytes;
    std::vector<std::uint8_t> bytes;
    std::uint32_t sent = 0; // lines
    [[nodiscard]] std::uint32_t Lines() const {
        return static_cast<std::uint32_t>(bytes.size() / lineBytes);
    }
};

// The orders the data arrive in: steps of (feed, lines) over the feeds [plane, band 0, band
// 1, band 2]; what is left afterwards follows feed by feed.
struct Step {
    int feed;
    std::uint32_t lines;
};
struct Schedule {
    std::string name;
    std::vector<Step> steps;
    bool threeBands;
};
constexpr int PLANE_FEED = 0;

std::vector<Schedule> Schedules() {
    std::vector<Schedule> schedules;
    schedules.push_back({"PlaneFirst", {{PLANE_FEED, PLANE_HEIGHT}}, false});
    schedules.push_back({
        "PlaneLast", {{1, HEIGHT}, {2, HEIGHT}, {3, HEIGHT}},
         false
    });
    // The rest of the plane after the source comes in pieces of 7 lines.
    for (std::uint32_t y = 0; y < PLANE_HEIGHT; y += 7) {
        schedules.back().steps.push_back({PLANE_FEED, 7});
    }
    Schedule interleaved{"Interleaved", {}, false};
    Schedule planeAhead{"PlaneAhead", {{PLANE_FEED, 40}}, false};
    for (int round = 0; round < 12; ++round) {
        for (int band = 1; band <= 3; ++band) {
            interleaved.steps.push_back({band, 13});
            planeAhead.steps.push_back({band, 9});
        }
        interleaved.steps.push_back({PLANE_FEED, 5});
    }
    schedules.push_back(interleaved);
    schedules.push_back(planeAhead);
    // Band 0 runs through the whole plane before the other bands have a line.
    schedules.push_back({
        "BandsApart", {{1, HEIGHT}, {PLANE_FEED, PLANE_HEIGHT}, {3, HEIGHT}},
         true
    });
    for (std::uint32_t y = 0; y < HEIGHT; y += 11) {
        schedules.back().steps.push_back({2, 11});
    }
    return schedules;
}

class LateDomain : public element_fixture::ElementFlo {
  protected:
    void TearDown() override {
        Stop();
        ElementFlo::TearDown();
    }

    void Stop() {
        if (flo_ != nullptr && flo_->floTex != nullptr) {
            (void)ShutdownFlo(flo_);
            (void)DestroyFlo(flo_);
        }
        Free();
    }

    // The flo of the case's element over a source of bands bands; returns the export's tag.
    std::uint16_t Start(const ElementCase &c, int bands) {
        Stop();
        client_.clientGone = true;
        const std::uint8_t mask = bands == 3 ? 7 : 1;
        std::vector<std::vector<std::uint8_t>> elements = {Source(bands), Plane()};
        if (c.point) {
            elements.push_back(Lut(bands));
        }
        elements.push_back(c.element(W(), mask));
        const auto element = static_cast<std::uint16_t>(elements.size());
        elements.push_back(Export(element, bands, c.bitOutput));
        switch (elements.size()) {
        case 4:
            Build({elements[0], elements[1], elements[2], elements[3]});
            break;
        default:
            Build({elements[0], elements[1], elements[2], elements[3], elements[4]});
            break;
        }
        EXPECT_EQ(Code(), 0) << "element " << flo_->error.phototag << " of type "
                             << flo_->error.elemType;
        flo_->reqClient = &client_;
        EXPECT_EQ(AnalyzeFlo(flo_), 1);
        EXPECT_EQ(LinkFlo(flo_), 1);
        EXPECT_EQ(StartupFlo(flo_), 1);
        return static_cast<std::uint16_t>(elements.size());
    }

    // Sends the next lines of the feed (the last ones final).
    void Put(Feed &feed, std::uint32_t lines) {
        lines = std::min(lines, feed.Lines() - feed.sent);
        if (lines == 0 || (flo_->flags & FLO_ACTIVE) == 0) {
            return;
        }
        // A request's bytes, gone when it returns.
        std::vector<std::uint8_t> request(feed.bytes.begin() + feed.sent * feed.lineBytes,
                                          feed.bytes.begin() +
                                              (feed.sent + lines) * feed.lineBytes);
        feed.sent += lines;
        (void)flo_->reqVec->acceptClientData(flo_, Element(feed.tag), feed.band, request.data(),
                                             static_cast<std::uint32_t>(request.size()),
                                             feed.sent == feed.Lines());
    }

    std::vector<std::uint8_t> Output(std::uint16_t exportTag, int band) {
        std::vector<std::uint8_t> out;
        StripList *list = &Element(exportTag)->outputs[band];
        for (DataStrip *s = list->flink; s != nullptr && s != ListHead(list); s = s->flink) {
            out.insert(out.end(), s->data + s->consumed / 8, s->data + s->length);
        }
        return out;
    }

    std::vector<std::uint8_t> Source(int bands) const {
        Writer w = W();
        if (bands == 1) {
            w.B(0).B(1).Pad(2).L(WIDTH).L(0).L(0).L(HEIGHT).L(0).L(0).L(256).L(0).L(0);
            w.H(2).H(2).B(2).B(2).B(8).B(0).B(1).Pad(3);
        } else {
            w.B(0).B(2).Pad(2).L(WIDTH).L(WIDTH).L(WIDTH).L(HEIGHT).L(HEIGHT).L(HEIGHT);
            w.L(256).L(256).L(256).H(3).H(4);
            w.B(0).B(0).B(0).B(2).B(8).B(8).B(8).B(2).B(1).B(1).B(1).B(1).B(2).Pad(3);
        }
        return w.Element(2);
    }
    std::vector<std::uint8_t> Plane() const {
        Writer w = W();
        w.B(0).B(1).Pad(2).L(PLANE_WIDTH).L(0).L(0).L(PLANE_HEIGHT).L(0).L(0).L(2).L(0).L(0);
        w.H(2).H(2).B(1).B(1).B(1).B(0).B(1).Pad(3);
        return w.Element(2);
    }
    std::vector<std::uint8_t> Lut(int bands) const {
        Writer w = W();
        const std::uint32_t n = bands == 3 ? 256 : 0;
        w.B(bands == 3 ? 2 : 1).B(1).Pad(2).L(256).L(n).L(n).L(256).L(n).L(n);
        return w.Element(1);
    }
    std::vector<std::uint8_t> Export(std::uint16_t src, int bands, bool bits) const {
        Writer w = W();
        const std::uint8_t order = bits ? 1 : 2;
        const std::uint8_t stride = bits ? 1 : 8;
        if (bands == 1) {
            w.H(src).B(1).Pad(1).H(2).H(1).B(order).B(order).B(stride).B(1);
        } else {
            w.H(src).B(1).Pad(1).H(3).H(3);
            w.B(stride).B(stride).B(stride).B(order).B(1).B(1).B(1).B(order).B(1).B(2).Pad(2);
        }
        return w.Element(31);
    }
};

// Byte lines of random samples; the plane's bit lines, lowest bit first.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto &b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

bool Inside(const std::vector<std::uint8_t> &plane, std::int64_t x, std::int64_t y) {
    const std::int64_t px = x - OFFSET_X;
    const std::int64_t py = y - OFFSET_Y;
    if (px < 0 || py < 0 || px >= PLANE_WIDTH || py >= PLANE_HEIGHT) {
        return false;
    }
    const std::uint8_t byte = plane[static_cast<std::size_t>(py * (PLANE_WIDTH / 8) + px / 8)];
    return ((byte >> (px % 8)) & 1) != 0;
}

// The export's stream of a band: bytes, or bits lowest first in lines padded to bytes.
std::vector<std::uint8_t> Expected(const ElementCase &c, const std::vector<std::uint8_t> &source,
                                   const std::vector<std::uint8_t> &plane) {
    if (!c.bitOutput) {
        std::vector<std::uint8_t> out(source.size());
        for (std::uint32_t y = 0; y < HEIGHT; ++y) {
            for (std::uint32_t x = 0; x < WIDTH; ++x) {
                const std::uint8_t v = source[y * WIDTH + x];
                out[y * WIDTH + x] = Inside(plane, x, y) ? c.inside(v) : v;
            }
        }
        return out;
    }
    const std::uint32_t lineBytes = (WIDTH + 7) / 8;
    std::vector<std::uint8_t> out(std::size_t{lineBytes} * HEIGHT);
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
        for (std::uint32_t x = 0; x < WIDTH; ++x) {
            if (Inside(plane, x, y) && c.inside(source[y * WIDTH + x]) != 0) {
                out[y * lineBytes + x / 8] |= static_cast<std::uint8_t>(1U << (x % 8));
            }
        }
    }
    return out;
}

TEST_F(LateDomain, EveryOrderOfPlaneAndSourceGivesTheSameImage) {
    const std::vector<std::uint8_t> plane = RandomBytes(PLANE_WIDTH / 8 * PLANE_HEIGHT, 1);
    std::vector<std::uint8_t> lut(256);
    for (int v = 0; v < 256; ++v) {
        lut[v] = static_cast<std::uint8_t>(255 - v);
    }
    for (const ElementCase &c : Cases()) {
        for (const int bands : {1, 3}) {
            for (const Schedule &schedule : Schedules()) {
                if (schedule.threeBands && bands != 3) {
                    continue;
                }
                SCOPED_TRACE(c.name + ", " + std::to_string(bands) + " band(s), " + schedule.name);
                const std::uint16_t exportTag = Start(c, bands);
                ASSERT_EQ(Code(), 0);
                std::vector<Feed> feeds = {
                    {PLANE, 0, PLANE_WIDTH / 8, plane}
                };
                for (std::uint8_t b = 0; b < bands; ++b) {
                    feeds.push_back({SOURCE, b, WIDTH, RandomBytes(WIDTH * HEIGHT, 10 + b)});
                }
                if (c.point) {
                    for (std::uint8_t b = 0; b < bands; ++b) {
                        Feed table{3, b, 256, lut};
                        Put(table, 1);
                    }
                }
                for (const Step &step : schedule.steps) {
                    if (step.feed < static_cast<int>(feeds.size())) {
                        Put(feeds[step.feed], step.lines);
                    }
                }
                for (Feed &feed : feeds) {
                    Put(feed, feed.Lines());
                }
                EXPECT_EQ(Code(), 0) << "flo error of element " << flo_->error.phototag;
                if (Code() != 0) {
                    continue;
                }
                for (int b = 0; b < bands; ++b) {
                    SCOPED_TRACE(b);
                    const std::vector<std::uint8_t> want = Expected(c, feeds[1 + b].bytes, plane);
                    const std::vector<std::uint8_t> got = Output(exportTag, b);
                    EXPECT_EQ(got.size(), want.size());
                    if (got.size() != want.size()) {
                        continue;
                    }
                    std::size_t wrong = 0;
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        wrong += got[i] != want[i] ? 1 : 0;
                    }
                    EXPECT_EQ(wrong, 0U);
                }
            }
        }
    }
}

} // namespace
