// Element definitions and preps in process: the raw copies a client of either byte order
// leaves (host order, pads cleared), and per element group the formats, blocks and errors the
// preps give, including those a client cannot see on the wire (pitches, unit sizes, inputs).
#include <random>
#include <string>

#include "tests/xie/elements/element_fixture.h"
#include "xie/elements/technique_params.h"

namespace {

using element_fixture::ElementFlo;
using element_fixture::Writer;

// Each element's fixed part after the header, written as the protocol document's field list
// (struct-module letters: H/h 16 bits, I/i/f 32 bits, B byte, x pad, a count repeats).
const char *const Layouts[38] = {
    nullptr,      "BB2x3I3I",      "BB2x3I3I3IHH",
    "I",          "IhhHHIB3x",     "IhhHHIIB3x",
    "I",          "IB3x",          "I",
    "HHiiHBB3f",  "HHH2x",         "H2xIf3f",
    "HBx",        "HHH2xiiHBx3ff", "HHiiHBB3fB3x",
    "H2x3IHH",    "HBBI",          "H2xHH",
    "HBxIIHH",    "H2xHH",         "H2xiiHBBHH",
    "HBx3IHH",    "HBxII6f3fHH",   "HHiiHBB3f",
    "H2xiiH2xHH", "H2xiiHBB",      "H2xII3f",
    "HHiiHBx",    "H2x",           "HBxiiH2x",
    "HBB3I3I",    "HBxHH",         "HBx",
    "Hhh2xII",    "Hhh2xII",       "HBxI3I",
    "H2xIHH",     "H2xI",
};

// The sizes (1, 2 or 4; 0 for a pad byte) of the layout's fields in order.
std::vector<int> FieldSizes(const char *layout) {
    std::vector<int> sizes;
    int count = 0;
    for (const char *p = layout; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            count = count * 10 + (*p - '0');
            continue;
        }
        const int size = *p == 'H' || *p == 'h' ? 2 : *p == 'B' ? 1 : *p == 'x' ? 0 : 4;
        for (int i = 0; i < (count == 0 ? 1 : count); ++i) {
            sizes.push_back(size);
        }
        count = 0;
    }
    return sizes;
}

// Reverses each field of bytes from offset 4 on (after the header) as the layout describes.
void ReverseFields(std::vector<std::uint8_t> *bytes, const std::vector<int> &sizes,
                   std::size_t at = 4) {
    for (int size : sizes) {
        std::reverse(bytes->begin() + static_cast<long>(at),
                     bytes->begin() + static_cast<long>(at + (size == 0 ? 1 : size)));
        at += size == 0 ? 1 : size;
    }
}

class RawCopy : public ElementFlo {};

TEST_F(RawCopy, EveryTypeIsHostOrderWithPadsCleared) {
    std::mt19937 random(47);
    for (std::uint16_t type = 1; type <= 37; ++type) {
        SCOPED_TRACE(type);
        const std::vector<int> sizes = FieldSizes(Layouts[type]);
        std::size_t fixed = 0;
        for (int size : sizes) {
            fixed += size == 0 ? 1 : size;
        }
        // A little-endian body of non-zero bytes (so every source is given).
        std::vector<std::uint8_t> body(fixed);
        for (auto &b : body) {
            b = static_cast<std::uint8_t>(1 + random() % 255);
        }
        std::vector<int> tail; // the variable part's fields
        if (type == 20) {
            body[15] = 1; // kernel size 1 (offset 19 of the element)
            tail = {4};
        } else if (type == 26) {
            body[0] = 1; // one tile
            body[1] = 0;
            tail = {2, 0, 0, 4, 4};
        }
        for (int size : tail) {
            for (int i = 0; i < (size == 0 ? 1 : size); ++i) {
                body.push_back(static_cast<std::uint8_t>(1 + random() % 255));
            }
        }
        body.resize((body.size() + 3) / 4 * 4, 0x77);
        std::vector<std::uint8_t> raw[2];
        for (int swapped = 0; swapped < 2; ++swapped) {
            SetSwapped(swapped != 0);
            Writer w = W();
            std::vector<std::uint8_t> element = w.Bytes(body).Element(type);
            if (swapped != 0) {
                ReverseFields(&element, sizes);
                ReverseFields(&element, tail, 4 + fixed);
            }
            Build({element}, false);
            ASSERT_NE(Element(1), nullptr) << Code();
            raw[swapped].assign(Element(1)->raw, Element(1)->raw + 4 + fixed);
            std::size_t at = 4;
            for (int size : sizes) {
                if (size == 0) {
                    EXPECT_EQ(raw[swapped][at], 0) << "pad at " << at;
                }
                at += size == 0 ? 1 : size;
            }
        }
        EXPECT_EQ(raw[0], raw[1]);
    }
}

