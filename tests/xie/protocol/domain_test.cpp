// Process domains against a pixel-by-pixel reference: every line's runs must cover exactly the
// width, inside exactly where the ROI or control plane says; and the bit-run utilities.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "xie/protocol/domains.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_protocol.h"

namespace {

struct RoiSpec {
    std::int32_t x = 0;
    // per band: y, height, (gap, length) pairs
    struct Band {
        std::int32_t y;
        std::uint32_t height;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    };
    std::vector<Band> bands;
};

std::vector<std::uint8_t> EncodeRoi(const RoiSpec &spec) {
    std::vector<std::uint8_t> bytes(sizeof(RoiRunList));
    std::uint32_t width = 0;
    std::uint32_t rects = 0;
    for (const RoiSpec::Band &band : spec.bands) {
        const RoiBand header{band.y, band.height, static_cast<std::uint32_t>(band.runs.size())};
        const std::size_t at = bytes.size();
        bytes.resize(at + sizeof header + band.runs.size() * sizeof(RoiRun));
        std::memcpy(bytes.data() + at, &header, sizeof header);
        std::uint32_t x = 0;
        for (std::size_t k = 0; k < band.runs.size(); ++k) {
            const RoiRun run{band.runs[k].first, band.runs[k].second};
            std::memcpy(bytes.data() + at + sizeof header + k * sizeof run, &run, sizeof run);
            x += run.gap + run.length;
        }
        width = std::max(width, x);
        rects += static_cast<std::uint32_t>(band.runs.size());
    }
    const std::int32_t top = spec.bands.empty() ? 0 : spec.bands.front().y;
    const std::int32_t bottom =
        spec.bands.empty()
            ? 0
            : spec.bands.back().y + static_cast<std::int32_t>(spec.bands.back().height);
    const RoiRunList header{spec.x, top,
                            width,  static_cast<std::uint32_t>(bottom - top),
                            rects,  static_cast<std::uint32_t>(bytes.size())};
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

bool RoiInside(const RoiSpec &spec, std::int64_t x, std::int64_t y) {
    for (const RoiSpec::Band &band : spec.bands) {
        if (y < band.y || y >= band.y + std::int64_t{band.height}) {
            continue;
        }
        std::int64_t at = spec.x;
        for (const auto &[gap, length] : band.runs) {
            at += gap;
            if (x >= at && x < at + length) {
                return true;
            }
            at += length;
        }
    }
    return false;
}

class DomainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline_ = XieAllocCount();
        flo_.floTex = &runtime_;
        flo_.floSize = 0;
        InitStripManager(&flo_);
        element_ = AllocElementDef(2, 4, 0);
        ASSERT_NE(element_, nullptr);
        element_->bands = 1;
        element_->inputs[1].bands = 1;
    }
    void TearDown() override {
        if (element_->runtime != nullptr) {
            ResetReceptors(element_);
            ResetEmitter(element_);
            element_->runtime = static_cast<ElementRuntime *>(XieFree(element_->runtime));
        }
        (void)ShutdownFlo(&flo_);
        (void)FreeElementDef(element_);
        EXPECT_EQ(XieAllocCount(), baseline_);
    }

    // A fresh run of a width x height image with the domain data held on input 1.
    void Start(std::uint32_t width, std::uint32_t height, const BandFormat &domain,
               const std::vector<std::uint8_t> &data, std::uint32_t units, std::int32_t x,
               std::int32_t y) {
        if (element_->runtime != nullptr) {
            ResetReceptors(element_);
            ResetEmitter(element_);
            element_->runtime = static_cast<ElementRuntime *>(XieFree(element_->runtime));
        }
        element_->format[0] =
            BandFormat{BYTE_PIXEL, 0, 0, 8, width, height, 256, 8, (width * 8 + 31) / 32 * 32};
        element_->inputs[1].format[0] = domain;
        ASSERT_EQ(AllocElementPrivate(&flo_, element_, 0, false, false), 1);
        ASSERT_EQ(InitProcessDomain(&flo_, element_, 2, x, y), 1);
        BandRec *band = &element_->runtime->receptor[1].band[0];
        DataStrip *strip =
            MakeStrip(&flo_, band->format, 0, units, static_cast<std::uint32_t>(data.size()), true);
        ASSERT_NE(strip, nullptr);
        std::memcpy(strip->data, data.data(), data.size());
        AppendStrip(&band->stripList, strip);
        band->maxGlobal = units;
        band->available = units;
    }

