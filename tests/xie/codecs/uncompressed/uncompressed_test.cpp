// Unpacking and packing uncompressed image data: the layouts' own small cases, a per-bit
// reference written from the bit-layout rules, seeded random cases, and netpbm's raw bodies.
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "xie/codecs/uncompressed/pack.h"
#include "xie/codecs/uncompressed/unpack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::uint32_t>;

// ---- Per-bit reference of the layout -----------------------------------------------------

// Stream bit q: byte q / 8, bit q mod 8 counted from the least significant end (LSFirst fill)
// or from the most significant end (MSFirst fill).
int StreamBit(const Bytes &data, std::uint64_t q, bool fillMs) {
    unsigned bit = static_cast<unsigned>(q % 8);
    return (data[q / 8] >> (fillMs ? 7 - bit : bit)) & 1;
}

void SetStreamBit(Bytes &data, std::uint64_t q, bool fillMs, int value) {
    unsigned bit = static_cast<unsigned>(q % 8);
    auto m = static_cast<std::uint8_t>(1u << (fillMs ? 7 - bit : bit));
    data[q / 8] = static_cast<std::uint8_t>(value != 0 ? data[q / 8] | m : data[q / 8] & ~m);
}

// Which bit of the sample (0 = least significant) lies at each of its stream positions. The
// positions split into byte portions. Inside a portion, a later position is more significant
// under LSFirst fill and less significant under MSFirst fill; the portions are ordered least
// significant first (pixel LSFirst) or most significant first (pixel MSFirst).
std::vector<int> SampleBitAt(std::uint64_t q, unsigned depth, bool fillMs, bool pixelMs) {
    std::vector<std::vector<std::uint64_t>> portions;
    for (unsigned i = 0; i < depth; ++i) {
        if (portions.empty() || (q + i) / 8 != portions.back().back() / 8) {
            portions.emplace_back();
        }
        portions.back().push_back(q + i);
    }
    std::vector<int> bitAt(depth);
    // Significance of each portion's lowest bit.
    unsigned base = 0;
    std::vector<unsigned> bases(portions.size());
    for (std::size_t k = 0; k < portions.size(); ++k) {
        std::size_t idx = pixelMs ? portions.size() - 1 - k : k;
        bases[idx] = base;
        base += static_cast<unsigned>(portions[idx].size());
    }
    unsigned i = 0;
    for (std::size_t k = 0; k < portions.size(); ++k) {
        std::size_t n = portions[k].size();
        for (std::size_t j = 0; j < n; ++j, ++i) {
            bitAt[i] = static_cast<int>(bases[k] + (fillMs ? n - 1 - j : j));
        }
    }
    return bitAt;
}

std::uint32_t ReferenceRead(const Bytes &data, std::uint64_t q, unsigned depth, bool fillMs,
                            bool pixelMs) {
    std::vector<int> bitAt = SampleBitAt(q, depth, fillMs, pixelMs);
    std::uint32_t v = 0;
    for (unsigned i = 0; i < depth; ++i) {
        v |= static_cast<std::uint32_t>(StreamBit(data, q + i, fillMs)) << bitAt[i];
    }
    return v;
}

void ReferenceWrite(Bytes &data, std::uint64_t q, unsigned depth, bool fillMs, bool pixelMs,
                    std::uint32_t v) {
    std::vector<int> bitAt = SampleBitAt(q, depth, fillMs, pixelMs);
    for (unsigned i = 0; i < depth; ++i) {
        SetStreamBit(data, q + i, fillMs, static_cast<int>((v >> bitAt[i]) & 1u));
    }
}

// ---- Line loops as the import and export elements run them ------------------------------

std::size_t SampleBytes(unsigned depth) {
    return depth == 1 ? 1 : depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
}

// Canonical line storage for one band of width pixels.
Bytes CanonicalLine(unsigned depth, std::uint32_t width) {
    // Bit lines start clear: the copy routines pass the pad bits of the last byte through.
    return depth == 1 ? Bytes((width + 7) / 8, 0) : Bytes(SampleBytes(depth) * width + 8, 0xCC);
}