class ImportElements : public ElementFlo {};

TEST_F(ImportElements, ClientPhotoAndLutChecks) {
    struct Case {
        const char *name;
        std::uint8_t dataClass;
        std::uint32_t levels;
        int code;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"class 3",                          3, 256,      xieErrNoFloValue,     3},
        {"single band above 2^24 levels",    1, 16777217, xieErrNoFloMatch,     0},
        {"triple band above 2^16 levels",    2, 65537,    xieErrNoFloMatch,     0},
        {"zero levels",                      1, 0,        xieErrNoFloValue,     0},
        {"one level fails in the technique", 1, 1,        xieErrNoFloTechnique, 0},
    };
    for (bool swapped : {false, true}) {
        SetSwapped(swapped);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            Writer w = W();
            w.B(0).B(c.dataClass).Pad(2).L(8).L(8).L(8).L(8).L(8).L(8);
            w.L(c.levels).L(c.levels).L(c.levels).H(2).H(2).B(2).B(2).B(8).B(0).B(1).Pad(3);
            Build({w.Element(2), Export(1)});
            EXPECT_EQ(Code(), c.code);
            if (c.code == xieErrNoFloValue) {
                EXPECT_EQ(Value(), c.value);
            }
        }
    }
    // ImportClientLUT: the client's unit size follows the levels.
    for (auto [levels, unit] : {
             std::pair{300u,   2},
             {70000u, 4},
             {256u,   1}
    }) {
        Writer w = W();
        w.B(1).B(1).Pad(2).L(10).L(0).L(0).L(levels).L(0).L(0);
        Writer out = W();
        out.H(1).B(1).B(1).L(0).L(0).L(0).L(10).L(0).L(0);
        Build({w.Element(1), out.Element(30)});
        ASSERT_EQ(Code(), 0);
        EXPECT_EQ(Element(1)->unitSize[0], unit);
        EXPECT_EQ(Element(1)->format[0].pixelClass, LUT_ARRAY);
        EXPECT_EQ(Element(1)->format[0].height, 10u);
    }
}

class ProcessElements : public ElementFlo {};

