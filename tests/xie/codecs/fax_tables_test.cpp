// The fax code tables (built from the T.4/T.6 code lists) and the run helpers.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xie/codecs/fax/fax.h"
#include "core/codecs/fax_code_list.h"

namespace {

struct ListedCode {
    int run;
    std::string bits;
};

std::vector<ListedCode> CodesOf(int colour) {
    std::vector<ListedCode> codes;
    if (colour == 0) {
        for (const auto &c : fax::kWhiteCodes) {
            codes.push_back({c.run, c.bits});
        }
    } else {
        for (const auto &c : fax::kBlackCodes) {
            codes.push_back({c.run, c.bits});
        }
    }
    for (const auto &c : fax::kExtendedMakeUpCodes) {
        codes.push_back({c.run, c.bits});
    }
    return codes;
}

std::string BitsOf(const FaxCode &code) {
    std::string bits;
    for (int i = 0; i < code.length; ++i) {
        bits += ((code.code >> (15 - i)) & 1) != 0 ? '1' : '0';
    }
    return bits;
}

// A code set a decoder can read: every run 0-63 and every multiple of 64 up to 2560 once,
// and no code (EOL included) the beginning of another.
TEST(FaxTablesTest, CodeListsAreCompleteAndPrefixFree) {
    for (int colour = 0; colour < 2; ++colour) {
        SCOPED_TRACE(colour);
        std::vector<ListedCode> codes = CodesOf(colour);
        ASSERT_EQ(codes.size(), static_cast<std::size_t>(kFaxCodeTableSize));
        std::vector<bool> seen(kFaxLongestMakeUp + 1, false);
        for (const ListedCode &c : codes) {
            ASSERT_TRUE(c.run < 64 || c.run % 64 == 0) << c.run;
            EXPECT_FALSE(seen[static_cast<std::size_t>(c.run)]) << c.run;
            seen[static_cast<std::size_t>(c.run)] = true;
        }
        codes.push_back({-2, fax::kEolCode});
        for (const ListedCode &a : codes) {
            for (const ListedCode &b : codes) {
                if (&a != &b) {
                    EXPECT_NE(b.bits.rfind(a.bits, 0), 0u) << a.bits << " begins " << b.bits;
                }
            }
        }
    }
}

TEST(FaxTablesTest, EncodeTablesHoldTheListedCodes) {
    for (int colour = 0; colour < 2; ++colour) {
        const auto &table = colour == 0 ? FaxWhiteCodeTable : FaxBlackCodeTable;
        for (const ListedCode &c : CodesOf(colour)) {
            int index = c.run < 64 ? c.run : 63 + c.run / 64;
            EXPECT_EQ(BitsOf(table[static_cast<std::size_t>(index)]), c.bits) << c.run;
        }
    }
    EXPECT_EQ(BitsOf(FaxEolCode), "000000000001");
    EXPECT_EQ(BitsOf(FaxPassCode), "0001");
    EXPECT_EQ(BitsOf(FaxHorizontalCode), "001");
    const char *vertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(BitsOf(FaxVerticalCodeTable[static_cast<std::size_t>(i)]), vertical[i]);
    }
}

// Every window value maps to the code it begins with: a listed run, EOL, or no code.
TEST(FaxTablesTest, DecodeTablesMapEveryWindowToTheCodeItBeginsWith) {
    for (int colour = 0; colour < 2; ++colour) {
        SCOPED_TRACE(colour);
        int bits = colour == 0 ? kFaxWhiteWindowBits : kFaxBlackWindowBits;
        const FaxDecodeEntry *table =
            colour == 0 ? FaxWhiteDecodeTable.data() : FaxBlackDecodeTable.data();
        std::vector<ListedCode> codes = CodesOf(colour);
        codes.push_back({kFaxEolCode, fax::kEolCode});
        for (unsigned window = 0; window < (1u << bits); ++window) {
            std::string text;
            for (int b = bits - 1; b >= 0; --b) {
                text += ((window >> b) & 1) != 0 ? '1' : '0';
            }
            const ListedCode *match = nullptr;
            for (const ListedCode &c : codes) {
                if (text.rfind(c.bits, 0) == 0) {
                    match = &c;
                }
            }
            const FaxDecodeEntry &entry = table[window];
            if (match == nullptr) {
                ASSERT_EQ(entry.run, kFaxNoCode) << text;
                ASSERT_EQ(entry.length, 0) << text;
                continue;
            }
            ASSERT_EQ(entry.run, match->run) << text;
            ASSERT_EQ(entry.length, match->bits.size()) << text;
            ASSERT_EQ(entry.makeUp, match->run >= 64 ? 1 : 0) << text;
        }
    }
    // Twelve zero bits begin no code.
    EXPECT_EQ(FaxWhiteDecodeTable[0].run, kFaxNoCode);
    EXPECT_EQ(FaxBlackDecodeTable[1].run, kFaxNoCode);
}

TEST(FaxTablesTest, ModeTableReadsEveryModeCode) {
    const struct {
        const char *bits;
        int mode;
    } modes[] = {{"0001", 1},   {"001", 2},    {"0000010", 3}, {"000010", 4}, {"010", 5},
                 {"1", 6},      {"011", 7},    {"000011", 8},  {"0000011", 9}};
    for (unsigned window = 0; window < 256; ++window) {
        std::string text;
        for (int b = 7; b >= 0; --b) {
            text += ((window >> b) & 1) != 0 ? '1' : '0';
        }
        int expectedMode = kFaxModeNone;
        int expectedLength = 0;
        for (const auto &m : modes) {
            if (text.rfind(m.bits, 0) == 0) {
                expectedMode = m.mode;
                expectedLength = static_cast<int>(std::string(m.bits).size());
            }
        }
        ASSERT_EQ(FaxModeDecodeTable[window] & 0xFF, expectedMode) << text;
        if (expectedMode != kFaxModeNone) {
            ASSERT_EQ(FaxModeDecodeTable[window] >> 8, expectedLength) << text;
        } else {
            ASSERT_EQ(text.rfind("000000", 0), 0u) << text;
        }
    }
}

