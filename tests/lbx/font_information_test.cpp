#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/fonts/font.h"
#include "lbx/tags.h"

namespace {

// (left, right, width, ascent, descent, attributes)
CharMetrics Metrics(int left, int right, int width, int ascent, int descent, int attributes = 0) {
    return CharMetrics{static_cast<std::int16_t>(left),    static_cast<std::int16_t>(right),
                       static_cast<std::int16_t>(width),   static_cast<std::int16_t>(ascent),
                       static_cast<std::int16_t>(descent), static_cast<std::uint16_t>(attributes)};
}

struct Case {
    const char *what;
    CharMetrics low;
    CharMetrics high;
    bool packed;
};

TEST(LbxFontInformation, PackedOnlyWhenEveryBoundFitsItsField) {
    std::vector<Case> cases;
    cases.push_back({"small font", Metrics(0, 1, 6, -2, -3), Metrics(2, 6, 6, 10, 3), true});
    cases.push_back(
        {"left bearing -40 needs 7 bits", Metrics(-40, 0, 0, 0, 0), Metrics(0, 8, 8, 8, 2), false});
    cases.push_back(
        {"left bearing -31 fits 6 bits", Metrics(-31, 0, 0, 0, 0), Metrics(0, 8, 8, 8, 2), true});
    cases.push_back({"width 31 fits", Metrics(0, 0, 0, 0, 0), Metrics(0, 0, 31, 0, 0), true});
    cases.push_back({"width 32 does not", Metrics(0, 0, 0, 0, 0), Metrics(0, 0, 32, 0, 0), false});
    cases.push_back({"right bearing -63 to 63 fits 7 bits", Metrics(0, -63, 0, 0, 0),
                     Metrics(0, 63, 0, 0, 0), true});
    cases.push_back(
        {"right bearing 64 does not", Metrics(0, 0, 0, 0, 0), Metrics(0, 64, 0, 0, 0), false});
    cases.push_back(
        {"descent -65 does not", Metrics(0, 0, 0, 0, -65), Metrics(0, 0, 0, 0, 0), false});
    cases.push_back({"ascent 32 does not", Metrics(0, 0, 0, 0, 0), Metrics(0, 0, 0, 32, 0), false});
    cases.push_back(
        {"attributes differ", Metrics(0, 0, 0, 0, 0, 1), Metrics(0, 0, 0, 0, 0, 2), false});
    for (const Case &c : cases) {
        EXPECT_EQ(LbxFontFitsCompressed(c.low, c.high), c.packed) << c.what;
    }
}

TEST(LbxFontInformation, PackedFieldsKeepTheirSignedLowBits) {
    const std::uint32_t word = LbxPackCharInfo(Metrics(-3, 60, 31, -32, -64));
    EXPECT_EQ(word >> 26, 31u);            // width
    EXPECT_EQ((word >> 20) & 0x3F, 0x3Du); // -3 in 6 bits
    EXPECT_EQ((word >> 13) & 0x7F, 60u);   // right bearing
    EXPECT_EQ((word >> 7) & 0x3F, 0x20u);  // -32 in 6 bits
    EXPECT_EQ(word & 0x7F, 0x40u);         // -64 in 7 bits
}

} // namespace
