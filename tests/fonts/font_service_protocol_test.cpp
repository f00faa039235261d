// The font service protocol's requests as sent and its answers as read: whole answers are
// taken, and answers whose counts, lengths or offsets do not fit the bytes are refused.
#include "fonts/font_service_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/msb_bytes.h"

namespace fs = font_service;

namespace {

using Bytes = std::vector<std::uint8_t>;

using msb_bytes::Put16;
using msb_bytes::Put32;

void PutText(Bytes &b, const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
}

// A reply: its 8-byte header (length from the body, padded) and the body.
Bytes Reply(std::uint8_t data1, const Bytes &body, std::uint16_t sequence = 1) {
    Bytes b{0, data1};
    Put16(b, sequence);
    Bytes padded = body;
    padded.resize((padded.size() + 3) / 4 * 4, 0);
    Put32(b, static_cast<std::uint32_t>(2 + padded.size() / 4));
    b.insert(b.end(), padded.begin(), padded.end());
    return b;
}

fs::Message AsMessage(const Bytes &bytes) {
    fs::Message m{};
    EXPECT_EQ(fs::NextMessage(bytes.data(), bytes.size(), &m), fs::Parse::Done);
    return m;
}

struct PropertyEntry {
    std::uint32_t namePosition, nameLength, valuePosition, valueLength;
    std::uint8_t type;
};

// XFONTINFO of one row (columns 32..126) with the given property entries over the block.
Bytes FontInfoBytes(const std::vector<PropertyEntry> &entries, const std::string &block,
                    std::uint8_t firstRow = 0, std::uint8_t lastRow = 0) {
    Bytes b;
    Put32(b, 1);
    b.insert(b.end(), {firstRow, 32, lastRow, 126, 0, 0, 0, 32});
    for (int i = 0; i < 12; ++i) {
        Put16(b, static_cast<unsigned>(i));
    }
    Put16(b, 11);
    Put16(b, 2);
    Put32(b, static_cast<std::uint32_t>(entries.size()));
    Put32(b, static_cast<std::uint32_t>(block.size()));
    for (const PropertyEntry &e : entries) {
        Put32(b, e.namePosition);
        Put32(b, e.nameLength);
        Put32(b, e.valuePosition);
        Put32(b, e.valueLength);
        b.insert(b.end(), {e.type, 0, 0, 0});
    }
    PutText(b, block);
    return b;
}

TEST(FontServiceProtocol, RequestsCarryTheirLengthAndPadding) {
    Bytes out;
    fs::AppendOpenBitmapFont(out, 7, "fixed", 5);
    // 16 bytes of fields, the counted name (6 bytes), padded to 24.
    ASSERT_EQ(out.size(), 24u);
    EXPECT_EQ(out[0], fs::kOpenBitmapFont);
    EXPECT_EQ((out[2] << 8) | out[3], 6);
    EXPECT_EQ(out[12 + 3], fs::kGlyphFormat);
    EXPECT_EQ(out[16], 5);
    EXPECT_EQ(std::string(out.begin() + 17, out.begin() + 22), "fixed");

    out.clear();
    fs::AppendRowQuery(out, fs::kQueryXBitmaps16, 9, 0x21, 0x40, 0x42);
    // Opcode, range off, length; font id, format, count 3, then (row, column) pairs.
    const Bytes want = {fs::kQueryXBitmaps16, 0, 0, 6, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 3,
                        0x21, 0x40, 0x21, 0x41, 0x21, 0x42, 0, 0};
    EXPECT_EQ(out, want);

    const std::uint8_t auth[5] = {1, 2, 3, 4, 5};
    const Bytes prefix = fs::ConnectionPrefix(auth, sizeof auth);
    const Bytes head = {'B', 1, 0, 2, 0, 0, 0, 2, 1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(prefix, head);
}

TEST(FontServiceProtocol, ConnectionSetup) {
    auto setup = [](unsigned status, unsigned authUnits, std::uint32_t acceptUnits,
                    unsigned vendorLength, std::size_t vendorBytes) {
        Bytes b;
        Put16(b, status);
        Put16(b, 2);
        Put16(b, 0);
        b.insert(b.end(), {0, 0});
        Put16(b, 0);
        Put16(b, authUnits);
        b.resize(b.size() + authUnits * 4, 0xAA);
        Put32(b, acceptUnits);
        Put16(b, 0xFFFF);
        Put16(b, vendorLength);
        Put32(b, 1);
        b.resize(b.size() + vendorBytes, 'v');
        return b;
    };
    struct Case {
        const char *what;
        Bytes bytes;
        fs::Parse want;
        std::size_t consumed;
    } cases[] = {
        {"accepted", setup(0, 1, 4, 3, 4), fs::Parse::Done, 12 + 4 + 16},
        {"refused", setup(3, 0, 3, 0, 0), fs::Parse::Refused, 0},
        {"asks for more authorization", setup(1, 0, 3, 0, 0), fs::Parse::Refused, 0},
        {"accept block shorter than its fields", setup(0, 0, 2, 0, 0), fs::Parse::Malformed, 0},
        {"vendor longer than the block", setup(0, 0, 4, 9, 4), fs::Parse::Malformed, 0},
        {"accept block claims gigabytes", setup(0, 0, 0x40000000, 0, 0), fs::Parse::Malformed,
         0},
        {"block not all there", setup(0, 0, 6, 3, 4), fs::Parse::NeedMore, 0},
    };
    for (const Case &c : cases) {
        std::size_t consumed = 0;
        EXPECT_EQ(fs::ParseConnectionSetup(c.bytes.data(), c.bytes.size(), &consumed), c.want)
            << c.what;
        EXPECT_EQ(consumed, c.consumed) << c.what;
        // Every shorter prefix of an accepted answer waits for more.
        if (c.want == fs::Parse::Done) {
            for (std::size_t n = 0; n < c.bytes.size(); ++n) {
                EXPECT_EQ(fs::ParseConnectionSetup(c.bytes.data(), n, &consumed),
                          fs::Parse::NeedMore)
                    << n;
            }
        }
    }
}

TEST(FontServiceProtocol, MessagesAreFramedByTheirLength) {
    const Bytes whole = Reply(0, {1, 2, 3, 4});
    fs::Message m{};
    for (std::size_t n = 0; n < whole.size(); ++n) {
        EXPECT_EQ(fs::NextMessage(whole.data(), n, &m), fs::Parse::NeedMore) << n;
    }
    ASSERT_EQ(fs::NextMessage(whole.data(), whole.size(), &m), fs::Parse::Done);
    EXPECT_EQ(m.size, 12u);
    for (std::uint32_t units : {0u, 1u, 0x00400001u, 0xFFFFFFFFu}) {
        Bytes bad = whole;
        bad[4] = static_cast<std::uint8_t>(units >> 24);
        bad[5] = static_cast<std::uint8_t>(units >> 16);
        bad[6] = static_cast<std::uint8_t>(units >> 8);
        bad[7] = static_cast<std::uint8_t>(units);
        EXPECT_EQ(fs::NextMessage(bad.data(), bad.size(), &m), fs::Parse::Malformed) << units;
    }
}

TEST(FontServiceProtocol, FontInformationAndItsProperties) {
    const std::string block = "PIXEL_SIZEFOUNDRYMisc";
    const Bytes good = FontInfoBytes({{0, 10, 13, 0, 2}, {10, 7, 17, 4, 0}}, block);
    fs::FontInfo info;
    ASSERT_TRUE(fs::ParseQueryXInfoReply(AsMessage(Reply(0, good)), &info));
    EXPECT_EQ(info.firstCol, 32);
    EXPECT_EQ(info.lastCol, 126);
    EXPECT_EQ(info.defaultChar, 32);
    EXPECT_EQ(info.maxBounds.left, 6);
    EXPECT_EQ(info.fontAscent, 11);
    ASSERT_EQ(info.properties.size(), 2u);
    EXPECT_EQ(info.properties[0].name, "PIXEL_SIZE");
    EXPECT_FALSE(info.properties[0].isString);
    EXPECT_EQ(info.properties[0].value, 13);
    EXPECT_EQ(info.properties[1].name, "FOUNDRY");
    EXPECT_EQ(info.properties[1].stringValue, "Misc");

    struct Case {
        const char *what;
        Bytes bytes;
    } lies[] = {
        {"name past the block", FontInfoBytes({{15, 10, 0, 0, 2}}, block)},
        {"name offset wraps", FontInfoBytes({{0xFFFFFFF0u, 0x20, 0, 0, 2}}, block)},
        {"string value past the block", FontInfoBytes({{0, 10, 20, 5, 0}}, block)},
        {"unknown property type", FontInfoBytes({{0, 10, 0, 0, 3}}, block)},
        {"empty property name", FontInfoBytes({{0, 0, 0, 0, 1}}, block)},
        {"rows the wrong way round", FontInfoBytes({}, "", 5, 4)},
    };
    for (const Case &c : lies) {
        EXPECT_FALSE(fs::ParseQueryXInfoReply(AsMessage(Reply(0, c.bytes)), &info)) << c.what;
    }
    // More property entries or block bytes than the message holds.
    for (std::size_t cut : {good.size() - 1, std::size_t{44}, std::size_t{40}, std::size_t{20}}) {
        const Bytes shorter(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        Bytes message = Reply(0, shorter);
        EXPECT_FALSE(fs::ParseQueryXInfoReply(AsMessage(message), &info)) << cut;
    }
}

TEST(FontServiceProtocol, MetricsAndGlyphImagesMustFitTheReply) {
    Bytes extents;
    Put32(extents, 2);
    for (int i = 0; i < 12; ++i) {
        Put16(extents, static_cast<unsigned>(i));
    }
    std::vector<fs::CharInfo> metrics;
    EXPECT_TRUE(fs::ParseQueryXExtentsReply(AsMessage(Reply(0, extents)), 2, &metrics));
    EXPECT_EQ(metrics[1].right, 7);
    EXPECT_FALSE(fs::ParseQueryXExtentsReply(AsMessage(Reply(0, extents)), 3, &metrics));
    Bytes claimsMore = extents;
    claimsMore[3] = 200;
    EXPECT_FALSE(fs::ParseQueryXExtentsReply(AsMessage(Reply(0, claimsMore)), 200, &metrics));

    auto bitmaps = [](std::uint32_t count, std::uint32_t imageSize,
                      const std::vector<std::pair<std::uint32_t, std::uint32_t>> &offsets,
                      std::size_t imageBytes) {
        Bytes b;
        Put32(b, 0);
        Put32(b, count);
        Put32(b, imageSize);
        for (auto [position, length] : offsets) {
            Put32(b, position);
            Put32(b, length);
        }
        b.resize(b.size() + imageBytes, 0x5A);
        return Reply(0, b);
    };
    fs::BitmapsPart part{};
    ASSERT_TRUE(fs::ParseQueryXBitmapsReply(AsMessage(bitmaps(2, 6, {{0, 2}, {2, 4}}, 6)),
                                            &part));
    EXPECT_EQ(part.offsets.size(), 2u);
    EXPECT_EQ(part.imageSize, 6u);
    struct Case {
        const char *what;
        Bytes bytes;
    } lies[] = {
        {"image past the images", bitmaps(2, 6, {{0, 2}, {4, 4}}, 6)},
        {"offset that wraps", bitmaps(1, 6, {{0xFFFFFFFEu, 4}}, 6)},
        {"more images claimed than sent", bitmaps(1, 64, {{0, 2}}, 8)},
        {"more offsets claimed than sent", bitmaps(0x20000000u, 0, {{0, 0}}, 0)},
    };
    for (const Case &c : lies) {
        EXPECT_FALSE(fs::ParseQueryXBitmapsReply(AsMessage(c.bytes), &part)) << c.what;
    }
}

TEST(FontServiceProtocol, FontNameListings) {
    Bytes names;
    Put32(names, 0);
    Put32(names, 2);
    names.push_back(5);
    PutText(names, "fixed");
    names.push_back(4);
    PutText(names, "9x15");
    std::vector<std::string> list;
    ASSERT_TRUE(fs::ParseListFontsReply(AsMessage(Reply(0, names)), &list));
    EXPECT_EQ(list, (std::vector<std::string>{"fixed", "9x15"}));
    for (std::size_t at : {std::size_t{7}, std::size_t{14}}) {
        Bytes lie = names;
        lie[at] = at == 7 ? 4 : 200; // names past the padding / a name past the end
        list.clear();
        EXPECT_FALSE(fs::ParseListFontsReply(AsMessage(Reply(0, lie)), &list)) << at;
    }

    Bytes withInfo;
    Put32(withInfo, 4);
    const Bytes info = FontInfoBytes({}, "");
    withInfo.insert(withInfo.end(), info.begin(), info.end());
    PutText(withInfo, "fixed");
    fs::FontWithInfo entry;
    ASSERT_TRUE(fs::ParseListFontsWithXInfoReply(AsMessage(Reply(5, withInfo)), &entry));
    EXPECT_FALSE(entry.last);
    EXPECT_EQ(entry.name, "fixed");
    EXPECT_EQ(entry.repliesHint, 4u);
    EXPECT_FALSE(fs::ParseListFontsWithXInfoReply(AsMessage(Reply(40, withInfo)), &entry));
    ASSERT_TRUE(fs::ParseListFontsWithXInfoReply(AsMessage(Reply(0, {})), &entry));
    EXPECT_TRUE(entry.last);
}

} // namespace