TEST_F(ProcessElements, DefinitionsKeepTheirInputsAndConstants) {
    // Blend with a second source, an alpha plane and a domain: inputs in that order.
    Writer blend = W();
    blend.H(1).H(2).H(3).Pad(2).L(0).L(0).H(4).B(7).Pad(1).F(1).F(2).F(3).F(0.25f);
    Build({Photo(), Photo(), Photo(), Photo(), blend.Element(13)}, false);
    ASSERT_EQ(Code(), 0);
    const ElementDef *element = Element(5);
    ASSERT_EQ(element->inputCount, 4);
    EXPECT_EQ(element->inputs[1].srcTag, 2);
    EXPECT_EQ(element->inputs[2].srcTag, 3);
    EXPECT_EQ(element->inputs[3].srcTag, 4);
    const auto *own = static_cast<const BlendPrivate *>(element->privateBlock);
    EXPECT_EQ(own->alphaIndex, 2);
    EXPECT_EQ(own->domainIndex, 3);
    EXPECT_EQ(own->alphaConstant, 0.25);
    EXPECT_EQ(own->constant[0], 0.0); // constants only without a second source
    // Convolve keeps its kernel as singles; ORDERED without parameters uses threshold order 4.
    Writer convolve = W();
    convolve.H(1).Pad(2).L(0).L(0).H(0).B(7).B(1).H(0).H(0).F(-1.5f);
    Writer dither = W();
    dither.H(1).B(1).Pad(1).L(2).L(0).L(0).H(4).H(0);
    Build({Photo(), convolve.Element(20), dither.Element(21)}, false);
    ASSERT_EQ(Code(), 0);
    EXPECT_EQ(static_cast<const ConvolvePrivate *>(Element(2)->privateBlock)->kernel[0], -1.5f);
    EXPECT_EQ(Element(3)->raw[24], 4);
    // Geometry's technique 0 is NEAREST-NEIGHBOR with modify 2.
    Writer geometry = W();
    geometry.H(1).B(7).Pad(1).L(4).L(4);
    for (int i = 0; i < 9; ++i) {
        geometry.F(1.0f);
    }
    geometry.H(0).H(0);
    Build({Photo(), geometry.Element(22)}, false);
    ASSERT_EQ(Code(), 0);
    EXPECT_EQ(static_cast<const NearestNeighborBlock *>(Element(2)->techniqueParams)->modify, 2u);
}

TEST_F(ProcessElements, PrepFormats) {
    // Unconstrain: a float band of pitch 32 x width.
    Writer unconstrain = W();
    unconstrain.H(1).Pad(2);
    Build({Photo(256, 10), unconstrain.Element(28), Export(2)});
    EXPECT_EQ(Element(2)->format[0].pixelClass, UNCONSTRAINED);
    EXPECT_EQ(Element(2)->format[0].pitch, 320u);
    // Geometry of three bands with mask 2 resizes band 1 only.
    Writer geometry = W();
    geometry.H(1).B(2).Pad(1).L(5).L(3);
    for (int i = 0; i < 9; ++i) {
        geometry.F(1.0f);
    }
    geometry.H(0).H(0);
    Build({Photo3(16, 8), geometry.Element(22), Export(2)});
    const ElementDef *g = Element(2);
    EXPECT_EQ(g->format[0].width, 8u);
    EXPECT_EQ(g->format[1].width, 5u);
    EXPECT_EQ(g->format[1].height, 3u);
    EXPECT_EQ(g->format[2].width, 8u);
    // Compare with combine: one bitonal band, pitch rounded to 32.
    Writer compare = W();
    compare.H(1).H(0).L(0).L(0).H(0).B(3).B(1).F(0).F(0).F(0).B(7).Pad(3);
    Build({Photo3(16, 40), compare.Element(14), Export(2)});
    EXPECT_EQ(Element(2)->bands, 1);
    EXPECT_EQ(Element(2)->format[0].pixelClass, BIT_PIXEL);
    EXPECT_EQ(Element(2)->format[0].pitch, 64u);
}

