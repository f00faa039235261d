#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "windows/host/local_resources.h"

namespace {

TEST(ReadResourceLineTest, TrimsAndStopsAtLineEnds) {
    struct Case {
        std::string input;
        std::string line;
    } cases[] = {
        {"  a: b  \nnext", "a: b"},
        {"\t\tx\t\r\n", "x"},
        {"   \n", ""},
        {"p: q", "p: q"},                     // no line feed: the end of the image ends it
        {std::string("a\0b\n", 4), "a"},      // a NUL ends the line
        {"a\xff" "b\n", "a"},                 // so does 0xFF
        {std::string(300, 'x') + "\n", std::string(kResourceLineMax, 'x')},
        {std::string(254, 'x') + "   yy\n", std::string(254, 'x') + " "},
    };
    for (const Case &c : cases) {
        char line[kResourceLineMax + 1];
        std::memset(line, '#', sizeof line);
        const std::size_t length =
            ReadResourceLine(c.input.data(), c.input.data() + c.input.size(), line);
        std::string expected = c.line;
        while (!expected.empty() && expected.back() == ' ') {
            expected.pop_back();
        }
        EXPECT_EQ(std::string(line, length), expected) << c.input;
        EXPECT_EQ(line[length], '\0');
    }
}

} // namespace