std::uint32_t CanonicalSample(const Bytes &line, unsigned depth, std::uint32_t x) {
    if (depth == 1) {
        return (line[x / 8] >> (x % 8)) & 1u;
    }
    if (depth <= 8) {
        return line[x];
    }
    if (depth <= 16) {
        return static_cast<std::uint32_t>(line[2 * x] | (line[2 * x + 1] << 8));
    }
    return static_cast<std::uint32_t>(line[4 * x] | (line[4 * x + 1] << 8) |
                                      (line[4 * x + 2] << 16) |
                                      (static_cast<std::uint32_t>(line[4 * x + 3]) << 24));
}

void SetCanonical(Bytes &line, unsigned depth, std::uint32_t x, std::uint32_t v) {
    if (depth == 1) {
        line[x / 8] = static_cast<std::uint8_t>((line[x / 8] & ~(1u << (x % 8))) | (v << (x % 8)));
    } else {
        for (std::size_t b = 0; b < SampleBytes(depth); ++b) {
            line[SampleBytes(depth) * x + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
    }
}

// Decodes height lines of one band: returns the samples line by line.
std::vector<Samples> UnpackBand(const Bytes &data, const UnpackBandFormat &band,
                                std::uint32_t width, std::uint32_t height, std::uint8_t fill,
                                std::uint8_t pixel) {
    UnpackParams p{};
    EXPECT_EQ(ChooseUnpackSingle(p, band, fill, pixel, 0), UnpackChoice::kOk);
    std::vector<Samples> out;
    std::size_t position = 0;
    std::uint32_t o = p.bitOffset;
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes line = CanonicalLine(band.depth, width);
        p.single(data.data() + position, line.data(), width, o, band.depth, band.stride);
        Samples samples;
        for (std::uint32_t x = 0; x < width; ++x) {
            samples.push_back(CanonicalSample(line, band.depth, x));
        }
        out.push_back(samples);
        position += (o + band.pitch) / 8;
        o = (o + band.pitch) % 8;
    }
    return out;
}

// Encodes lines of one band; the stream is (lines × lineLength) bits rounded up to bytes.
Bytes PackBand(const std::vector<Samples> &lines, PackClass cls, unsigned depth,
               std::uint32_t stride, std::uint32_t lineLength, std::uint8_t fill,
               std::uint8_t pixel) {
    auto width = static_cast<std::uint32_t>(lines[0].size());
    PackParams p{};
    EXPECT_EQ(ChoosePackSingle(p, cls, depth, stride, lineLength, width, fill, pixel, 0),
              PackChoice::kOk);
    Bytes out((lines.size() * lineLength + 7) / 8 + 8, 0);
    std::size_t position = 0;
    for (const Samples &samples : lines) {
        Bytes line = CanonicalLine(depth, width);
        for (std::uint32_t x = 0; x < width; ++x) {
            SetCanonical(line, depth, x, samples[x]);
        }
        p.single(line.data(), out.data() + position, p);
        position += (p.bitOffset + lineLength) / 8;
        p.bitOffset = static_cast<std::uint8_t>((p.bitOffset + lineLength) % 8);
    }
    if (p.bitOffset != 0) {
        out[position] = p.carriedByte;
    }
    out.resize((lines.size() * lineLength + 7) / 8);
    return out;
}

PackClass ClassOf(unsigned depth) {
    return depth == 1 ? PackClass::kBit
                      : depth <= 8 ? PackClass::kByte
                                   : depth <= 16 ? PackClass::kPair : PackClass::kQuad;
}

// ---- The layouts' own cases ---------------------------------------------------------------

TEST(UnpackTest, SmallCases) {
    struct Case {
        const char *what;
        Bytes data;
        UnpackBandFormat band;
        std::uint32_t width;
        std::uint8_t fill;
        std::uint8_t pixel;
        Samples expected;
    };
    const Case cases[] = {
        {"bits MSFirst fill", {0x80}, {1, 1, 8, 0}, 8, 2, 2, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"bits LSFirst fill", {0x01}, {1, 1, 8, 0}, 8, 1, 1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"12-bit little-endian stream", {0x21, 0x43, 0x65}, {12, 12, 24, 0}, 2, 1, 1,
         {0x321, 0x654}},
        {"12-bit big-endian stream", {0x21, 0x43, 0x65}, {12, 12, 24, 0}, 2, 2, 2,
         {0x214, 0x365}},
        // Aligned pairs take their byte order from the fill order...
        {"aligned pair, fill MSFirst, pixel LSFirst", {0x12, 0x34}, {16, 16, 16, 0}, 1, 2, 1,
         {0x1234}},
        // ...unaligned ones (left pad 8) from the pixel order.
        {"pair after a left pad of 8", {0x00, 0x12, 0x34}, {16, 16, 24, 8}, 1, 2, 1, {0x3412}},
        {"bytes with a scanline pad", {1, 2, 3, 9}, {8, 8, 32, 0}, 3, 1, 1, {1, 2, 3}},
        {"bits, odd left pad", {0x05}, {1, 1, 8, 1}, 3, 1, 1, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UnpackBand(c.data, c.band, c.width, 1, c.fill, c.pixel)[0], c.expected);
    }
}

TEST(UnpackTest, DepthAboveTwentyFourIsRefused) {
    UnpackParams p{};
    EXPECT_EQ(ChooseUnpackSingle(p, {25, 32, 32, 0}, 1, 1, 0), UnpackChoice::kImplementation);
    EXPECT_EQ(ChooseUnpackSingle(p, {8, 4, 32, 0}, 1, 1, 0), UnpackChoice::kImplementation);
}

// A bit line of width 5 and no scanline pad: every line after the first starts inside a byte,
// so the plain copy must not be chosen.
TEST(UnpackTest, BitLinesThatShareBytes) {
    // Lines 10110 01001 11100: LSFirst fill stream bits 0-14.
    Bytes data(2, 0);
    const char *bits = "100110100111100";
    for (int i = 0; i < 15; ++i) {
        SetStreamBit(data, static_cast<std::uint64_t>(i), false, bits[i] == '1');
    }
    std::vector<Samples> lines = UnpackBand(data, {1, 1, 5, 0}, 5, 3, 1, 1);
    EXPECT_EQ(lines, (std::vector<Samples>{{1, 0, 0, 1, 1}, {0, 1, 0, 0, 1}, {1, 1, 1, 0, 0}}));
    PackParams p{};
    ASSERT_EQ(ChoosePackSingle(p, PackClass::kBit, 1, 1, 5, 5, 1, 1, 0), PackChoice::kOk);
    EXPECT_EQ(p.single, PackBitsStridedLsFill);
    EXPECT_EQ(PackBand(lines, PackClass::kBit, 1, 1, 5, 1, 1), data);
}

TEST(UnpackTest, BandByPixelFieldsAndSlots) {
    std::array<UnpackParams, 3> p{};
    struct Case {
        const char *what;
        std::array<std::uint32_t, 3> depths;
        std::uint32_t stride;
        std::uint8_t fill;
        std::uint8_t pixel;
        Bytes pixelBytes;
        std::array<std::uint32_t, 3> expected;
    };
    const Case cases[] = {
        // Slot 0 is the most significant field in both fill orders.
        {"2,2,2 LSFirst fill", {2, 2, 2}, 8, 1, 1, {0x1B}, {1, 2, 3}},
        {"2,2,2 MSFirst fill", {2, 2, 2}, 8, 2, 1, {0x1B}, {0, 1, 2}},
        {"4,4,4 LSFirst fill", {4, 4, 4}, 16, 1, 1, {0x21, 0x03}, {1, 2, 3}},
        {"4,4,4 MSFirst fill", {4, 4, 4}, 16, 2, 1, {0x12, 0x30}, {1, 2, 3}},
        {"16,16,16 pixel MSFirst", {16, 16, 16}, 48, 1, 2, {0, 1, 0, 2, 0, 3}, {1, 2, 3}},
        {"8,8,8", {8, 8, 8}, 24, 1, 1, {7, 8, 9}, {7, 8, 9}},
        {"1,1,1 fields", {1, 1, 1}, 8, 2, 2, {0xA0}, {1, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ChooseUnpackTriple(p, c.depths, c.stride, 0, c.fill, c.pixel, 1, 1),
                  UnpackChoice::kOk);
        for (int s = 0; s < 3; ++s) {
            ASSERT_NE(p[s].field, nullptr);
            Bytes line = CanonicalLine(c.depths[s], 1);
            p[s].field(c.pixelBytes.data(), line.data(), 1, p[s]);
            EXPECT_EQ(CanonicalSample(line, c.depths[s], 0), c.expected[s]) << "slot " << s;
        }
    }
    // Band order MSFirst: slot 0 feeds output band 2.
    ASSERT_EQ(ChooseUnpackTriple(p, {8, 8, 8}, 24, 0, 1, 1, 2, 1), UnpackChoice::kOk);
    EXPECT_EQ(p[0].outputBand, 2);
    EXPECT_EQ(p[2].outputBand, 0);
}

TEST(PackTest, SmallCases) {
    struct Case {
        const char *what;
        std::vector<Samples> lines;
        unsigned depth;
        std::uint32_t stride;
        std::uint32_t lineLength;
        std::uint8_t fill;
        std::uint8_t pixel;
        Bytes expected;
    };
    const Case cases[] = {
        {"bytes at stride 12", {{0xAB, 0xCD}}, 8, 12, 24, 1, 1, {0xAB, 0xD0, 0x0C}},
        {"pair, fill MSFirst", {{0x1234}}, 16, 16, 16, 2, 1, {0x12, 0x34}},
        {"pairs at stride 32, fill MSFirst", {{0x1234, 0x5678}}, 16, 32, 64, 2, 2,
         {0x12, 0x34, 0, 0, 0x56, 0x78, 0, 0}},
        {"quads at stride 64", {{0x010203, 0x040506}}, 24, 64, 128, 1, 1,
         {3, 2, 1, 0, 0, 0, 0, 0, 6, 5, 4, 0, 0, 0, 0, 0}},
        // Lines of 12 bits: the second line begins at bit 4 of the second byte.
        {"12-bit lines share a byte", {{1, 2, 3}, {4, 5, 6}}, 4, 4, 12, 1, 1,
         {0x21, 0x43, 0x65}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out =
            PackBand(c.lines, ClassOf(c.depth), c.depth, c.stride, c.lineLength, c.fill, c.pixel);
        // Bytes between strided samples are not written: compare only the written ones.
        EXPECT_EQ(out, c.expected);
    }
}

// ---- Seeded random cases against the per-bit reference ------------------------------------

TEST(UncompressedTest, RandomSingleBandCasesMatchTheReference) {
    const unsigned seed = 20261214;
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (int round = 0; round < 400; ++round) {
        unsigned depth = 1 + random() % 24;
        std::uint32_t stride = depth + random() % 10;
        std::uint32_t width = 1 + random() % 20;
        std::uint32_t height = 1 + random() % 4;
        std::uint8_t fill = static_cast<std::uint8_t>(1 + random() % 2);
        std::uint8_t pixel = static_cast<std::uint8_t>(1 + random() % 2);
        std::uint32_t pad = std::array<std::uint32_t, 4>{0, 1, 2, 4}[random() % 4];
        std::uint32_t lineLength = stride * width;
        if (pad != 0) {
            lineLength = (lineLength + 8 * pad - 1) / (8 * pad) * (8 * pad);
        }
        SCOPED_TRACE(testing::Message() << "depth " << depth << " stride " << stride << " width "
                                        << width << " fill " << int(fill) << " pixel "
                                        << int(pixel) << " line " << lineLength);
        std::vector<Samples> lines(height, Samples(width));
        for (Samples &line : lines) {
            for (std::uint32_t &v : line) {
                v = static_cast<std::uint32_t>(random()) & ((1u << depth) - 1u);
            }
        }
        // The aligned 16- and 32-bit paths take the byte order from the fill order.
        bool aligned16 = depth > 8 && depth <= 16 && stride % 16 == 0;
        bool aligned32 = depth > 16 && stride % 32 == 0;
        bool pixelMs = (aligned16 || aligned32) ? fill == 2 : pixel == 2;
        bool wholeBytes = depth > 1 && depth <= 8 && stride % 8 == 0;
        if (wholeBytes || aligned16 || aligned32) {
            continue; // whole-sample copies: covered by the small cases
        }
        Bytes expected((height * lineLength + 7) / 8, 0);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                ReferenceWrite(expected, std::uint64_t{y} * lineLength + std::uint64_t{x} * stride,
                               depth, fill == 2, pixelMs, lines[y][x]);
            }
        }
        // The reference reads back what it wrote.
        ASSERT_EQ(ReferenceRead(expected, std::uint64_t{height - 1} * lineLength, depth,
                                fill == 2, pixelMs),
                  lines[height - 1][0]);
        EXPECT_EQ(PackBand(lines, ClassOf(depth), depth, stride, lineLength, fill, pixel),
                  expected);
        // Unpacking, with a left pad in front of every line.
        std::uint32_t leftPad = random() % 18;
        std::uint32_t pitch = leftPad + stride * width;
        if (pad != 0) {
            pitch = (pitch + 8 * pad - 1) / (8 * pad) * (8 * pad);
        }
        Bytes data((height * pitch + 7) / 8 + 4);
        for (auto &b : data) {
            b = static_cast<std::uint8_t>(random());
        }
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                ReferenceWrite(data, std::uint64_t{y} * pitch + leftPad + std::uint64_t{x} * stride,
                               depth, fill == 2, pixel == 2, lines[y][x]);
            }
        }
        bool unpackAligned = (depth > 8 && depth <= 16 && leftPad % 16 == 0 && stride % 16 == 0) ||
                             (depth > 16 && leftPad % 32 == 0 && stride % 32 == 0) ||
                             (depth > 1 && depth <= 8 && leftPad % 8 == 0 && stride % 8 == 0);
        if (!unpackAligned) {
            EXPECT_EQ(UnpackBand(data, {depth, stride, pitch, leftPad}, width, height, fill, pixel),
                      lines);
        }
    }
}