TEST_F(ProcessElements, PrepErrors) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> element;
        bool triple;
        int code;
        std::uint32_t value;
    };
    for (bool swapped : {false, true}) {
        SetSwapped(swapped);
        auto arithmetic = [&](std::uint16_t type, std::uint16_t src2, std::uint8_t op,
                              std::uint8_t mask) {
            Writer w = W();
            w.H(1).H(src2).L(0).L(0).H(0).B(op).B(mask).F(1).F(1).F(1);
            return w.Element(type);
        };
        auto point = [&](std::uint32_t entries) {
            Writer lut = W();
            lut.B(1).B(1).Pad(2).L(entries).L(0).L(0).L(256).L(0).L(0);
            return lut.Element(1);
        };
        Writer pointElement = W();
        pointElement.H(1).H(2).L(0).L(0).H(0).B(7).Pad(1);
        Writer select = W();
        select.H(1).B(3).Pad(1);
        Writer paste = W();
        paste.H(2).Pad(2).L(8).L(8).F(0).F(0).F(0).H(1).Pad(2).L(0).L(0).H(2).Pad(2).L(0).L(0);
        Writer math = W();
        math.H(1).Pad(2).L(0).L(0).H(0).B(7).B(7);
        Writer dither = W();
        dither.H(1).B(1).Pad(1).L(256).L(0).L(0).H(0).H(0);
        Writer convolve = W();
        convolve.H(1).Pad(2).L(0).L(0).H(0).B(7).B(0).H(0).H(0);
        // (flo of: source(s), the element, an export of it)
        struct Flo {
            const char *name;
            std::vector<std::vector<std::uint8_t>> elements;
            int code;
            std::uint32_t value;
        };
        const std::vector<Flo> flos = {
            {"mul with a second source",
             {Photo(), Photo(), arithmetic(9, 2, 4, 7), Export(3)},
             xieErrNoFloSource,                                                                               0  },
            {"arithmetic operator 10",
             {Photo(), arithmetic(9, 0, 10, 7), Export(2)},
             xieErrNoFloOperator,                                                                             10 },
            {"logical operator 16",
             {Photo(), arithmetic(23, 0, 16, 7), Export(2)},
             xieErrNoFloOperator,                                                                             16 },
            {"logical of 10 levels",
             {Photo(10), arithmetic(23, 0, 1, 7), Export(2)},
             xieErrNoFloMatch,                                                                                0  },
            {"band select 3",                {Photo3(), select.Element(12), Export(2)},  xieErrNoFloValue,    3  },
            {"point through 4096",
             {Photo3(), point(4096), pointElement.Element(27), Export(3)},
             0,                                                                                               0  },
            {"point through 4095",
             {Photo3(), point(4095), pointElement.Element(27), Export(3)},
             xieErrNoFloMatch,                                                                                0  },
            {"paste-up of different depths",
             {Photo(256), Photo(16), paste.Element(26), Export(3)},
             xieErrNoFloMatch,                                                                                0  },
            {"math operator 7",              {Photo(), math.Element(25), Export(2)},     xieErrNoFloOperator, 7  },
            {"dither to 256 of 16 levels",
             {Photo(16), dither.Element(21), Export(2)},
             xieErrNoFloValue,                                                                                256},
            {"convolve size 0",              {Photo(), convolve.Element(20), Export(2)}, xieErrNoFloValue,    0  },
        };
        for (const Flo &f : flos) {
            SCOPED_TRACE(f.name);
            if (f.elements.size() == 3) {
                Build({f.elements[0], f.elements[1], f.elements[2]});
            } else {
                Build({f.elements[0], f.elements[1], f.elements[2], f.elements[3]});
            }
            EXPECT_EQ(Code(), f.code);
            if (f.code == xieErrNoFloValue) {
                EXPECT_EQ(Value(), f.value);
            } else if (f.code == xieErrNoFloOperator) {
                EXPECT_EQ(flo_->error.detail[0], f.value);
            }
        }
    }
}

class ExportElements : public ElementFlo {};

