// The compact number forms of the LBX drawing requests and the element decoders, at the edges
// of their one- and two-byte forms and when the data runs short.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "lbx/compact.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Form { Position, Size, Delta, Angle };

struct NumberCase {
    Form form;
    Bytes bytes;
    int value;
};

int Read(Form form, LbxCompactReader &reader) {
    switch (form) {
    case Form::Position:
        return reader.Position();
    case Form::Size:
        return reader.Size();
    case Form::Delta:
        return reader.Delta();
    case Form::Angle:
        return reader.Angle();
    }
    return 0;
}

TEST(LbxCompactNumbers, FormsAtTheirEdges) {
    const NumberCase cases[] = {
        {Form::Position, {239},                                  239           },
        {Form::Position, {0xF0, 0x00},                           240           },
        {Form::Position, {0xFD, 0xFF},                           3823          }, // v = 3583
        {Form::Position, {0xFE, 0x00},                           -512          }, // v = 3584
        {Form::Position, {0xFF, 0xFF},                           -1            },
        {Form::Size,     {239},                                  239           },
        {Form::Size,     {0xF0, 0x00},                           240           },
        {Form::Size,     {0xFF, 0xFF},                           4335          },
        {Form::Delta,    {0x7F},                                 127           },
        {Form::Delta,    {0x90},                                 -112          },
        {Form::Delta,    {0x80, 0x00},                           128           },
        {Form::Delta,    {0x87, 0xFF},                           2175          },
        {Form::Delta,    {0x88, 0x00},                           -2160         },
        {Form::Delta,    {0x8F, 0xFF},                           -113          },
        {Form::Angle,    {90},                                   0             },
        {Form::Angle,    {109},                                  19 * 320      },
        {Form::Angle,    {110},                                  7 * 960       },
        {Form::Angle,    {127},                                  24 * 960      },
        {Form::Angle,    {static_cast<std::uint8_t>(-91)},       -320          },
        {Form::Angle,    {static_cast<std::uint8_t>(-110)},      -20 * 320     },
        {Form::Angle,    {static_cast<std::uint8_t>(-111)},      -7 * 960      },
        {Form::Angle,    {static_cast<std::uint8_t>(-128)},      -24 * 960     },
        {Form::Angle,    {0x03, 0xE8},                           1000          },
        {Form::Angle,    {0xFC, 0x18},                           -1000         },
        {Form::Angle,    {89, 0xFF},                             89 * 256 + 255},
        {Form::Angle,    {static_cast<std::uint8_t>(-90), 0x00}, -90 * 256     },
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        SCOPED_TRACE(c.value);
        LbxCompactReader reader{c.bytes.data(), c.bytes.size()};
        EXPECT_EQ(Read(c.form, reader), c.value);
        EXPECT_TRUE(reader.ok);
        EXPECT_EQ(reader.left, 0u);
        // Without its second byte a two-byte form runs short.
        if (c.bytes.size() == 2) {
            LbxCompactReader cut{c.bytes.data(), 1};
            (void)Read(c.form, cut);
            EXPECT_FALSE(cut.ok);
        }
    }
}

TEST(LbxCompactElements, ExpandedAndCutShort) {
    // Two segments: the second's start is a delta from the first's start.
    const Bytes segments{10, 20, 5, 0x90, 0x80, 0x00, 0x7F, 1, 2};
    LbxCompactReader reader{segments.data(), segments.size()};
    std::int16_t out[8] = {};
    ASSERT_EQ(LbxExpandSegments(reader, reinterpret_cast<std::uint8_t *>(out), sizeof out), 16);
    const std::int16_t expected[8] = {10, 20, 15, 20 - 112, 138, 147, 139, 149};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
    // An element missing its last number, and an element that does not fit the output.
    LbxCompactReader shortReader{segments.data(), segments.size() - 1};
    EXPECT_EQ(LbxExpandSegments(shortReader, reinterpret_cast<std::uint8_t *>(out), sizeof out),
              -1);
    LbxCompactReader points{segments.data(), 4};
    EXPECT_EQ(LbxExpandPoints(points, reinterpret_cast<std::uint8_t *>(out), 4), -1);
}

} // namespace
