#include <gtest/gtest.h>

#include "extensions/sync/sync_value.h"

namespace {

TEST(SyncValueTest, SumsAndDifferencesAtTheLimits) {
    struct Case {
        const char *what;
        SyncValue a;
        SyncValue b;
        bool add;
        SyncValue result;
        bool overflow;
    } cases[] = {
        {"carry into hi",  {0, 0xFFFFFFFF},  {0, 1},           true,  {1, 0},           false},
        {"max + 1",        SyncMaxValue,     {0, 1},           true,  SyncMinValue,     true },
        {"min + -1",       SyncMinValue,     {-1, 0xFFFFFFFF}, true,  SyncMaxValue,     true },
        {"max + min",      SyncMaxValue,     SyncMinValue,     true,  {-1, 0xFFFFFFFF}, false},
        {"borrow from hi", {1, 0},           {0, 1},           false, {0, 0xFFFFFFFF},  false},
        {"min - 1",        SyncMinValue,     {0, 1},           false, SyncMaxValue,     true },
        {"max - -1",       SyncMaxValue,     {-1, 0xFFFFFFFF}, false, SyncMinValue,     true },
        {"0 - min",        {0, 0},           SyncMinValue,     false, SyncMinValue,     true },
        {"-1 - min",       {-1, 0xFFFFFFFF}, SyncMinValue,     false, SyncMaxValue,     false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool overflow = !c.overflow;
        SyncValue r =
            c.add ? SyncValueAdd(c.a, c.b, &overflow) : SyncValueSubtract(c.a, c.b, &overflow);
        EXPECT_EQ(overflow, c.overflow);
        EXPECT_EQ(r.hi, c.result.hi);
        EXPECT_EQ(r.lo, c.result.lo);
    }
}

TEST(SyncValueTest, ComparesHiSignedThenLoUnsigned) {
    EXPECT_TRUE(SyncValueLess({-1, 0xFFFFFFFF}, {0, 0}));
    EXPECT_TRUE(SyncValueLess({0, 1}, {0, 0x80000000}));
    EXPECT_TRUE(SyncValueLess(SyncMinValue, SyncMaxValue));
    EXPECT_FALSE(SyncValueLess({0, 5}, {0, 5}));
    EXPECT_TRUE(SyncValueIsPositive({0, 1}));
    EXPECT_FALSE(SyncValueIsPositive({0, 0}));
    EXPECT_TRUE(SyncValueIsNegative({-1, 0xFFFFFFFF}));
    EXPECT_FALSE(SyncValueIsNegative({0, 0x80000000}));
}

} // namespace