TEST_F(ExportElements, PrepErrors) {
    for (bool swapped : {false, true}) {
        SetSwapped(swapped);
        auto clientPhoto = [&](std::uint8_t notify) {
            Writer w = W();
            w.H(1).B(notify).Pad(1).H(2).H(1).B(2).B(2).B(8).B(1);
            return w.Element(31);
        };
        auto clientLut = [&](std::uint32_t start, std::uint32_t length) {
            Writer w = W();
            w.H(1).B(1).B(1).L(start).L(0).L(0).L(length).L(0).L(0);
            return w.Element(30);
        };
        Writer lut = W();
        lut.B(1).B(1).Pad(2).L(256).L(0).L(0).L(256).L(0).L(0);
        Writer roi = W();
        roi.L(1);
        Writer clientRoi = W();
        clientRoi.H(1).B(1).Pad(1);
        Writer histogram = W();
        histogram.H(1).B(2).Pad(1).L(0).L(0).H(0).Pad(2);
        Writer exportLut = W();
        exportLut.H(1).B(0).Pad(1).L(0x4000).L(0).L(0).L(0);
        Writer exportRoi = W();
        exportRoi.H(1).Pad(2).L(0x4001);
        Writer exportPhotomap = W();
        exportPhotomap.H(1).Pad(2).L(0x4002).H(2).H(1).B(2).B(2).B(8).B(1);
        struct Flo {
            const char *name;
            std::vector<std::uint8_t> source, element;
            int code;
            std::uint16_t tag; // of the error
            std::uint32_t value;
        };
        const std::vector<Flo> flos = {
            {"notify 0",                        Photo(),        clientPhoto(0),                       xieErrNoFloValue,               2,                                      0},
            {"notify 4",                        Photo(),        clientPhoto(4),                       xieErrNoFloValue,               2,                                      4},
            {"lut start + length past the lut", lut.Element(1), clientLut(200,                        57),
             xieErrNoFloMatch,                                                                                                                                                2,0},
            {"lut start + length wrapping 32 bits",                                 lut.Element(1),           clientLut(0xFFFFFFFF, 2),
             xieErrNoFloMatch,                                     2,0},
            {"lut start + length inside",                                lut.Element(1),                                              clientLut(200,                                                        56),                                         0,                     0,0},
            {"lut of photo data names the source",                                Photo(),                                             clientLut(0,                                                                                 1),                                                                            xieErrNoFloSource,                                                        1,
             0},
            {"roi of lut data names the source",                lut.Element(1),                             clientRoi.Element(32),
             xieErrNoFloSource,                                                                                                                     1,                                                                                                                          0},
            {"roi of roi data",                 roi.Element(3),                              clientRoi.Element(32),                                                                 0,0,0},
            {"histogram of three bands",                                Photo3(),                                             histogram.Element(29),                xieErrNoFloMatch,                                                                    2,                                                                                                                                                                                                          0                                                                                                                                                                                                                          },
            {"unknown lut",                 lut.Element(1),                              exportLut.Element(35),                                                  xieErrNoFloLUT,             2,0x4000},
            {"unknown roi",                   roi.Element(3),                                exportRoi.Element(37),             xieErrNoFloROI,                               2,                                                                                                                                                                                                                            0x4001                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                      },
            {"unknown photomap",                   Photo(),                                exportPhotomap.Element(36),                                                  xieErrNoFloPhotomap,                                                  2,
             0x4002},
        };
        for (const Flo &f : flos) {
            SCOPED_TRACE(f.name);
            Build({f.source, f.element});
            EXPECT_EQ(Code(), f.code);
            if (f.code != 0) {
                EXPECT_EQ(flo_->error.phototag, f.tag);
                EXPECT_EQ(flo_->error.elemType, ElementType(Element(2)));
            }
            if (f.code == xieErrNoFloValue || f.code == xieErrNoFloLUT ||
                f.code == xieErrNoFloROI || f.code == xieErrNoFloPhotomap) {
                EXPECT_EQ(Value(), f.value);
            }
        }
    }
}

TEST_F(ProcessElements, ConstrainLevels) {
    struct Case {
        const char *name;
        bool roiSource;
        std::uint32_t levels;
        int code;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"one band to 2^24 + 1 levels", false, 16777217, xieErrNoFloValue,          16777217},
        {"one band to one level",       false, 1,        xieErrNoFloMatch,          0       },
        {"a ROI source",                true,  256,      xieErrNoFloImplementation, 0       },
        {"one band to 2^24 levels",     false, 16777216, 0,                         0       },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Writer roi = W();
        roi.L(1);
        Writer constrain = W();
        constrain.H(1).Pad(2).L(c.levels).L(0).L(0).H(4).H(0);
        Writer out = W();
        out.H(2).B(1).Pad(1).H(2).H(1).B(2).B(2).B(32).B(1);
        Build({c.roiSource ? roi.Element(3) : Photo(), constrain.Element(15), out.Element(31)});
        EXPECT_EQ(Code(), c.code);
        if (c.code == xieErrNoFloValue) {
            EXPECT_EQ(Value(), c.value);
        }
    }
}

