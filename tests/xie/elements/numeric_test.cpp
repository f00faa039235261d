// The conversion of the protocol's IEEE singles, the saturating float-to-integer helper every
// kernel uses, and the pass-through test of an export whose source import is already encoded
// the same way.
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "tests/xie/elements/element_fixture.h"
#include "xie/elements/element_define.h"
#include "xie/elements/technique_params.h"
#include "xie/numeric.h"

namespace {

using element_fixture::ElementFlo;
using element_fixture::Writer;

TEST(IeeeSingle, ConvertsAsTheProtocolDefines) {
    struct Case {
        std::uint32_t word;
        double value;
    };
    // clang-format off
    const Case cases[] = {
        {0x00000000, 0.0},
        {0x80000000, 0.0},                  // negative zero reads as +0
        {0x3F800000, 1.0},                  // exponent 127, mantissa 0
        {0xC0000000, -2.0},
        {0x3FC00000, 1.5},
        {0x7F800000, std::ldexp(1.0, 128)}, // the all-ones exponent is no infinity
        {0xFF800000, -std::ldexp(1.0, 128)},
        {0x7FC00000, std::ldexp(1.5, 128)}, // nor a NaN
        {0x00000001, std::ldexp(1.0 + std::ldexp(1.0, -23), -127)}, // no denormals either
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        const double value = ConvertIeeeSingle(c.word);
        EXPECT_EQ(value, c.value);
        EXPECT_FALSE(std::signbit(value) && value == 0.0);
    }
    // Held as a single, 2^128 stays finite.
    EXPECT_EQ(SingleFromIeee(0x7F800000), std::numeric_limits<float>::max());
    EXPECT_EQ(SingleFromIeee(0xFF800000), -std::numeric_limits<float>::max());
    EXPECT_EQ(SingleFromIeee(0x3FC00000), 1.5f);
    const std::uint32_t swapped[2] = {0x0000803F, 0x000000C0};
    double out[2];
    CopySwappedIeeeFloats(out, swapped, 2);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], -2.0);
}

TEST(SaturatingTruncate, ClampsAndTruncatesTowardZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(SaturatingTruncate<std::int32_t>(nan), 0);
    EXPECT_EQ(SaturatingTruncate<std::int32_t>(inf), INT32_MAX);
    EXPECT_EQ(SaturatingTruncate<std::int32_t>(-inf), INT32_MIN);
    EXPECT_EQ(SaturatingTruncate<std::int32_t>(1e30), INT32_MAX);
    EXPECT_EQ(SaturatingTruncate<std::int32_t>(-1e30), INT32_MIN);
    EXPECT_EQ(SaturatingTruncate<std::int32_t>(-2.9), -2);
    EXPECT_EQ(SaturatingTruncate<std::int32_t>(2147483647.5), INT32_MAX);
    EXPECT_EQ(SaturatingTruncate<std::uint8_t>(-0.5), 0);
    EXPECT_EQ(SaturatingTruncate<std::uint8_t>(255.9), 255);
    EXPECT_EQ(SaturatingTruncate<std::uint8_t>(1e30f), 255);
    EXPECT_EQ(SaturatingTruncate<std::uint32_t>(nan), 0u);
    EXPECT_EQ(SaturatingTruncate<std::uint32_t>(4294967295.0), UINT32_MAX);
    EXPECT_EQ(SaturatingTruncate<std::int64_t>(-1e30L), INT64_MIN);
    EXPECT_EQ(SaturatingTruncate<std::int16_t>(static_cast<float>(ConvertIeeeSingle(0x7F800000))),
              INT16_MAX);
}

class PassThrough : public ElementFlo {
  protected:
    // An UNCOMPRESSED-SINGLE import (fill, pixel order, stride, left pad, scanline pad) exported
    // by ExportClientPhoto with UNCOMPRESSED-SINGLE (fill, pixel order, stride, scanline pad).
    void BuildSingle(std::uint8_t importPad, std::uint8_t exportPad, std::uint8_t leftPad = 0) {
        Writer in = W();
        in.B(0).B(1).Pad(2).L(24).L(0).L(0).L(4).L(0).L(0).L(256).L(0).L(0).H(2).H(2);
        in.B(2).B(2).B(8).B(leftPad).B(importPad).Pad(3);
        Writer out = W();
        out.H(1).B(1).Pad(1).H(2).H(1).B(2).B(2).B(8).B(exportPad);
        Build({in.Element(2), out.Element(31)});
    }
    bool Passed() const { return PrivateOf<EncodePrivate>(Element(2))->passThrough != 0; }
};