// The general BandByPixel path against the reference, and a depth-1 slot packing the same
// bits as when its band is expanded to bytes.
TEST(UncompressedTest, BandByPixelGeneralPathMatchesTheReference) {
    const unsigned seed = 77;
    std::mt19937 random(seed);
    for (int round = 0; round < 200; ++round) {
        std::array<std::uint32_t, 3> depths = {static_cast<std::uint32_t>(1 + random() % 16),
                                               static_cast<std::uint32_t>(1 + random() % 16),
                                               static_cast<std::uint32_t>(1 + random() % 16)};
        std::uint32_t used = depths[0] + depths[1] + depths[2];
        std::uint32_t stride = used + random() % 9;
        if (stride % 8 == 0) {
            ++stride; // keep to the general path
        }
        std::uint32_t width = 1 + random() % 12;
        bool fillMs = random() % 2 != 0;
        bool pixelMs = random() % 2 != 0;
        std::uint32_t lineLength = stride * width;
        SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
        std::array<Samples, 3> samples;
        for (int s = 0; s < 3; ++s) {
            samples[s].resize(width);
            for (auto &v : samples[s]) {
                v = static_cast<std::uint32_t>(random()) & ((1u << depths[s]) - 1u);
            }
        }
        Bytes expected((lineLength + 7) / 8, 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint64_t q = std::uint64_t{x} * stride;
            for (int s = 0; s < 3; ++s) {
                ReferenceWrite(expected, q, depths[s], fillMs, pixelMs, samples[s][x]);
                q += depths[s];
            }
        }
        std::array<PackParams, 3> pp{};
        ASSERT_EQ(ChoosePackTriple(pp, depths, stride, lineLength, width, fillMs ? 2 : 1,
                                   pixelMs ? 2 : 1, 1),
                  PackChoice::kOk);
        ASSERT_NE(pp[0].triple, nullptr);
        std::array<Bytes, 3> lines;
        for (int s = 0; s < 3; ++s) {
            // Depth-1 slots go through byte lines of 0 and 1.
            unsigned asDepth = depths[s] == 1 ? 8 : depths[s];
            lines[s] = CanonicalLine(asDepth, width);
            for (std::uint32_t x = 0; x < width; ++x) {
                SetCanonical(lines[s], asDepth, x, samples[s][x]);
            }
        }
        Bytes out(expected.size() + 4, 0);
        pp[0].triple(lines[0].data(), lines[1].data(), lines[2].data(), out.data(), stride, pp);
        if (lineLength % 8 != 0) {
            out[lineLength / 8] = pp[0].carriedByte;
        }
        out.resize(expected.size());
        EXPECT_EQ(out, expected);
        ReleasePackScratch(pp);

        std::array<UnpackParams, 3> up{};
        ASSERT_EQ(ChooseUnpackTriple(up, depths, stride, 0, fillMs ? 2 : 1, pixelMs ? 2 : 1, 1,
                                     width),
                  UnpackChoice::kOk);
        ASSERT_NE(up[0].triple, nullptr);
        std::array<Bytes, 3> decoded;
        for (int s = 0; s < 3; ++s) {
            decoded[s] = CanonicalLine(depths[s] == 1 ? 8 : depths[s], width);
        }
        Bytes padded = expected;
        padded.resize(expected.size() + 4, 0);
        up[0].triple(padded.data(), decoded[0].data(), decoded[1].data(), decoded[2].data(),
                     width, 0, depths[0], depths[1], depths[2], stride);
        for (int s = 0; s < 3; ++s) {
            for (std::uint32_t x = 0; x < width; ++x) {
                EXPECT_EQ(CanonicalSample(decoded[s], depths[s] == 1 ? 8 : depths[s], x),
                          samples[s][x]);
            }
        }
        ReleaseUnpackScratch(up);
    }
}