TEST(FaxTablesTest, BitReverseTableReversesEveryByte) {
    for (unsigned i = 0; i < 256; ++i) {
        for (int b = 0; b < 8; ++b) {
            ASSERT_EQ((BitReverseTable[i] >> (7 - b)) & 1, (i >> b) & 1) << i;
        }
    }
}

// The pixel rule, one pixel at a time: background, each pair inverted within [0, width).
std::vector<int> ReferencePixels(const std::vector<std::int32_t> &t, int width, int radiometric) {
    std::vector<int> pixels(static_cast<std::size_t>(width), radiometric != 0 ? 1 : 0);
    for (std::size_t k = 0; k + 1 < t.size(); k += 2) {
        for (int x = std::max(t[k], 0); x < std::min(t[k + 1], width); ++x) {
            pixels[static_cast<std::size_t>(x)] ^= 1;
        }
    }
    return pixels;
}

TEST(FaxRunsTest, PaintRunsFollowsThePixelRuleAndStaysInTheLine) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        int width = 1 + static_cast<int>(random() % 100);
        int count = static_cast<int>(random() % 9);
        std::vector<std::int32_t> t;
        for (int i = 0; i < count; ++i) {
            // Mostly ordered transitions, with some out of range and some going backwards.
            t.push_back(static_cast<std::int32_t>(random() % (width + 20)) - 10);
        }
        int radiometric = static_cast<int>(random() % 2);
        std::size_t bytes = static_cast<std::size_t>(width + 7) / 8;
        std::vector<std::uint8_t> line(bytes + 2, 0xA5);
        PaintRuns(line.data(), t.data(), count, width, radiometric);
        std::vector<int> expected = ReferencePixels(t, width, radiometric);
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ((line[static_cast<std::size_t>(x / 8)] >> (x % 8)) & 1,
                      expected[static_cast<std::size_t>(x)])
                << "width " << width << " x " << x;
        }
        // Nothing past the line's bytes is touched.
        ASSERT_EQ(line[bytes], 0xA5);
        ASSERT_EQ(line[bytes + 1], 0xA5);
    }
}

TEST(FaxRunsTest, LineToRunsSplitsIntoAlternatingRunsStartingWhite) {
    // Pixels 0-2 one bits, 3-4 zero bits, 5 one, 6-9 zero: 0b1111011000 reversed into bytes.
    const std::uint8_t line[2] = {0x27, 0x00};
    std::int32_t runs[11];
    // One bits black (radiometric 0): white run 0 first.
    ASSERT_EQ(LineToRuns(line, 10, runs, 0), 5);
    EXPECT_EQ(std::vector<std::int32_t>(runs, runs + 5),
              (std::vector<std::int32_t>{0, 3, 2, 1, 4}));
    ASSERT_EQ(LineToRuns(line, 10, runs, 1), 4);
    EXPECT_EQ(std::vector<std::int32_t>(runs, runs + 4), (std::vector<std::int32_t>{3, 2, 1, 4}));

    // Runs turned back into transitions paint the same line.
    std::mt19937 random(11);
    for (int round = 0; round < 500; ++round) {
        int width = 1 + static_cast<int>(random() % 90);
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(width + 7) / 8);
        for (auto &b : bits) {
            b = static_cast<std::uint8_t>(random());
        }
        bits.back() &= static_cast<std::uint8_t>(0xFF >> ((8 - width % 8) % 8));
        std::vector<std::int32_t> r(static_cast<std::size_t>(width) + 1);
        int count = LineToRuns(bits.data(), width, r.data(), 0);
        ASSERT_GT(count, 0);
        std::vector<std::int32_t> t;
        int position = 0;
        for (int i = 0; i < count; ++i) {
            position += r[static_cast<std::size_t>(i)];
            t.push_back(position);
        }
        ASSERT_EQ(position, width);
        std::vector<std::uint8_t> painted(bits.size());
        PaintRuns(painted.data(), t.data(), static_cast<int>(t.size()), width, 0);
        ASSERT_EQ(painted, bits) << "width " << width;
    }
}

TEST(FaxRunsTest, LookupRunCodeSplitsLongRunsIntoMakeUpAndTerminatingCodes) {
    struct Step {
        int length;
        const char *bits;
        bool terminating;
    };
    struct Case {
        int colour;
        int run;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // 2600 white: make-up 2560, then terminating 40.
        {0, 2600, {{12, "000000011111", false}, {8, "00101001", true}}},
        // 64 black: make-up 64, then terminating 0.
        {1, 64, {{10, "0000001111", false}, {10, "0000110111", true}}},
        // 5200 white: 2560, 2560, then 80 = make-up 64 and terminating 16.
        {0, 5200,
         {{12, "000000011111", false}, {12, "000000011111", false}, {5, "11011", false},
          {6, "101010", true}}},
        {1, 2, {{2, "11", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.run);
        int run = c.run;
        for (const Step &step : c.steps) {
            FaxCode code{};
            bool terminating = false;
            ASSERT_EQ(LookupRunCode(c.colour, run, code, terminating), step.length);
            EXPECT_EQ(BitsOf(code), step.bits);
            EXPECT_EQ(terminating, step.terminating);
        }
        EXPECT_EQ(run, 0);
    }
    int negative = -1;
    FaxCode code{};
    bool terminating = false;
    EXPECT_EQ(LookupRunCode(0, negative, code, terminating), -1);
}

} // namespace