    // The runs of one line, expanded to one flag per pixel.
    std::vector<bool> Line(std::uint32_t row) {
        ElementRuntime *rt = element_->runtime;
        BandRec *band = &rt->emitter[0];
        band->current = row;
        EXPECT_EQ(rt->domain.setupLine(&flo_, element_, band, false), 1);
        std::vector<bool> pixels;
        for (int guard = 0; guard < 100000; ++guard) {
            const std::int32_t run = rt->domain.nextRun(&flo_, rt, band);
            if (run == 0) {
                break;
            }
            pixels.insert(pixels.end(), static_cast<std::size_t>(run > 0 ? run : -run), run > 0);
        }
        return pixels;
    }

    PhotofloRec flo_{};
    FloRuntime runtime_{};
    ElementDef *element_ = nullptr;
    std::uint32_t baseline_ = 0;
};

TEST_F(DomainTest, RandomRoisCoverEveryLineExactly) {
    std::mt19937 random(12345);
    for (int trial = 0; trial < 200; ++trial) {
        RoiSpec spec;
        spec.x = static_cast<std::int32_t>(random() % 41) - 20;
        std::int32_t y = static_cast<std::int32_t>(random() % 10) - 5;
        const int bands = static_cast<int>(random() % 5);
        for (int b = 0; b < bands; ++b) {
            y += static_cast<std::int32_t>(random() % 3);
            RoiSpec::Band band{y, 1 + static_cast<std::uint32_t>(random() % 4), {}};
            const int runs = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < runs; ++k) {
                band.runs.emplace_back(k == 0 ? random() % 6 : 1 + random() % 6, 1 + random() % 8);
            }
            y += static_cast<std::int32_t>(band.height);
            spec.bands.push_back(band);
        }
        if (spec.bands.empty()) {
            continue;
        }
        const std::uint32_t width = 1 + random() % 40;
        const std::uint32_t height = 1 + random() % 20;
        const std::int32_t ox = static_cast<std::int32_t>(random() % 21) - 10;
        const std::int32_t oy = static_cast<std::int32_t>(random() % 11) - 5;
        const std::vector<std::uint8_t> roi = EncodeRoi(spec);
        const BandFormat format{RUN_LENGTH, 0, 0, 0, 0, 0, 0, 0, 0};
        Start(width, height, format, roi, static_cast<std::uint32_t>(roi.size()), ox, oy);
        for (std::uint32_t row = 0; row < height; ++row) {
            const std::vector<bool> got = Line(row);
            ASSERT_EQ(got.size(), width) << "trial " << trial << " row " << row;
            for (std::uint32_t col = 0; col < width; ++col) {
                ASSERT_EQ(got[col], RoiInside(spec, std::int64_t{col} - ox, std::int64_t{row} - oy))
                    << "trial " << trial << " row " << row << " col " << col;
            }
        }
    }
}

