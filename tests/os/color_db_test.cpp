#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/color_db.h"
#include "os/log.h"
#include "os/options.h"
#include "tests/platform/temporary_folder.h"
#include "windows/host/color_table.h"

namespace {

std::string SamplePath() {
    const char *source = std::getenv("TX_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/tests/os/data/colour_db_sample.txt";
}

struct Rgb {
    std::uint16_t red, green, blue;
    bool operator==(const Rgb &) const = default;
};

bool Find(const std::string &name, Rgb *rgb) {
    return LookupNamedColour(nullptr, name.data(), name.size(), &rgb->red, &rgb->green,
                             &rgb->blue) != 0;
}

// The database loads once per process, so the sample is loaded by whichever test runs first.
// The path option is the server's default again afterwards: other tests of the process (the
// option parser's) read it.
class ColourDbTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        static std::string path = SamplePath();
        const char *const option = rgbPath;
        rgbPath = path.c_str();
        const bool loaded = LoadColourDatabase();
        rgbPath = option;
        ASSERT_TRUE(loaded) << path;
    }
};

TEST_F(ColourDbTest, LookupsOfTheSample) {
    struct Case {
        std::string name;
        bool found;
        Rgb rgb;
    };
    // clang-format off
    const Case cases[] = {
        {"white", true, {65535, 65535, 65535}},
        {"black", true, {0, 0, 0}},
        {"maroon half", true, {32896, 0, 0}}, // 128 * 65535 / 255
        {"light blue", true, {44461, 55512, 59110}},
        {"Light Blue", true, {44461, 55512, 59110}},
        {"LIGHT BLUE", true, {44461, 55512, 59110}},
        {"lightblue", false, {}},
        {"light  blue", false, {}},
        {"replaced", true, {514, 514, 514}}, // the later line wins, whatever its case
        {"caf\xe9 cr\xe8me", true, {51657, 51914, 52171}},
        {"CAF\xc9 CR\xc8ME", true, {51657, 51914, 52171}},
        {"inner   blanks\tand tab", true, {1285, 1542, 1799}},
        {"carriage return", true, {2056, 2313, 2570}},
        {"after long", true, {2827, 3084, 3341}},
        {std::string(498, 'm'), true, {771, 771, 771}}, // a line of exactly 511 characters
        {std::string(498, 'l'), false, {}},             // a longer one is refused whole
        {"too red", false, {}},
        {"negative", false, {}},
        {"huge", false, {}},
        {"two values", false, {}},
        {"", false, {}},
        {std::string(70000, 'w'), false, {}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        Rgb rgb{1, 2, 3};
        EXPECT_EQ(Find(c.name, &rgb), c.found);
        if (c.found) {
            EXPECT_EQ(rgb, c.rgb);
        } else {
            EXPECT_EQ(rgb, (Rgb{1, 2, 3})); // untouched
        }
    }
}

TEST_F(ColourDbTest, OnlyTheGivenLengthCounts) {
    Rgb rgb{};
    EXPECT_EQ(LookupNamedColour(nullptr, "whitesmoke", 5, &rgb.red, &rgb.green, &rgb.blue), 1);
    EXPECT_EQ(rgb, (Rgb{65535, 65535, 65535}));
}

// Runs in a freshly started child process ("threadsafe" death tests re-run the test binary),
// so that it sees the database before its first load.
void LoadOnceSequence() {
    static std::string sample = SamplePath();
    SetLogMirror(true); // the refusal is checked on stderr
    rgbPath = "/nonexistent/colour/database";
    bool missing = LoadColourDatabase();
    rgbPath = sample.c_str();
    bool first = LoadColourDatabase();
    rgbPath = "/nonexistent/colour/database";
    bool again = LoadColourDatabase(); // never reloaded
    Rgb rgb{};
    std::exit(!missing && first && again && Find("white", &rgb) ? 0 : 1);
}

TEST(ColourDbDeathTest, LoadsOnceAndRetriesAfterAMissingFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadOnceSequence(), testing::ExitedWithCode(0),
                "Couldn't open RGB_DB '/nonexistent/colour/database'");
}

class CreateColourDatabaseTest : public TemporaryFolderTest {
  protected:
    CreateColourDatabaseTest() : TemporaryFolderTest("tx_colour_db_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TemporaryFolderTest::SetUp());
        path = folder_ + "/rgb";
    }
    std::string path;
};

// In a freshly started child process: loads the written file and checks a few colours.
// The child never reaches the fixture's TearDown, so it removes its own files.
void LoadWritten(const std::string &dir, const std::string &path) {
    rgbPath = path.c_str();
    Rgb snow{}, blue{}, sco{}, grey{};
    bool ok = LoadColourDatabase() && Find("Snow", &snow) && Find("LIGHT SLATE BLUE", &blue) &&
              Find("scohighlight", &sco) && Find("Gray100", &grey);
    ok = ok && snow == (Rgb{65535, 64250, 64250}) && blue == (Rgb{33924, 28784, 65535}) &&
         sco == (Rgb{0, 0, 65535}) && grey == (Rgb{65535, 65535, 65535});
    std::remove(path.c_str());
    rmdir(dir.c_str());
    std::exit(ok ? 0 : 1);
}

// The built-in table, written as start-up writes it, loads without a syntax error.
TEST_F(CreateColourDatabaseTest, TheBuiltInTableLoadsCleanly) {
    {
        std::ofstream out(path, std::ios::binary);
        for (const char *line : ColourDatabaseStrings) {
            out << line << '\n';
        }
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadWritten(folder_, path), testing::ExitedWithCode(0), "");
}

} // namespace
