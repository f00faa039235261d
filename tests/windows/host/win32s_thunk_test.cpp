// The Win32s thunk bridge against the thunk library's double: the argument block of the
// registration and of each command, the error lines, and the platforms that register nothing.
#include "windows/host/win32s_thunk.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <qlmcfg.h>
#include <windows.h>

#include "platform/testing/config.h"
#include "platform/testing/kernel.h"
#include "platform/testing/libraries.h"
#include "tests/platform/temporary_folder.h"
#include "tests/windows/host/win32s_platform.h"
#include "windows/host/log_file.h"
#include "windows/host/winmain.h"

namespace {

using platform::testing::ThunkCall;

std::uint32_t Card32(const std::vector<unsigned char> &block, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, block.data() + at, 4);
    return value;
}

std::uint16_t Card16(const std::vector<unsigned char> &block, std::size_t at) {
    return static_cast<std::uint16_t>(block[at] | (block[at + 1] << 8));
}

class Win32sThunkTest : public UserFolderTest {
  protected:
    Win32sThunkTest() : UserFolderTest("tx_thunk_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UserFolderTest::SetUp());
        platform::testing::SetConfigItem(CFG_LOG_FILE, folder_ + "/log.txt");
        ASSERT_TRUE(OpenLogFile());
        PretendWin32s();
    }
    void TearDown() override {
        CloseLogFile();
        EndWin32s();
        UserFolderTest::TearDown();
    }
    std::string Log() {
        CloseLogFile();
        std::string text = FileContents(folder_ + "/log.txt");
        EXPECT_TRUE(OpenLogFile());
        return text;
    }
};

TEST_F(Win32sThunkTest, RegistrationHandsTheLibraryTheNetworkChoices) {
    platform::testing::SetConfigItem(CFG_IPX_NAME, "TESSELLAN-NODE");
    platform::testing::SetConfigItem(CFG_NETWORK, 2);
    EXPECT_EQ(StartWin32sThunk(), 0);
    EXPECT_TRUE(Win32sPlatform);
    EXPECT_EQ(platform::testing::LibraryCalls("kernel32").at(0),
              "UTRegister RADIZU32.DLL UTInit UTProc");
    std::vector<ThunkCall> calls = platform::testing::ThunkCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[0].block.data()), "TESSELLAN-NODE");
    EXPECT_EQ(Card16(calls[0].block, 0x20), 0); // TCP/IP
    EXPECT_EQ(Card16(calls[0].block, 0x22), 1); // IPX/SPX
    EXPECT_EQ(Log(), "");
}