TEST_F(DomainTest, RandomPlanesCoverEveryLineExactly) {
    std::mt19937 random(777);
    for (int trial = 0; trial < 200; ++trial) {
        const std::uint32_t planeWidth = 1 + random() % 70;
        const std::uint32_t planeHeight = 1 + random() % 8;
        const std::uint32_t pitch = (planeWidth + 31) / 32 * 4;
        std::vector<std::uint8_t> plane(std::size_t{pitch} * planeHeight);
        for (std::uint8_t &byte : plane) {
            byte = static_cast<std::uint8_t>(random());
        }
        const std::uint32_t width = 1 + random() % 80;
        const std::uint32_t height = 1 + random() % 10;
        const std::int32_t ox = static_cast<std::int32_t>(random() % 31) - 15;
        const std::int32_t oy = static_cast<std::int32_t>(random() % 9) - 4;
        const BandFormat format{BIT_PIXEL, 0, 0, 1, planeWidth, planeHeight, 2, 1, pitch * 8};
        Start(width, height, format, plane, planeHeight, ox, oy);
        auto inside = [&](std::int64_t col, std::int64_t row) {
            const std::int64_t px = col - ox;
            const std::int64_t py = row - oy;
            if (px < 0 || py < 0 || px >= planeWidth || py >= planeHeight) {
                return false;
            }
            return ((plane[py * pitch + px / 8] >> (px % 8)) & 1) != 0;
        };
        for (std::uint32_t row = 0; row < height; ++row) {
            const std::vector<bool> got = Line(row);
            ASSERT_EQ(got.size(), width) << "trial " << trial << " row " << row;
            for (std::uint32_t col = 0; col < width; ++col) {
                ASSERT_EQ(got[col], inside(col, row))
                    << "trial " << trial << " row " << row << " col " << col;
            }
            if (ox > 0 && !got.empty()) {
                // A plane shifted right starts each line outside for at least the shift.
                for (std::uint32_t col = 0; col < std::min<std::uint32_t>(width, ox); ++col) {
                    ASSERT_FALSE(got[col]);
                }
            }
        }
    }
}

TEST_F(DomainTest, NoDomainIsOneRunOfTheWidth) {
    element_->format[0].width = 17;
    ASSERT_EQ(AllocElementPrivate(&flo_, element_, 0, false, false), 1);
    ASSERT_EQ(InitProcessDomain(&flo_, element_, 0, 0, 0), 1);
    ElementRuntime *rt = element_->runtime;
    ASSERT_EQ(rt->domain.setupLine(&flo_, element_, &rt->emitter[0], false), 1);
    EXPECT_EQ(rt->domain.nextRun(&flo_, rt, &rt->emitter[0]), 17);
    EXPECT_EQ(rt->domain.nextRun(&flo_, rt, &rt->emitter[0]), 0);
}

TEST(BitLineTest, RunsChangeOnlyTheirBits) {
    std::mt19937 random(99);
    for (int trial = 0; trial < 500; ++trial) {
        std::uint32_t words[4];
        std::uint32_t source[4];
        for (int i = 0; i < 4; ++i) {
            words[i] = static_cast<std::uint32_t>(random());
            source[i] = static_cast<std::uint32_t>(random());
        }
        const std::uint32_t first = random() % 128;
        const std::uint32_t count = random() % (129 - first);
        const int op = trial % 4;
        std::uint32_t expected[4];
        std::memcpy(expected, words, sizeof words);
        for (std::uint32_t bit = first; bit < first + count; ++bit) {
            const std::uint32_t mask = 1U << (bit % 32);
            std::uint32_t &w = expected[bit / 32];
            w = op == 0   ? w & ~mask
                : op == 1 ? w | mask
                : op == 2 ? w ^ mask
                          : (w & ~mask) | (source[bit / 32] & mask);
        }
        if (op == 0) {
            ClearBitRun(words, count, first);
        } else if (op == 1) {
            SetBitRun(words, count, first);
        } else if (op == 2) {
            InvertBitRun(words, count, first);
        } else {
            CopyBitRun(words, source, count, first);
        }
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(words[i], expected[i]) << trial;
        }
    }
}

TEST(BitLineTest, ExpandAndThresholdAreInverse) {
    const std::uint32_t bits[2] = {0x80000001U, 0x5U};
    std::uint8_t bytes[40];
    ExpandBitsToBytes(bits, bytes, 35, 3, 200);
    EXPECT_EQ(bytes[0], 200);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ(bytes[31], 200);
    EXPECT_EQ(bytes[32], 200);
    EXPECT_EQ(bytes[33], 3);
    EXPECT_EQ(bytes[34], 200);
    std::uint32_t back[2] = {0, 0};
    ThresholdBytesToBits(bytes, back, 35, 100);
    EXPECT_EQ(back[0], bits[0]);
    EXPECT_EQ(back[1], bits[1]);
}

} // namespace