class Techniques : public ElementFlo {};

TEST_F(Techniques, ParameterLengthRule) {
    struct Case {
        std::uint8_t group;
        std::uint16_t number;
        std::uint16_t length;
        bool defaulted;
        bool ok;
    };
    const Case cases[] = {
        {14, 2,  0,  false, true },
        {14, 2,  1,  false, true }, // the rule; the copy then refuses 1
        {14, 2,  1,  true,  false},
        {14, 2,  0,  true,  true },
        {4,  2,  12, false, true },
        {4,  2,  11, false, false},
        {4,  2,  0,  false, true },
        {12, 10, 5,  false, true },
        {12, 10, 0,  false, false},
        {12, 14, 2,  false, false},
        {6,  2,  10, false, true },
        {6,  2,  9,  false, false},
        {20, 10, 0,  false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.group} << "/" << c.number << "/" << c.length);
        const TechniqueEntry *entry = FindTechnique(c.group, c.number);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(CheckTechniqueParamLength(entry, c.length, c.defaulted), c.ok);
    }
}

TEST_F(Techniques, CopyAndPrepErrorsNameGroupNumberAndLength) {
    for (bool swapped : {false, true}) {
        SetSwapped(swapped);
        auto toRgb = [&](std::uint16_t technique, std::vector<std::uint8_t> params) {
            Writer w = W();
            w.H(1).Pad(2).H(technique).H(static_cast<std::uint16_t>(params.size() / 4));
            return w.Bytes(params).Element(19);
        };
        Writer ycc = W();
        ycc.L(256).L(256).L(256).F(0.3f).F(0.6f).F(0.1f).F(0.0005f).H(0).H(0);
        Writer cie = W();
        for (int i = 0; i < 9; ++i) {
            cie.F(1);
        }
        cie.H(3).H(0).H(0).H(0);
        Writer hyperbolic = W();
        hyperbolic.B(0).Pad(3).F(-1.0f);
        Writer histogram = W();
        histogram.H(1).Pad(2).L(0).L(0).H(0).Pad(2).H(6).H(2).Bytes(hyperbolic.bytes());
        Writer clip = W();
        clip.F(5).F(0).F(0).F(5).F(1).F(1).L(0).L(0).L(0).L(256).L(0).L(0);
        Writer constrain = W();
        constrain.H(1).Pad(2).L(256).L(0).L(0).H(2).H(12).Bytes(clip.bytes());
        struct Flo {
            const char *name;
            std::vector<std::vector<std::uint8_t>> elements;
            std::vector<unsigned> technique; // group, number, length
        };
        const std::vector<Flo> flos = {
            {"ycc scale 0.0005",                         {Photo3(256), toRgb(8, ycc.bytes()), Export(2)}, {8, 8, 8} },
            {"white adjust 3",                           {Photo3(256), toRgb(2, cie.bytes()), Export(2)}, {24, 3, 0}},
            {"hyperbolic -1",                            {Photo(), histogram.Element(24), Export(2)},     {22, 6, 2}},
            {"clip-scale output high 256 of 256 levels",
             {Photo(), constrain.Element(15), Export(2)},
             {4, 2, 12}                                                                                             },
        };
        for (const Flo &f : flos) {
            SCOPED_TRACE(f.name);
            Build({f.elements[0], f.elements[1], f.elements[2]});
            ASSERT_EQ(Code(), xieErrNoFloTechnique);
            EXPECT_EQ(Technique(), f.technique);
            EXPECT_EQ(flo_->error.phototag, 2);
        }
    }
}

class CodecTechniques : public ElementFlo {};