TEST_F(Win32sThunkTest, EachCommandLaysOutItsArguments) {
    ASSERT_EQ(StartWin32sThunk(), 0);
    const RECT rects[2] = {};
    const POINT points[3] = {};
    const int widths[3] = {};
    const POINTS shortPoints[3] = {};
    const WORD counts[1] = {3};
    std::uint8_t rgb[3] = {};
    const std::uint8_t indexes[16] = {};
    HDC dc = reinterpret_cast<HDC>(0x12345678abcdULL);
    HDC tile = reinterpret_cast<HDC>(0x4321);
    HWND desktop = reinterpret_cast<HWND>(0x10010);
    HWND main = reinterpret_cast<HWND>(0x10020);

    struct Field {
        std::size_t at;
        int width; // 16 or 32 bits; 0: a pointer field, holding the token of pointer
        std::uint32_t value;
        const void *pointer;
    };
    struct Case {
        unsigned command;
        std::function<void()> call;
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {1000, [&] { ThunkPatBltRects(2, rects, dc, 0xF00021, -3, 7); },
         {{0, 32, 2}, {4, 0, 0, rects}, {8, 16, 0xabcd}, {0xC, 32, 0xF00021}, {0x10, 16, 0xFFFD},
          {0x12, 16, 7}}},
        {1001, [&] { ThunkPatBltPoints(3, points, dc, 0x5A0049, 1, 2); },
         {{0, 32, 3}, {4, 0, 0, points}, {8, 16, 0xabcd}, {0xC, 32, 0x5A0049}, {0x10, 16, 1},
          {0x12, 16, 2}}},
        {1002, [&] { ThunkPatBltSpans(3, points, widths, dc, 0xF00021, 4, 5); },
         {{0, 32, 3}, {4, 0, 0, points}, {8, 0, 0, widths}, {0xC, 16, 0xabcd},
          {0x10, 32, 0xF00021}, {0x14, 16, 4}, {0x16, 16, 5}}},
        {1003, [&] { ThunkTileSpans(3, points, widths, dc, tile, 0xCC0020, 1, 2, 8, 9, 3, 4); },
         {{0, 32, 3}, {4, 0, 0, points}, {8, 0, 0, widths}, {0xC, 16, 0xabcd},
          {0xE, 16, 0x4321}, {0x10, 32, 0xCC0020}, {0x14, 16, 1}, {0x16, 16, 2},
          {0x18, 16, 8}, {0x1A, 16, 9}, {0x1C, 16, 3}, {0x1E, 16, 4}}},
        {1004, [&] { ThunkTileRects(2, rects, dc, tile, 0xCC0020, 1, 2, 8, 9, 3, 4); },
         {{0, 32, 2}, {4, 0, 0, rects}, {8, 16, 0xabcd}, {0xA, 16, 0x4321},
          {0xC, 32, 0xCC0020}, {0x10, 16, 1}, {0x12, 16, 2}, {0x14, 16, 8}, {0x16, 16, 9},
          {0x18, 16, 3}, {0x1A, 16, 4}}},
        {1011, [&] { ThunkNotify(desktop, main, 1, 20); },
         {{0, 16, 0x0010}, {2, 16, 0x0020}, {4, 16, 1}, {6, 16, 20}}},
        {1012, [&] { static_cast<void>(ThunkPolyPolyline(dc, shortPoints, counts, 1)); },
         {{0, 16, 0xabcd}, {4, 0, 0, shortPoints}, {8, 0, 0, counts}, {0xC, 32, 1}}},
        {1013, [&] { ThunkInitVgaPalette(indexes); }, {{0, 0, 0, indexes}}},
        {1014, [&] { ThunkGetVgaPaletteEntry(9, rgb); }, {{0, 16, 9}, {4, 0, 0, rgb}}},
        {1015, [&] { static_cast<void>(ThunkSetVgaPaletteEntry(10, rgb)); },
         {{0, 16, 10}, {4, 0, 0, rgb}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        c.call();
        const ThunkCall call = platform::testing::ThunkCalls().back();
        EXPECT_EQ(call.command, c.command);
        EXPECT_TRUE(call.nullBuffer);
        std::vector<std::size_t> pointerFields;
        for (const Field &f : c.fields) {
            SCOPED_TRACE(f.at);
            if (f.width == 0) {
                // A token the thunk layer turns back into the address: never the address cut
                // down to 32 bits.
                const std::uint32_t token = Card32(call.block, f.at);
                EXPECT_NE(token, 0u);
                EXPECT_EQ(ThunkPointer(token), f.pointer);
                pointerFields.push_back(f.at);
            } else if (f.width == 16) {
                EXPECT_EQ(Card16(call.block, f.at), f.value);
            } else {
                EXPECT_EQ(Card32(call.block, f.at), f.value);
            }
        }
        EXPECT_EQ(call.pointerFields, pointerFields);
    }
}

TEST_F(Win32sThunkTest, FailuresReportedByTheLibraryAreLogged) {
    ASSERT_EQ(StartWin32sThunk(), 0);
    const RECT rect = {};
    struct Case {
        short error;
        const char *line;
    };
    const Case cases[] = {
        {-112, ""},
        {-111, "Unable to obtain IPX network address\r\n"},
        {-107, "IPX name already in use on network\r\n"},
        {-101, "Unable to load NWIPXSPX.DLL\r\n"},
        {-100, "Unable to allocate huge pointer alias\r\n"},
        {-99, "Unknown VEDARE error\r\n"},
        {-113, "Unknown VEDARE error\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        Log();
        CloseLogFile();
        ASSERT_TRUE(OpenLogFile());
        platform::testing::SetThunkOutcome(0, c.error);
        ThunkPatBltRects(1, &rect, nullptr, 0, 0, 0);
        // The palette commands do not look at the outcome.
        std::uint8_t rgb[3] = {};
        ThunkGetVgaPaletteEntry(1, rgb);
        EXPECT_EQ(Log(), c.line);
    }
}

TEST_F(Win32sThunkTest, DesktopPaintingNoticesAreSentOnlyWhenTheyChange) {
    ASSERT_EQ(StartWin32sThunk(), 0);
    const int values[][2] = {{1, 10}, {5, 10}, {0, 10}, {0, 10}, {1, 20}, {1, 20}};
    for (const auto &[value, kind] : values) {
        ThunkNotify(nullptr, nullptr, value, kind);
    }
    std::vector<std::pair<int, int>> sent;
    for (const ThunkCall &call : platform::testing::ThunkCalls()) {
        if (call.command == 1011) {
            sent.emplace_back(Card16(call.block, 4), Card16(call.block, 6));
        }
    }
    const std::vector<std::pair<int, int>> expected = {{1, 10}, {0, 10}, {1, 20}, {1, 20}};
    EXPECT_EQ(sent, expected);
}

TEST_F(Win32sThunkTest, MissingPiecesClearTheWin32sFlag) {
    struct Case {
        const char *name;
        std::vector<const char *> kernelExports; // empty: the system's own KERNEL32.DLL
        const char *libraries;
        const char *line;
    };
    const Case cases[] = {
        {"no UTRegister", {"UTUnRegister"}, "radizu32", "Unable to find UTRegister in KERNEL32.DLL"},
        {"no UTUnRegister", {"UTRegister"}, "radizu32",
         "Unable to find UTUnRegister in KERNEL32.DLL"},
        {"no thunk library", {}, "", "Unable to load RADIZU32.DLL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetWin32sThunk();
        platform::testing::ResetLibraryDoubles();
        setenv("TESSELLAN_LIBRARIES", c.libraries, 1);
        if (!c.kernelExports.empty()) {
            auto stand = reinterpret_cast<FARPROC>(+[]() -> std::intptr_t { return 0; });
            platform::testing::LibraryDouble kernel;
            for (const char *name : c.kernelExports) {
                kernel.exports.push_back({name, 0, stand});
            }
            platform::testing::RegisterLibraryDouble("KERNEL32.DLL", kernel);
        }
        Win32sPlatform = true;
        Log();
        EXPECT_EQ(StartWin32sThunk(), 0);
        EXPECT_FALSE(Win32sPlatform);
        EXPECT_EQ(Log(), std::string(c.line) + "\r\n");
        EXPECT_FALSE(platform::testing::LibraryIsLoaded("KERNEL32.DLL"));
        const RECT rect = {};
        ThunkPatBltRects(1, &rect, nullptr, 0, 0, 0);
        EXPECT_TRUE(platform::testing::ThunkCalls().empty());
        CloseLogFile();
        std::remove((folder_ + "/log.txt").c_str());
        ASSERT_TRUE(OpenLogFile());
    }
}

TEST_F(Win32sThunkTest, OtherPlatformsLoadNothing) {
    platform::testing::SetWindowsVersion(VER_PLATFORM_WIN32_NT, 4, 0, 1381);
    Win32sPlatform = false;
    EXPECT_EQ(StartWin32sThunk(), 0);
    const RECT rect = {};
    ThunkPatBltRects(1, &rect, nullptr, 0, 0, 0);
    ThunkNotify(nullptr, nullptr, 1, 10);
    EXPECT_EQ(platform::testing::LibraryLoadCount("KERNEL32.DLL"), 0);
    EXPECT_TRUE(platform::testing::ThunkCalls().empty());
    EXPECT_EQ(Log(), "");
}

} // namespace
