// The words the control socket's verbs share: hex byte strings and argument counts.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/verb_words.h"

namespace {

using platform::testing::verbs::FromHex;

TEST(VerbWordsTest, HexBytesAreStrictPairsOfDigits) {
    const struct {
        const char *text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"-", std::string()},
        {"", std::string()},
        {"00ff7F", std::string("\x00\xff\x7f", 3)},
        {"0a0D", std::string("\x0a\x0d", 2)},
        {"abc", std::nullopt},  // odd length
        {"+1", std::nullopt},   // a sign is no digit
        {"-1", std::nullopt},
        {" 1", std::nullopt},   // nor a space
        {"0x", std::nullopt},   // nor a radix prefix
        {"x1", std::nullopt},
        {"1g", std::nullopt},
        {"12\xff" "3", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FromHex(c.text), c.bytes);
    }
}

TEST(VerbWordsTest, NeedRefusesTooFewAndTooManyArguments) {
    const std::vector<std::string> two = {"a", "b"};
    const struct {
        std::size_t low;
        std::size_t high;
        bool enough;
    } cases[] = {{2, 2, true}, {0, 3, true}, {3, 4, false}, {0, 1, false}};
    for (const auto &c : cases) {
        platform::testing::ControlReply reply;
        EXPECT_EQ(platform::testing::verbs::Need(two, c.low, c.high, reply), c.enough);
        EXPECT_EQ(reply.error, c.enough ? "" : "wrong number of arguments");
    }
}

} // namespace
