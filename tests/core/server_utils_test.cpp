#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/server_utils.h"

namespace {

TEST(CopyISOLatin1Lowered, LowersTheLatin1CapitalsOnly) {
    struct Case {
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        {"Fixed-Medium", "fixed-medium"},
        {"@[`{09",       "@[`{09"      }, // neighbours of the ASCII capitals
        {"\xC0\xD6\xDE", "\xE0\xF6\xFE"}, // Latin-1 capitals
        {"\xD7\xDF\xBF", "\xD7\xDF\xBF"}, // multiplication sign, sharp s, below the range
        {"",             ""            },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        unsigned char out[32];
        std::fill(std::begin(out), std::end(out), 0xAA);
        CopyISOLatin1Lowered(out, reinterpret_cast<const unsigned char *>(c.source.data()),
                             c.source.size());
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), c.source.size()), c.expected);
        EXPECT_EQ(out[c.source.size()], 0);
        EXPECT_EQ(out[c.source.size() + 1], 0xAA); // nothing beyond the terminator
    }
}

} // namespace
