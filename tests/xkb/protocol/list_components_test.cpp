// ListComponents through the dispatcher: a kind's ".dir" file read for "*", the real keymap
// compiler's listing for other patterns, the maximum and the extra count, the listing line
// format, patterns reduced to their legal characters, patterns that list nothing, and
// requests cut short or padded long.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/xkb/request_fixture.h"
#include "xkb/keymap/compiler.h"
#include "xkb/init.h"
#include "wire/xkb.h"

namespace {

using namespace xkb_test;
namespace fs = std::filesystem;

constexpr const char *kSystemData = "/usr/share/X11/xkb";

std::vector<std::uint8_t> ListRequest(bool msb, unsigned maxNames,
                                      const std::vector<std::string> &patterns) {
    Bytes b(msb);
    b.Header(wire::xkb::ListComponentsRequest::kMinor).U16(0x100).U16(maxNames);
    for (int kind = 0; kind < 6; ++kind) {
        const std::string p = kind < static_cast<int>(patterns.size()) ? patterns[kind] : "";
        b.U8(static_cast<unsigned>(p.size())).Text(p);
    }
    return b.data;
}

struct Entry {
    unsigned flags;
    std::string name;
};

class XkbListComponentsTest : public XkbRequestFixture {
  protected:
    void SetUp() override {
        XkbRequestFixture::SetUp();
        base = fs::temp_directory_path() /
               ("tx-xkb-list-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base);
        fs::create_directory_symlink(fs::path(kSystemData) / "geometry", base / "geometry");
        baseText = base.string();
        XkbBaseDirectoryOption = baseText.c_str();
    }

    void TearDown() override {
        XkbBaseDirectoryOption = nullptr;
        fs::remove_all(base);
        XkbRequestFixture::TearDown();
    }

    void WriteDir(const char *kind, const std::string &text) {
        std::ofstream(base / (std::string(kind) + ".dir")) << text;
    }

    // The counts of the reply and its entries.
    std::vector<Entry> Entries(bool msb, unsigned (&counts)[6], unsigned *extra) {
        const auto out = Output();
        EXPECT_GE(out.size(), 32u);
        EXPECT_EQ(out.size(), 32 + 4 * Card32(out, 4, msb));
        for (int i = 0; i < 6; ++i) {
            counts[i] = Card16(out, 8 + 2 * i, msb);
        }
        *extra = Card16(out, 20, msb);
        std::vector<Entry> entries;
        unsigned total = 0;
        for (unsigned c : counts) {
            total += c;
        }
        std::size_t at = 32;
        for (unsigned i = 0; i < total && at + 4 <= out.size(); ++i) {
            const unsigned length = Card16(out, static_cast<int>(at + 2), msb);
            entries.push_back({Card16(out, static_cast<int>(at), msb),
                               std::string(out.begin() + at + 4, out.begin() + at + 4 + length)});
            at += 4 + ((length + 1) & ~1u);
        }
        return entries;
    }

    fs::path base;
    std::string baseText;
};

TEST_F(XkbListComponentsTest, EmptyPatternsListNothing) {
    for (bool msb : {false, true}) {
        ASSERT_EQ(Send(ListRequest(msb, 10, {}), msb), Success);
        unsigned counts[6];
        unsigned extra = 0;
        EXPECT_TRUE(Entries(msb, counts, &extra).empty());
        EXPECT_EQ(Output().size(), 32u);
    }
}

TEST_F(XkbListComponentsTest, StarReadsTheDirFileWithTheMaximum) {
    WriteDir("keymap", "# made by hand\n"
                       "---a---- -------- pc(pc101) the first\n"
                       "-d------ -------- us some comment\n"
                       "-------- p------- macintosh(old)\n"
                       "-------- -------- x(y)\n"
                       "-------- -------- z\n");
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb);
        ASSERT_EQ(Send(ListRequest(msb, 2, {"*"}), msb), Success);
        unsigned counts[6];
        unsigned extra = 0;
        const auto entries = Entries(msb, counts, &extra);
        EXPECT_EQ(counts[0], 2u);
        EXPECT_EQ(extra, 3u);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].flags, 1u << 3);
        EXPECT_EQ(entries[0].name, "pc(pc101)");
        EXPECT_EQ(entries[1].flags, 1u << 1);
        EXPECT_EQ(entries[1].name, "us");
        ASSERT_EQ(Send(ListRequest(msb, 10, {"*"}), msb), Success);
        EXPECT_EQ(Entries(msb, counts, &extra).at(2).flags, 1u << 8);
        EXPECT_EQ(extra, 0u);
    }
}

TEST_F(XkbListComponentsTest, ABrokenListingLineIsBadImplementation) {
    WriteDir("keymap", "-------- -------- good\n--------x-------- bad\n");
    EXPECT_EQ(Send(ListRequest(false, 10, {"*"}), false), BadImplementation);
    WriteDir("keymap", "-------? -------- bad\n");
    EXPECT_EQ(Send(ListRequest(false, 10, {"*"}), false), BadImplementation);
    EXPECT_TRUE(Output().empty());
}

TEST_F(XkbListComponentsTest, TheCompilerListsOtherPatterns) {
    ASSERT_TRUE(fs::exists(XkbCompilerPath()));
    // The space is dropped: the pattern read is "pc(pc10*)".
    ASSERT_EQ(Send(ListRequest(true, 50, {"", "", "", "", "", "pc(pc10 *)"}), true), Success);
    unsigned counts[6];
    unsigned extra = 0;
    const auto entries = Entries(true, counts, &extra);
    EXPECT_GE(counts[5], 3u);
    bool pc101 = false;
    for (const Entry &e : entries) {
        EXPECT_EQ(e.name.rfind("pc(pc10", 0), 0u) << e.name;
        if (e.name == "pc(pc101)") {
            pc101 = true;
            EXPECT_EQ(e.flags & 0x02, 0x02u); // "d": the default map of its file
        }
    }
    EXPECT_TRUE(pc101);
    // The listing files are not left behind.
    for (const auto &entry : fs::directory_iterator(XkbPrivateDirectory())) {
        EXPECT_EQ(entry.path().filename().string().rfind("listing", 0), std::string::npos);
    }
}

TEST_F(XkbListComponentsTest, PatternsThatListNothing) {
    const std::vector<std::string> cases[] = {
        {"", "", "", "", "", "/usr/share/X11/xkb/geometry/*"},
        {"", "", "", "", "", "pc(pc10*"                     },
        {"", "", "", "", "", "pc(pc101)x"                   },
        {"", "", "", "", "", "  "                           },
    };
    for (const auto &patterns : cases) {
        SCOPED_TRACE(patterns[5]);
        ASSERT_EQ(Send(ListRequest(false, 10, patterns), false), Success);
        EXPECT_EQ(Output().size(), 32u);
    }
}

TEST_F(XkbListComponentsTest, CutShortOrPaddedLongIsBadLength) {
    for (bool msb : {false, true}) {
        auto request = ListRequest(msb, 10, {"abc", "", "", "", "", "defgh"});
        const long units = static_cast<long>((request.size() + 3) / 4);
        EXPECT_EQ(Send(request, msb, units - 1), BadLength);
        EXPECT_EQ(Send(request, msb, units + 1), BadLength);
        EXPECT_EQ(Send(request, msb, 1), BadLength);
        request[12] = 200; // the second pattern's length passes the end
        EXPECT_EQ(Send(request, msb, units), BadLength);
    }
}

} // namespace
