#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lbx/options.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Option(int code, const Bytes &data) {
    Bytes option{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(data.size() + 2)};
    option.insert(option.end(), data.begin(), data.end());
    return option;
}

Bytes List(std::initializer_list<Bytes> options) {
    Bytes list{static_cast<std::uint8_t>(options.size())};
    for (const Bytes &option : options) {
        list.insert(list.end(), option.begin(), option.end());
    }
    return list;
}

Bytes Names(std::initializer_list<std::string> names) {
    Bytes data{static_cast<std::uint8_t>(names.size())};
    for (const std::string &name : names) {
        data.push_back(static_cast<std::uint8_t>(name.size()));
        data.insert(data.end(), name.begin(), name.end());
    }
    return data;
}

struct Parsed {
    int result;
    Bytes reply;
    LbxOptions options;
};

Parsed Parse(const Bytes &list, int capacity = 256) {
    Parsed parsed{};
    LbxInitOptions(&parsed.options);
    parsed.reply.assign(static_cast<std::size_t>(capacity), 0xEE);
    parsed.result = LbxParseOptions(&parsed.options, list.data(), static_cast<int>(list.size()),
                                    parsed.reply.data(), capacity);
    if (parsed.result >= 0) {
        parsed.reply.resize(static_cast<std::size_t>(parsed.result));
    }
    return parsed;
}

TEST(LbxOptions, EmptyListKeepsTheDefaults) {
    Parsed parsed = Parse({0});
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.options.nopts, 0);
    EXPECT_EQ(parsed.options.proxyDeltaN, 16);
    EXPECT_EQ(parsed.options.proxyDeltaMaxLen, 64);
    EXPECT_EQ(parsed.options.serverDeltaN, 16);
    EXPECT_EQ(parsed.options.serverDeltaMaxLen, 64);
    EXPECT_EQ(parsed.options.streamOps.open, nullptr);
    EXPECT_EQ(parsed.options.numBitmapCompMethods, 0);
    EXPECT_TRUE(parsed.options.squish);
    EXPECT_TRUE(parsed.options.useTags);
}

struct Case {
    const char *name;
    Bytes list;
    int result;  // bytes answered, -1 for a malformed list
    Bytes reply; // when result >= 0
};

class LbxOptionCases : public ::testing::TestWithParam<Case> {};

TEST_P(LbxOptionCases, AnswersOrRefuses) {
    const Case &c = GetParam();
    Parsed parsed = Parse(c.list);
    ASSERT_EQ(parsed.result, c.result) << c.name;
    if (c.result >= 0) {
        EXPECT_EQ(parsed.reply, c.reply) << c.name;
    }
}

Bytes TwoHundredEmptyNames() {
    Bytes data{200};
    data.insert(data.end(), 200, 0);
    return data;
}

Bytes ManyPrefixes(int count) {
    Bytes data{static_cast<std::uint8_t>(count)};
    for (int i = 0; i < count; ++i) {
        data.push_back(1);
        data.push_back('X');
    }
    return data;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LbxOptionCases,
    ::testing::Values(
        Case{
            "delta units 4 fail", List({Option(0,              {0, 0, 16, 0, 0, 4})}
             ), -1, {                     }
},
        Case{"delta units 0 turn the cache off",
             List({Option(1, {0, 0, 16, 0, 0, 0})}),
             4,
             {0, 4, 0, 0}},
        Case{"delta answer", List({Option(0, {0, 0, 8, 0, 0, 10})}), 4, {0, 4, 8, 10}},
        Case{"delta data short", List({Option(0, {0, 0, 8, 0, 10})}), -1, {}},
        Case{"squish and tags echoed, indexes 0-based",
             List({Option(5, {0}), Option(6, {1})}),
             6,
             {0, 3, 0, 1, 3, 1}},
        Case{"squish without data", List({Option(5, {})}), -1, {}},
        Case{"unknown option skipped", List({Option(9, {1, 2}), Option(6, {0})}), 3, {1, 3, 0}},
        Case{"first length byte 0 declares too much", Bytes{1, 5, 0, 0, 1, 1}, -1, {}},
        Case{"option longer than the list", Bytes{1, 5, 9, 1}, -1, {}},
        Case{"option shorter than its header", Bytes{1, 5, 2}, -1, {}},
        Case{"list shorter than its count", Bytes{2, 5, 3, 1}, -1, {}},
        Case{"bitmap prefix accepted", List({Option(3, Names({"XC-Fax"}))}), 5, {0, 5, 1, 0, 2}},
        Case{"bitmap longer name refused", List({Option(3, Names({"XC-FaxG42DX"}))}), 3, {0, 3, 0}},
        Case{"bitmap second offer chosen",
             List({Option(3, Names({"Other", "XC-FaxG42D"}))}),
             5,
             {0, 5, 1, 1, 2}},
        Case{"200 empty names accepted none",
             List({Option(3, TwoHundredEmptyNames())}),
             3,
             {0, 3, 0}},
        Case{"bitmap name past the option", List({Option(3, {1, 9, 'X'})}), -1, {}},
        Case{"pixmap methods answer none",
             List({Option(4, {1, 2, 'a', 'b', 1, 2, 8, 24})}),
             3,
             {0, 3, 0}},
        Case{"pixmap depths past the option", List({Option(4, {1, 2, 'a', 'b', 1, 5, 8})}), -1, {}},
        Case{"colormap method chosen", List({Option(7, Names({"Y", "XC-CMAP"}))}), 3, {0, 3, 1}},
        Case{"colormap none matched answers nothing", List({Option(7, Names({"Y"}))}), 0, {}},
        Case{"stream XC-ZLIB level 6 chosen",
             List({Option(2, {1, 7, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 3, 1, 6})}),
             3,
             {0, 3, 0}},
        Case{"stream XC-ZLIB second offer chosen",
             List({Option(2, {2, 1, 'Y', 1, 7, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 3, 1, 9})}),
             3,
             {0, 3, 1}},
        Case{"stream XC-ZLIB level 0 refused",
             List({Option(2, {1, 7, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 3, 1, 0})}),
             -1,
             {}},
        Case{"stream XC-ZLIB level 10 refused",
             List({Option(2, {1, 7, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 3, 1, 10})}),
             -1,
             {}},
        Case{"stream XC-ZLIB without its level refused",
             List({Option(2, {1, 7, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 2, 1})}),
             -1,
             {}},
        Case{"stream name longer than XC-ZLIB not chosen",
             List({Option(2, {1, 8, 'X', 'C', '-', 'Z', 'L', 'I', 'B', 'X', 3, 1, 6})}),
             0,
             {}},
        Case{
            "stream parameter block past the option", List({Option(2, {1, 1, 'X', 9, 1})}), -1, {}},
        Case{"too many answers for one entry", List({Option(3, ManyPrefixes(127))}), -1, {}}),
    [](const ::testing::TestParamInfo<Case> &info) {
        std::string name = info.param.name;
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(LbxOptions, RepliesNeverPassTheirRoom) {
    // 100 accepted methods need 201 answer bytes; a smaller room fails the list.
    Bytes list = List({Option(3, ManyPrefixes(100))});
    EXPECT_EQ(Parse(list, 150).result, -1);
    Parsed roomy = Parse(list, 256);
    ASSERT_EQ(roomy.result, 203);
    EXPECT_EQ(roomy.options.numBitmapCompMethods, 100);
}

} // namespace
