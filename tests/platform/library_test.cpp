#include <cstdint>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/libraries.h"

namespace {

std::intptr_t WINAPI Answer() {
    return 42;
}

class LibraryTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::testing::ResetLibraryDoubles(); }
};

TEST_F(LibraryTest, EveryLibraryIsAbsentByDefault) {
    for (const char *name : {"IMM32.DLL", "jqt32.dll", "ODSUPHN.DLL", "lang.dll"}) {
        SCOPED_TRACE(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
    EXPECT_EQ(GetModuleHandleA("IMM32.DLL"), nullptr);
}

TEST_F(LibraryTest, DoubleLoadsWithEntryPointsAndStrings) {
    platform::testing::LibraryDouble library;
    library.exports = {
        {"Answer", 0,  reinterpret_cast<FARPROC>(&Answer)},
        {nullptr,  12, reinterpret_cast<FARPROC>(&Answer)}
    };
    library.strings = {
        {20100, "translated %d\n"}
    };
    platform::testing::RegisterLibraryDouble("Lang.DLL", library);
    // Letter case, folder and the implied extension do not matter.
    HMODULE module = LoadLibraryA("C:\\Windows\\LANG");
    ASSERT_NE(module, nullptr);
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(module), 32u);
    EXPECT_EQ(GetModuleHandleA("lang.dll"), module);

    FARPROC entry = GetProcAddress(module, "Answer");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), 42);
    EXPECT_NE(GetProcAddress(module, reinterpret_cast<LPCSTR>(12)), nullptr);
    EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    char text[64];
    EXPECT_EQ(LoadStringA(module, 20100, text, sizeof text), 14);
    EXPECT_STREQ(text, "translated %d\n");
    EXPECT_EQ(LoadStringA(module, 20101, text, sizeof text), 0);

    // Reference counted: the second load returns the same module, two frees unload it.
    EXPECT_EQ(LoadLibraryA("lang.dll"), module);
    EXPECT_EQ(platform::testing::LibraryLoadCount("LANG.DLL"), 2);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(platform::testing::LibraryIsLoaded("lang.dll"));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(platform::testing::LibraryIsLoaded("lang.dll"));
    EXPECT_EQ(LoadStringA(module, 20100, text, sizeof text), 0);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetProcAddress(module, "Answer"), nullptr);
}

TEST_F(LibraryTest, ErrorModeIsRememberedAndRestorable) {
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(SetErrorMode(previous), SEM_NOOPENFILEERRORBOX);
}

TEST_F(LibraryTest, ProgramModuleHandle) {
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

} // namespace