TEST_F(CodecTechniques, DecodePitches) {
    struct Case {
        std::uint32_t width;
        std::uint8_t stride, leftPad, pad;
        std::uint32_t pitch; // 0: refused
    };
    const Case cases[] = {
        {10, 8, 0, 4,  96},
        {10, 8, 0, 0,  80},
        {10, 8, 3, 0,  83},
        {10, 8, 0, 3,  0 },
        {10, 4, 0, 0,  0 },
        {3,  8, 0, 32, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " " << int{c.stride} << " " << int{c.pad});
        Writer w = W();
        w.B(0).B(1).Pad(2).L(c.width).L(0).L(0).L(2).L(0).L(0).L(256).L(0).L(0).H(2).H(2);
        w.B(1).B(1).B(c.stride).B(c.leftPad).B(c.pad).Pad(3);
        Build({w.Element(2), Export(1)});
        if (c.pitch == 0) {
            EXPECT_EQ(Code(), xieErrNoFloTechnique);
            continue;
        }
        EXPECT_NE(Code(), xieErrNoFloTechnique);
        EXPECT_EQ(Element(1)->inputs[0].format[0].pitch, c.pitch);
        EXPECT_EQ(Element(1)->inputs[0].format[0].pixelClass, STREAM);
        EXPECT_EQ(Element(1)->format[0].pixelClass, BYTE_PIXEL);
    }
}

TEST_F(CodecTechniques, TripleByPixelNeedsTheSumOfTheDepths) {
    for (std::uint8_t stride : {24, 23}) {
        Writer w = W();
        w.B(0).B(2).Pad(2).L(8).L(8).L(8).L(8).L(8).L(8).L(256).L(256).L(256).H(3).H(4);
        w.B(0).B(0).B(0).B(1).B(stride).B(8).B(8).B(1).B(0).B(0).B(0).B(1).B(1).Pad(3);
        Writer out = W();
        out.H(1).B(1).Pad(1).H(3).H(3).B(24).B(0).B(0).B(1).B(0).B(0).B(1).B(1).B(1).B(1).Pad(2);
        Build({w.Element(2), out.Element(31)});
        if (stride == 23) {
            EXPECT_EQ(Code(), xieErrNoFloTechnique);
            continue;
        }
        EXPECT_NE(Code(), xieErrNoFloTechnique);
        EXPECT_EQ(Element(1)->inputs[0].bands, 1); // one interleaved stream
        EXPECT_EQ(Element(1)->bands, 3);
        EXPECT_EQ(Element(2)->bands, 1); // encoded as one stream too
        EXPECT_EQ(Element(2)->format[0].stride, 24u);
        EXPECT_EQ(Element(2)->format[0].spare, 1);
    }
}

TEST_F(CodecTechniques, EncodePitchAndJpegTables) {
    Writer single = W();
    single.H(1).B(1).Pad(1).H(2).H(1).B(1).B(1).B(8).B(2);
    Build({Photo(256, 3), single.Element(31)});
    EXPECT_EQ(Element(2)->format[0].pitch, 32u);
    for (bool swapped : {false, true}) {
        SetSwapped(swapped);
        Writer jpeg = W();
        jpeg.H(1).B(1).Pad(1).H(10).H(20).B(1).B(1).B(1).B(1).B(1).B(1).B(1).B(1);
        jpeg.H(64).H(0).H(0).Pad(2).Pad(64);
        Build({Photo(), jpeg.Element(31)}, false);
        ASSERT_EQ(Code(), 0);
        const auto *block = static_cast<const JpegEncodeBlock *>(Element(2)->techniqueParams);
        EXPECT_EQ(block->qTable, Element(2)->raw + 12 + 16);
        EXPECT_EQ(block->acTable, nullptr);
        EXPECT_EQ(block->dcTable, nullptr);
        // CCITT-G32D keeps its bytes but turns the K factor to host order.
        Writer g32d = W();
        g32d.H(1).B(1).Pad(1).H(6).H(2).B(1).B(0).B(0).B(0).L(0x01020304);
        Build({Photo(256), g32d.Element(31)}, false);
        ASSERT_EQ(Code(), 0);
        std::uint32_t k;
        std::memcpy(&k, Element(2)->raw + 12 + 4, sizeof k);
        EXPECT_EQ(k, 0x01020304u);
    }
}

} // namespace