// ---- netpbm raw bodies ---------------------------------------------------------------------

std::string Run(const std::string &command) {
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    pclose(pipe);
    return text;
}

// The numbers `pnmtopnm -plain` prints after the header (magic, width, height[, maxval]).
Samples PlainValues(const Bytes &file, bool hasMaxval) {
    char name[] = "/tmp/tx_pnm_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
        return {};
    }
    EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fd);
    std::string text = Run(std::string("pnmtopnm -plain ") + name + " 2>/dev/null");
    std::remove(name);
    Samples values;
    std::size_t i = 2; // past the magic
    int skip = hasMaxval ? 3 : 2;
    std::string number;
    for (; i <= text.size(); ++i) {
        char ch = i < text.size() ? text[i] : ' ';
        // Plain PBM may run its 0 and 1 digits together: one digit, one pixel.
        if (!hasMaxval && skip == 0 && (ch == '0' || ch == '1')) {
            values.push_back(static_cast<std::uint32_t>(ch - '0'));
            continue;
        }
        if (ch >= '0' && ch <= '9') {
            number += ch;
        } else if (!number.empty()) {
            if (skip > 0) {
                --skip;
            } else {
                values.push_back(static_cast<std::uint32_t>(std::stoul(number)));
            }
            number.clear();
        }
    }
    return values;
}

