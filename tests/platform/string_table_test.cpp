#include <gtest/gtest.h>

#include <windows.h>

#include "platform/loader/string_table.h"

namespace {

TEST(LoadStringA, CopiesCutsAndReportsMissingStrings) {
    auto instance = reinterpret_cast<HINSTANCE>(0x7000);
    const platform::StringResource table[] = {
        {1, "hello"},
        {2, ""     }
    };
    platform::RegisterStringTable(instance, table);

    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(LoadStringA(instance, 1, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(LoadStringA(instance, 1, buffer, 4), 3); // at most size - 1, terminated
    EXPECT_STREQ(buffer, "hel");
    EXPECT_EQ(LoadStringA(instance, 2, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadStringA(instance, 3, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(LoadStringA(instance, 1, buffer, 0), 0);

    platform::UnregisterStringTable(instance);
    EXPECT_EQ(LoadStringA(instance, 1, buffer, sizeof buffer), 0);
}

} // namespace
