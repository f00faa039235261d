#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "windows/host/color_table.h"

namespace {

TEST(ColourTable, EveryLineHasTheDatabaseLayout) {
    std::set<std::string> names;
    for (int i = 0; i < COLOUR_DATABASE_STRING_COUNT; ++i) {
        SCOPED_TRACE(i);
        std::string line = ColourDatabaseStrings[i];
        // Three right-aligned columns of three, two tabs, a name.
        ASSERT_GT(line.size(), 13u);
        EXPECT_EQ(line[3], ' ');
        EXPECT_EQ(line[7], ' ');
        EXPECT_EQ(line.substr(11, 2), "\t\t");
        int rgb[3];
        ASSERT_EQ(std::sscanf(line.c_str(), "%3d %3d %3d", &rgb[0], &rgb[1], &rgb[2]), 3);
        for (int v : rgb) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 255);
        }
        std::string name = line.substr(13);
        EXPECT_EQ(name.find_first_of("\t\r\n"), std::string::npos);
        EXPECT_NE(name.back(), ' ');
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_STREQ(ColourDatabaseStrings[0], "255 250 250\t\tsnow");
    EXPECT_STREQ(ColourDatabaseStrings[COLOUR_DATABASE_STRING_COUNT - 8],
                 "203 203 192\t\tscoBackground");
    EXPECT_STREQ(ColourDatabaseStrings[COLOUR_DATABASE_STRING_COUNT - 1],
                 "  0   0 255\t\tscoHighlight");
}

} // namespace
