// The built-in doubles of the optional libraries, as the server's callers see them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <qlmcfg.h>
#include <windows.h>

#include "platform/testing/kernel.h"
#include "platform/testing/libraries.h"
#include "platform/testing/user_driver.h"

namespace {

using Convert = HGLOBAL(WINAPI *)(const char *text, int length);
using LQInitProc = void(WINAPI *)(UINT message, HWND window);
using LQSendProc = int(WINAPI *)(char *buffer, int size);
using LQMessageProc = void(WINAPI *)(const char *data, int size);
using AttachProc = HANDLE(WINAPI *)(HWND, UINT, LPCSTR, int, HMODULE);
using CommandProc = LRESULT(WINAPI *)(HANDLE, UINT, LPCSTR);
using DetachProc = void(WINAPI *)(HANDLE);

template <typename Proc> Proc Entry(HMODULE module, const char *name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::string Text(HGLOBAL block) {
    std::string text = static_cast<const char *>(GlobalLock(block));
    GlobalUnlock(block);
    GlobalFree(block);
    return text;
}

class LibraryDoublesTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("TESSELLAN_LIBRARIES", "imm32, JQT32.dll,zerezo32 odsuphn", 1); }
    void TearDown() override {
        unsetenv("TESSELLAN_LIBRARIES");
        platform::testing::ResetWindowsVersion();
        platform::testing::ResetLibraryDoubles();
    }
};

TEST_F(LibraryDoublesTest, OnlyTheNamedLibrariesAreOffered) {
    for (const char *name : {"IMM32.DLL", "jqt32", "ZEREZO32.DLL", "odsuphn.dll"}) {
        SCOPED_TRACE(name);
        HMODULE module = LoadLibraryA(name);
        EXPECT_NE(module, nullptr);
        FreeLibrary(module);
    }
    for (const char *name : {"RADIZU32.DLL", "lang.dll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadLibraryA(name), nullptr);
    }
    unsetenv("TESSELLAN_LIBRARIES");
    EXPECT_EQ(LoadLibraryA("IMM32.DLL"), nullptr);
}

TEST_F(LibraryDoublesTest, TextConversionGrowsAndComesBack) {
    HMODULE module = LoadLibraryA("jqt32.dll");
    ASSERT_NE(module, nullptr);
    auto toX = Entry<Convert>(module, "W2Xkan");
    auto toWindows = Entry<Convert>(module, "X2Wkan");
    const std::string windows = "\xe9t\xe9 ok";
    const std::string x = Text(toX(windows.c_str(), static_cast<int>(windows.size() + 1)));
    EXPECT_EQ(x, "\x1b-A\xe9t\x1b-A\xe9 ok");
    EXPECT_EQ(Text(toWindows(x.c_str(), static_cast<int>(x.size()))), windows);
    // A designation cut short at the end of the text ends the text.
    EXPECT_EQ(Text(toWindows("ab\x1b(", 4)), "ab");
    FreeLibrary(module);
}

TEST_F(LibraryDoublesTest, DataBridgeEchoesAfterItStarts) {
    HMODULE module = LoadLibraryA("zerezo32.dll");
    ASSERT_NE(module, nullptr);
    auto init = Entry<LQInitProc>(module, "LQInit");
    auto send = Entry<LQSendProc>(module, "LQSend");
    auto message = Entry<LQMessageProc>(module, "LQMessage");
    char buffer[8] = {};
    message("early", 5); // not started: dropped
    EXPECT_EQ(send(buffer, sizeof buffer), 0);
    init(1078, nullptr);
    message("hello", 5);
    message(" world", 6);
    EXPECT_EQ(send(buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "hello wo");
    EXPECT_EQ(send(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "rld");
    init(0, nullptr);
    EXPECT_EQ(platform::testing::LibraryCalls("ZEREZO32.DLL").back(), "LQInit 0 0x0");
    FreeLibrary(module);
}

TEST_F(LibraryDoublesTest, SupportLibraryRecordsItsCommands) {
    HMODULE module = LoadLibraryA("ODSUPHN.DLL");
    ASSERT_NE(module, nullptr);
    HANDLE support = Entry<AttachProc>(module, "ODSuppAttach")(nullptr, 2000, "QLM_Server", 9,
                                                              nullptr);
    EXPECT_NE(support, nullptr);
    Entry<CommandProc>(module, "ODSuppOnCommandRange")(support, 2003, "");
    Entry<DetachProc>(module, "ODSuppDetach")(support);
    const std::vector<std::string> expected = {"ODSuppAttach 2000 QLM_Server 9",
                                               "ODSuppOnCommandRange 2003 ", "ODSuppDetach"};
    EXPECT_EQ(platform::testing::LibraryCalls("odsuphn"), expected);
    FreeLibrary(module);
}

TEST_F(LibraryDoublesTest, UniversalThunksExistOnlyUnderWin32s) {
    struct Case {
        DWORD platformId;
        bool thunks;
    };
    for (const Case &c : {Case{VER_PLATFORM_WIN32s, true}, Case{VER_PLATFORM_WIN32_NT, false},
                          Case{VER_PLATFORM_WIN32_WINDOWS, false}}) {
        SCOPED_TRACE(c.platformId);
        platform::testing::SetWindowsVersion(c.platformId, 3, 95, 0);
        HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(GetProcAddress(kernel, "UTRegister") != nullptr, c.thunks);
        EXPECT_EQ(GetProcAddress(kernel, "UTUnRegister") != nullptr, c.thunks);
        FreeLibrary(kernel);
    }
}

TEST(Hooks, MouseHookIsRemovedOnce) {
    const int before = platform::testing::InstalledHookCount();
    HHOOK hook = SetMouseHook();
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(platform::testing::InstalledHookCount(), before + 1);
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    EXPECT_EQ(platform::testing::InstalledHookCount(), before);
}

} // namespace