Bytes WithHeader(const std::string &header, const Bytes &body) {
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(UncompressedTest, NetpbmRawBodies) {
    if (access("/usr/bin/pnmtopnm", X_OK) != 0) {
        GTEST_SKIP() << "netpbm is not installed";
    }
    std::mt19937 random(5);
    const std::uint32_t width = 13;
    const std::uint32_t height = 3;
    struct Format {
        const char *what;
        const char *magic;
        int maxval;     // 0: PBM
        unsigned depth; // per sample
        int samples;    // per pixel
    };
    const Format formats[] = {
        {"PBM", "P4", 0, 1, 1},
        {"PGM 8-bit", "P5", 255, 8, 1},
        {"PGM 16-bit", "P5", 65535, 16, 1},
        {"PPM 8-bit", "P6", 255, 8, 3},
        {"PPM 16-bit", "P6", 65535, 16, 3},
    };
    for (const Format &f : formats) {
        SCOPED_TRACE(f.what);
        std::uint32_t stride = f.depth * static_cast<std::uint32_t>(f.samples);
        // PBM rows are padded to a byte; PGM and PPM rows are whole bytes already.
        std::uint32_t pitch = (stride * width + 7) / 8 * 8;
        Bytes body(pitch / 8 * height);
        for (auto &b : body) {
            b = static_cast<std::uint8_t>(random());
        }
        std::string header = std::string(f.magic) + "\n" + std::to_string(width) + " " +
                             std::to_string(height) + "\n" +
                             (f.maxval != 0 ? std::to_string(f.maxval) + "\n" : "");
        Samples plain = PlainValues(WithHeader(header, body), f.maxval != 0);
        ASSERT_EQ(plain.size(), std::size_t{width} * height * static_cast<std::size_t>(f.samples));
        // Our decoding of the body, all orders MSFirst.
        Samples ours;
        if (f.samples == 1) {
            for (const Samples &line :
                 UnpackBand(body, {f.depth, stride, pitch, 0}, width, height, 2, 2)) {
                ours.insert(ours.end(), line.begin(), line.end());
            }
        } else {
            std::array<UnpackParams, 3> p{};
            ASSERT_EQ(ChooseUnpackTriple(p, {f.depth, f.depth, f.depth}, stride, 0, 2, 2, 1,
                                         width),
                      UnpackChoice::kOk);
            for (std::uint32_t y = 0; y < height; ++y) {
                std::array<Bytes, 3> lines;
                for (int s = 0; s < 3; ++s) {
                    lines[s] = CanonicalLine(f.depth, width);
                    p[s].field(body.data() + y * pitch / 8, lines[s].data(), width, p[s]);
                }
                for (std::uint32_t x = 0; x < width; ++x) {
                    for (int s = 0; s < 3; ++s) {
                        ours.push_back(CanonicalSample(lines[s], f.depth, x));
                    }
                }
            }
        }
        // PBM prints 1 for black, the set bit: the same value.
        EXPECT_EQ(ours, plain);

        // Our packing of the values under the same header prints the same numbers.
        Bytes packed;
        if (f.samples == 1) {
            std::vector<Samples> lines;
            for (std::uint32_t y = 0; y < height; ++y) {
                lines.emplace_back(ours.begin() + y * width, ours.begin() + (y + 1) * width);
            }
            packed = PackBand(lines, ClassOf(f.depth), f.depth, stride, pitch, 2, 2);
        } else {
            std::array<PackParams, 3> p{};
            ASSERT_EQ(ChoosePackTriple(p, {f.depth, f.depth, f.depth}, stride, pitch, width, 2,
                                       2, 1),
                      PackChoice::kOk);
            packed.assign(body.size(), 0);
            for (std::uint32_t y = 0; y < height; ++y) {
                for (int s = 0; s < 3; ++s) {
                    Bytes line = CanonicalLine(f.depth, width);
                    for (std::uint32_t x = 0; x < width; ++x) {
                        SetCanonical(line, f.depth, x, ours[(y * width + x) * 3 + s]);
                    }
                    p[s].field(line.data(), packed.data() + y * pitch / 8, p[s]);
                }
            }
        }
        EXPECT_EQ(PlainValues(WithHeader(header, packed), f.maxval != 0), plain);
    }
}

} // namespace