TEST_F(PassThrough, UncompressedSinglePassesOnlyWhenEveryFieldAgrees) {
    struct Case {
        std::uint8_t importPad, exportPad, leftPad;
        bool passes;
    };
    // clang-format off
    const Case cases[] = {
        {1, 1, 0, true},
        {4, 1, 0, false},
        {1, 4, 0, false},
        {1, 1, 8, false}, // the export never writes a left pad
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.importPad} << "/" << int{c.exportPad});
        BuildSingle(c.importPad, c.exportPad, c.leftPad);
        ASSERT_FALSE(FloError(flo_)) << Code();
        EXPECT_EQ(Passed(), c.passes);
        if (c.passes) {
            // The export then reads the import's stream itself.
            EXPECT_EQ(Element(2)->inputs[0].format[0].pixelClass, STREAM);
            EXPECT_EQ(Element(2)->inputs[0].format[0].pitch, 24u * 8);
        }
        EXPECT_EQ(PrivateOf<EncodePrivate>(Element(2))->decodeParams, nullptr);
    }
}

TEST_F(PassThrough, FaxPassesOnlyFromANormalImport) {
    for (std::uint8_t normal : {0, 1}) {
        Writer in = W();
        in.B(0).B(1).Pad(2).L(64).L(0).L(0).L(4).L(0).L(0).L(2).L(0).L(0).H(8).H(1);
        in.B(1).B(normal).B(0).Pad(1);
        Writer out = W();
        out.H(1).B(1).Pad(1).H(8).H(1).B(1).B(0).B(0).Pad(1);
        Build({in.Element(2), out.Element(31)});
        ASSERT_FALSE(FloError(flo_)) << Code();
        EXPECT_EQ(Passed(), normal == 1);
    }
}

TEST_F(PassThrough, DecodeDescriptionsOfEveryEncoding) {
    // Encode parameters and the decode description EncodeToDecodeParams gives for them.
    struct Case {
        std::uint16_t technique;
        std::vector<std::uint8_t> encode;
        std::uint16_t length;
        std::vector<std::uint8_t> decode;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {2, {2, 1, 8, 4}, 8, {2, 1, 8, 0, 4, 0, 0, 0}},
        {3, {8, 9, 10, 1, 2, 3, 4, 2, 1, 2, 0, 0}, 16, {0, 0, 0, 2, 8, 9, 10, 1, 2, 3, 4, 1, 2, 0, 0, 0}},
        {4, {2, 1, 1, 0}, 4, {2, 1, 1, 0}},
        {6, {1, 0, 1, 0, 0, 0, 0, 2}, 4, {1, 1, 1, 0}},
        {8, {2, 1, 0, 0}, 4, {2, 1, 1, 0}},
        {14, {1, 0, 0, 0}, 4, {1, 1, 0, 0}},
        {10, {1, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 4, {1, 2, 1, 0}},
        {16, {2, 0, 0, 0}, 4, {2, 1, 0, 0}},
    };
    // clang-format on
    Build({Photo(), Export(1)}, false);
    ElementDef *element = Element(2);
    auto *own = PrivateOf<EncodePrivate>(element);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.technique);
        std::vector<std::uint8_t> params = c.encode;
        own->technique = c.technique;
        own->params = params.data();
        ASSERT_EQ(EncodeToDecodeParams(flo_, element), 1);
        ASSERT_EQ(own->decodeLength, c.length);
        EXPECT_EQ(own->decodeTechnique, c.technique);
        EXPECT_EQ(std::vector<std::uint8_t>(own->decodeParams, own->decodeParams + c.length),
                  c.decode);
    }
    own->technique = 12;
    EXPECT_EQ(EncodeToDecodeParams(flo_, element), 0);
    EXPECT_EQ(Code(), xieErrNoFloImplementation);
    own->params = nullptr;
    own->decodeParams = static_cast<std::uint8_t *>(XieFree(own->decodeParams));
}

} // namespace
