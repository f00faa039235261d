#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/clipboard.h"
#include "platform/testing/control_socket.h"
#include "tests/platform/recording_window.h"

namespace {

using tx_test::UserTest;

class ClipboardTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        platform::testing::ResetClipboard();
    }
    void TearDown() override {
        platform::testing::ResetClipboard();
        UserTest::TearDown();
    }

    static HGLOBAL Block(const std::string &bytes) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        return block;
    }
};

TEST_F(ClipboardTest, OneOpenerAtATimeAndEmptyingTakesOwnership) {
    HWND a = MakeWindow();
    ASSERT_TRUE(OpenClipboard(a));
    EXPECT_FALSE(OpenClipboard(nullptr)); // held by a
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL text = Block(std::string("hi\0", 3));
    EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr); // not open
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE got = GetClipboardData(CF_TEXT);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(GlobalSize(got), 3u);
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, RegisteredFormatsAreStableByNameAndCountChanges) {
    const UINT first = RegisterClipboardFormatA("ORB_DATA_FROM_X");
    EXPECT_GE(first, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("orb_data_from_x"), first);
    EXPECT_NE(RegisterClipboardFormatA("Other"), first);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    char name[32];
    EXPECT_EQ(GetClipboardFormatNameA(first, name, sizeof name), 15);
    EXPECT_STREQ(name, "ORB_DATA_FROM_X");

    const DWORD before = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(first, Block("a"));
    CloseClipboard();
    EXPECT_GT(GetClipboardSequenceNumber(), before);
    const DWORD after = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_NE(GetClipboardData(first), nullptr);
    CloseClipboard();
    EXPECT_EQ(GetClipboardSequenceNumber(), after); // reading changes nothing
}

TEST_F(ClipboardTest, ViewerChainSeesChangesAndLeaves) {
    HWND first = MakeWindow();
    HWND second = MakeWindow();
    EXPECT_EQ(SetClipboardViewer(first), nullptr);
    EXPECT_EQ(ReceivedOf(WM_DRAWCLIPBOARD).size(), 1u); // joining tells at once
    EXPECT_EQ(SetClipboardViewer(second), first);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    auto draws = ReceivedOf(WM_DRAWCLIPBOARD);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws.back().hwnd, second); // the first viewer passes it on itself

    // The first viewer leaves: the head of the chain hears of it.
    EXPECT_TRUE(ChangeClipboardChain(first, nullptr));
    auto changes = ReceivedOf(WM_CHANGECBCHAIN);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].hwnd, second);
    EXPECT_EQ(reinterpret_cast<HWND>(changes[0].wParam), first);
    // The head leaves: the chain is its next window.
    EXPECT_TRUE(ChangeClipboardChain(second, nullptr));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(ReceivedOf(WM_DRAWCLIPBOARD).size(), 3u);
}

TEST_F(ClipboardTest, GlobalBlocksCheckTheirHandles) {
    HGLOBAL block = GlobalAlloc(GHND, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 10u);
    auto *bytes = static_cast<unsigned char *>(GlobalLock(block));
    EXPECT_EQ(bytes[9], 0);
    GlobalUnlock(block);
    block = GlobalReAlloc(block, 100, GMEM_ZEROINIT);
    EXPECT_EQ(GlobalSize(block), 100u);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block);
}

TEST_F(ClipboardTest, ControlVerbsActAsAnotherProgram) {
    using platform::testing::RunControlCommand;
    EXPECT_EQ(RunControlCommand("clipboard-set text 610d0a6200 MyFormat 0102"), "ok\n");
    const std::string list = RunControlCommand("clipboard-list");
    EXPECT_NE(list.find("1 - 5\n"), std::string::npos) << list;
    EXPECT_NE(list.find(" MyFormat 2\n"), std::string::npos) << list;
    EXPECT_EQ(RunControlCommand("clipboard-read text"), "610d0a6200\nok\n");
    EXPECT_EQ(RunControlCommand("clipboard-read dib"), "error no such format\n");
    EXPECT_EQ(RunControlCommand("clipboard-set text 6"), "error bad format or data\n");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(RunControlCommand("clipboard-empty"), "error the clipboard is open\n");
    CloseClipboard();
    EXPECT_EQ(RunControlCommand("clipboard-empty"), "ok\n");
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

} // namespace
