// The temporary Windows font file: its module layout, what GDI draws from it once registered,
// and the X font information read back from its SNF2 resource.
#include "fonts/temporary_font_file.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/fonts/font.h>
#include <windows.h>

#include "tests/platform/temporary_folder.h"

namespace {

// A glyph described as rows of its ink box ('#' ink, '.' none).
struct GlyphSpec {
    int code; // (row << 8) | column
    short lb, rb, width, ascent, descent;
    std::vector<std::string> rows;
};

// An X font made of glyph specs, in the shape the writer takes.
struct TestFont {
    FontInfoRec info{};
    std::vector<std::unique_ptr<CharInfoRec>> records;
    std::vector<std::vector<char>> bits;
    std::vector<const CharInfoRec *> table;
    std::vector<FontPropRec> props;
    std::vector<char> isString;
    TemporaryFontSource source;

    TestFont(int firstRow, int lastRow, int firstCol, int lastCol, int defaultCh,
             const std::vector<GlyphSpec> &glyphs) {
        info.firstRow = static_cast<unsigned short>(firstRow);
        info.lastRow = static_cast<unsigned short>(lastRow);
        info.firstCol = static_cast<unsigned short>(firstCol);
        info.lastCol = static_cast<unsigned short>(lastCol);
        info.defaultCh = static_cast<unsigned short>(defaultCh);
        int columns = lastCol - firstCol + 1;
        table.assign(static_cast<std::size_t>((lastRow - firstRow + 1) * columns), nullptr);
        info.minbounds = {9999, 9999, 9999, 9999, 9999, 0};
        info.maxbounds = {-9999, -9999, -9999, -9999, -9999, 0};
        for (const GlyphSpec &g : glyphs) {
            auto record = std::make_unique<CharInfoRec>();
            record->metrics = {g.lb, g.rb, g.width, g.ascent, g.descent, 0};
            std::size_t rowBytes = static_cast<std::size_t>(g.rb - g.lb + 7) / 8;
            std::vector<char> image(rowBytes * g.rows.size() + 1, 0);
            for (std::size_t y = 0; y < g.rows.size(); ++y) {
                for (std::size_t x = 0; x < g.rows[y].size(); ++x) {
                    if (g.rows[y][x] == '#') {
                        image[y * rowBytes + x / 8] |= static_cast<char>(0x80 >> (x % 8));
                    }
                }
            }
            bits.push_back(std::move(image));
            record->bits = bits.back().data();
            auto grow = [&](short xCharInfo::*field, short v) {
                info.minbounds.*field = std::min<short>(info.minbounds.*field, v);
                info.maxbounds.*field = std::max<short>(info.maxbounds.*field, v);
            };
            grow(&xCharInfo::leftSideBearing, g.lb);
            grow(&xCharInfo::rightSideBearing, g.rb);
            grow(&xCharInfo::characterWidth, g.width);
            grow(&xCharInfo::ascent, g.ascent);
            grow(&xCharInfo::descent, g.descent);
            table[static_cast<std::size_t>(((g.code >> 8) - firstRow) * columns +
                                           (g.code & 0xFF) - firstCol)] = record.get();
            if (g.code == defaultCh) {
                source.defaultGlyph = record.get();
            }
            records.push_back(std::move(record));
        }
        info.fontAscent = info.maxbounds.ascent;
        info.fontDescent = info.maxbounds.descent;
        source.info = &info;
        source.glyphs = table;
        source.atomName = &AtomName;
    }

    void AddProperty(const char *name, const char *text, long value) {
        props.push_back({Atom(name), text != nullptr ? Atom(text) : value});
        isString.push_back(text != nullptr ? 1 : 0);
        info.props = props.data();
        info.isStringProp = isString.data();
        info.nprops = static_cast<int>(props.size());
    }

    static std::map<long, std::string> &Atoms() {
        static std::map<long, std::string> atoms;
        return atoms;
    }
    static long Atom(const char *name) {
        for (auto &[atom, text] : Atoms()) {
            if (text == name) {
                return atom;
            }
        }
        long atom = static_cast<long>(Atoms().size()) + 1;
        Atoms()[atom] = name;
        return atom;
    }
    static const char *AtomName(long atom) {
        auto found = Atoms().find(atom);
        return found == Atoms().end() ? nullptr : found->second.c_str();
    }
};

std::uint32_t Word(const std::vector<std::uint8_t> &b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}

// A file in a private folder, registered with GDI while the test runs.
class FontFileTest : public TemporaryFolderTest {
  protected:
    FontFileTest() : TemporaryFolderTest("tx-fontfile-") {}
    void TearDown() override {
        TearDownDCs();
        for (const std::string &path : registered_) {
            RemoveFontResourceA(path.c_str());
        }
        for (HGDIOBJ object : objects_) {
            DeleteObject(object);
        }
        for (const std::string &path : files_) {
            unlink(path.c_str());
        }
        TemporaryFolderTest::TearDown();
    }

    std::string Save(const std::string &name, const std::vector<std::uint8_t> &bytes) {
        std::string path = folder_ + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        files_.push_back(path);
        return path;
    }

    int Register(const std::string &path) {
        int added = AddFontResourceA(path.c_str());
        if (added > 0) {
            registered_.push_back(path);
        }
        return added;
    }

    HFONT Font(const char *face) {
        LOGFONTA lf{};
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectA(&lf);
        objects_.push_back(font);
        return font;
    }

    // A white memory DC of w x h with the font selected and text black.
    HDC Canvas(int w, int h, HFONT font) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        SelectObject(dc, bitmap);
        RECT all = {0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SelectObject(dc, font);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        dcs_.push_back(dc);
        objects_.insert(objects_.begin(), bitmap);
        return dc;
    }

    void TearDownDCs() {
        for (HDC dc : dcs_) {
            DeleteDC(dc);
        }
        dcs_.clear();
    }

    ~FontFileTest() override {
        TearDownDCs();
    }

    std::vector<std::string> files_;
    std::vector<std::string> registered_;
    std::vector<HGDIOBJ> objects_;
    std::vector<HDC> dcs_;
};

// The ink the X rules give: a glyph's box at (pen + lb, baseline - ascent).
void ExpectInk(HDC dc, int w, int h, int baseline, const std::vector<const GlyphSpec *> &text,
               int startX) {
    std::vector<std::vector<bool>> ink(static_cast<std::size_t>(h),
                                       std::vector<bool>(static_cast<std::size_t>(w), false));
    int pen = startX;
    for (const GlyphSpec *g : text) {
        for (std::size_t y = 0; y < g->rows.size(); ++y) {
            for (std::size_t x = 0; x < g->rows[y].size(); ++x) {
                if (g->rows[y][x] == '#') {
                    ink[static_cast<std::size_t>(baseline - g->ascent + static_cast<int>(y))]
                       [static_cast<std::size_t>(pen + g->lb + static_cast<int>(x))] = true;
                }
            }
        }
        pen += g->width;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            COLORREF expected = ink[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]
                                    ? RGB(0, 0, 0)
                                    : RGB(255, 255, 255);
            ASSERT_EQ(GetPixel(dc, x, y), expected) << "at " << x << "," << y;
        }
    }
}

const GlyphSpec kA = {'A', 0, 5, 6, 5, 0, {".###.", "#...#", "#####", "#...#", "#...#"}};
const GlyphSpec kB = {'B', 1, 4, 5, 4, 1, {"##.", "#.#", "##.", "#.#", "##."}};
const GlyphSpec kC = {'C', 0, 4, 4, 3, 0, {".###", "#...", ".###"}};

TEST(TemporaryFontModuleName, TakesTheLastComponent) {
    struct Case {
        const char *source;
        const char *module;
    } cases[] = {
        {"x12", "x12"},
        {"x12.fon", "x12"},
        {"C:\\temp\\X7", "x7"},
        {"/tmp/abcdefghijklmnop", "abcdefgh"},
        {"dir/abcdefgh.fon", "abcdefgh"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TemporaryFontModuleName(c.source), c.module) << c.source;
    }
}

TEST_F(FontFileTest, OneByteFontDrawsItsGlyphsThroughGdi) {
    // No default glyph (0 is not in the font): the row is widened by a blank code 64.
    TestFont font(0, 0, 'A', 'C', 0, {kA, kB, kC});
    std::vector<std::uint8_t> file;
    ASSERT_EQ(WriteTemporaryFontFile("x3", font.source, file), Successful);
    EXPECT_TRUE(font.info.noOverlap);

    // The module: headers, one FONT resource named x3_0 in the 2.0 layout.
    ASSERT_GE(file.size(), 200u);
    EXPECT_EQ(Word(file, 0), 0x5A4Du);
    EXPECT_EQ(Word(file, 64), 0x454Eu);
    EXPECT_EQ(file.size() % (1u << Word(file, 128)), 0u);
    EXPECT_EQ(Word(file, 2) + 512 * Word(file, 4), file.size());
    EXPECT_EQ(Word(file, 128 + 22), 0x8008u);
    EXPECT_EQ(Word(file, 128 + 24), 1u);
    EXPECT_EQ(Word(file, 128 + 36), 0x8001u);
    std::size_t fnt = static_cast<std::size_t>(Word(file, 128 + 30)) << Word(file, 128);
    EXPECT_EQ(Word(file, fnt), 0x0200u);
    EXPECT_EQ(file[fnt + 95], 'A' - 1);
    EXPECT_EQ(file[fnt + 96], 'C');
    EXPECT_EQ(file[fnt + 97], 0); // the blank code is the default and break character
    EXPECT_EQ(file[fnt + 98], 0);
    EXPECT_EQ(Word(file, fnt + 88), 6u); // maximum ascent 5 + maximum descent 1

    std::string path = Save("x3.fon", file);
    ASSERT_EQ(Register(path), 1);
    HFONT hfont = Font("x3_0");
    HDC dc = Canvas(24, 8, hfont);
    char face[80] = {};
    EXPECT_EQ(GetTextFaceA(dc, sizeof face, face), 4);
    EXPECT_STREQ(face, "x3_0");
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 6);
    EXPECT_EQ(tm.tmAscent, 5);
    int widths[3] = {};
    ASSERT_TRUE(GetCharWidthA(dc, 'A', 'C', widths));
    EXPECT_EQ(widths[0], 6);
    EXPECT_EQ(widths[1], 5);
    EXPECT_EQ(widths[2], 4);
    // The cell top lies the maximum ascent above the X baseline (y = 6 here).
    ASSERT_TRUE(ExtTextOutA(dc, 2, 6 - 5, 0, nullptr, "ABC", 3, nullptr));
    ExpectInk(dc, 24, 8, 6, {&kA, &kB, &kC}, 2);
}

TEST_F(FontFileTest, OverlappingGlyphsAreCutToTheirInkAndDrawnAtTheirBearing) {
    // Ink left of the origin and past the advance: cells are the ink boxes.
    const GlyphSpec left = {'a', -2, 3, 3, 3, 0, {"#...#", ".#.#.", "..#.."}};
    const GlyphSpec right = {'b', 1, 6, 3, 2, 1, {"#####", "#...#", "#####"}};
    TestFont font(0, 0, 'a', 'b', 'a', {left, right});
    std::vector<std::uint8_t> file;
    ASSERT_EQ(WriteTemporaryFontFile("x4", font.source, file), Successful);
    EXPECT_FALSE(font.info.noOverlap);
    ASSERT_EQ(Register(Save("x4.fon", file)), 1);
    HDC dc = Canvas(16, 6, Font("x4_0"));
    int widths[2] = {};
    ASSERT_TRUE(GetCharWidthA(dc, 'a', 'b', widths));
    EXPECT_EQ(widths[0], 5);
    EXPECT_EQ(widths[1], 5);
    // Glyph by glyph at pen + left bearing, as the X rules place them.
    int pen = 4;
    int baseline = 4;
    ASSERT_TRUE(ExtTextOutA(dc, pen + left.lb, baseline - 3, 0, nullptr, "a", 1, nullptr));
    pen += left.width;
    ASSERT_TRUE(ExtTextOutA(dc, pen + right.lb, baseline - 3, 0, nullptr, "b", 1, nullptr));
    ExpectInk(dc, 16, 6, baseline, {&left, &right}, 4);
}

TEST_F(FontFileTest, TwoByteFontHasAResourceAndAFacePerRow) {
    const GlyphSpec g1 = {0x2141, 0, 4, 4, 4, 0, {"####", "#..#", "#..#", "####"}};
    const GlyphSpec g2 = {0x2242, 0, 4, 4, 4, 0, {"#...", ".#..", "..#.", "...#"}};
    TestFont font(0x21, 0x22, 0x41, 0x42, 0x2141, {g1, g2});
    std::vector<std::uint8_t> file;
    ASSERT_EQ(WriteTemporaryFontFile("/some/where/x7.fon", font.source, file), Successful);
    EXPECT_EQ(Word(file, 128 + 24), 2u);
    EXPECT_EQ(Word(file, 128 + 36), 0x8001u);
    EXPECT_EQ(Word(file, 128 + 48), 0x8002u);
    ASSERT_EQ(Register(Save("x7.fon", file)), 2);
    // Row 0x22 lacks the default glyph: its range is widened and the blank is its default.
    HDC dc = Canvas(12, 6, Font("x7_34"));
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmFirstChar, 0x40);
    EXPECT_EQ(tm.tmDefaultChar, 0x40);
    ASSERT_TRUE(ExtTextOutA(dc, 1, 1, 0, nullptr, "B", 1, nullptr));
    GlyphSpec drawn = g2;
    ExpectInk(dc, 12, 6, 5, {&drawn}, 1);
    SelectObject(dc, Font("x7_33"));
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmFirstChar, 0x41);
    EXPECT_EQ(tm.tmDefaultChar, 0x41);
}

TEST_F(FontFileTest, SmallCellsAndLargeRowsTakeTheirLayouts) {
    // A cell height of 2 is written 4 high, and the font no longer counts as non-overlapping.
    const GlyphSpec flat = {'-', 0, 3, 3, 1, 1, {"###", "###"}};
    TestFont small(0, 0, '-', '-', '-', {flat});
    std::vector<std::uint8_t> file;
    ASSERT_EQ(WriteTemporaryFontFile("x8", small.source, file), Successful);
    EXPECT_FALSE(small.info.noOverlap);
    std::size_t fnt = static_cast<std::size_t>(Word(file, 128 + 30)) << Word(file, 128);
    EXPECT_EQ(Word(file, fnt + 88), 4u);

    // 200 glyphs of 100 x 30 need more than 64 KiB: the 3.0 layout with 32-bit offsets.
    std::vector<GlyphSpec> wide;
    for (int code = 32; code < 232; ++code) {
        GlyphSpec g = {code, 0, 100, 100, 20, 10, std::vector<std::string>(30, std::string(100, '.'))};
        g.rows[static_cast<std::size_t>(code % 30)][static_cast<std::size_t>(code % 100)] = '#';
        wide.push_back(g);
    }
    TestFont large(0, 0, 32, 231, 32, wide);
    ASSERT_EQ(WriteTemporaryFontFile("x9", large.source, file), Successful);
    fnt = static_cast<std::size_t>(Word(file, 128 + 30)) << Word(file, 128);
    EXPECT_EQ(Word(file, fnt), 0x0300u);
    ASSERT_EQ(Register(Save("x9.fon", file)), 1);
    HDC dc = Canvas(110, 32, Font("x9_0"));
    ASSERT_TRUE(ExtTextOutA(dc, 3, 0, 0, nullptr, "\xC8", 1, nullptr)); // code 200
    ExpectInk(dc, 110, 32, 20, {&wide[200 - 32]}, 3);
}

TEST_F(FontFileTest, Snf2ResourceKeepsTheXFont) {
    TestFont font(0, 0, 'A', 'D', 'B', {kA, kB, kC});
    font.AddProperty("FONT", "-misc-test-medium-r-normal--6-60-75-75-p-50-iso8859-1", 0);
    font.AddProperty("POINT_SIZE", nullptr, 60);
    font.AddProperty("COPYRIGHT", "Public domain", 0);
    font.info.allExist = 0;
    std::vector<std::uint8_t> file;
    ASSERT_EQ(WriteTemporaryFontFile("x5", font.source, file), Successful);
    std::size_t fnt = static_cast<std::size_t>(Word(file, 128 + 30)) << Word(file, 128);
    EXPECT_EQ(Word(file, fnt + 68), 60u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[fnt + 6])), "Public domain");
    std::string path = Save("x5.fon", file);

    Snf2Font read;
    ASSERT_EQ(ReadSnf2Resource(path.c_str(), read), Successful);
    EXPECT_EQ(read.info.firstCol, 'A');
    EXPECT_EQ(read.info.lastCol, 'D');
    EXPECT_EQ(read.info.defaultCh, 'B');
    EXPECT_EQ(read.info.noOverlap, font.info.noOverlap);
    EXPECT_EQ(read.info.maxbounds.characterWidth, 6);
    EXPECT_EQ(read.info.minbounds.characterWidth, 4);
    EXPECT_EQ(read.info.fontDescent, 1);
    ASSERT_EQ(read.metrics.size(), 4u);
    EXPECT_EQ(read.metrics[1].leftSideBearing, 1);
    EXPECT_EQ(read.metrics[1].descent, 1);
    EXPECT_EQ(read.metrics[3].characterWidth, 0); // 'D' has no glyph
    ASSERT_EQ(read.properties.size(), 3u);
    EXPECT_EQ(read.properties[0].name, "FONT");
    EXPECT_TRUE(read.properties[0].isString);
    EXPECT_EQ(read.properties[0].text, "-misc-test-medium-r-normal--6-60-75-75-p-50-iso8859-1");
    EXPECT_EQ(read.properties[1].name, "POINT_SIZE");
    EXPECT_FALSE(read.properties[1].isString);
    EXPECT_EQ(read.properties[1].value, 60);

    EXPECT_EQ(ReadSnf2Resource((folder_ + "/missing.fon").c_str(), read), BadFontName);
    // Damaged files: every size and reference is checked.
    constexpr std::size_t kNone = ~std::size_t{0};
    struct Damage {
        const char *what;
        std::size_t keep; // bytes kept (0: all)
        std::size_t at;   // byte changed (kNone: none)
        std::uint8_t value;
    } damages[] = {
        {"truncated", file.size() - 8, kNone, 0},
        {"not a module", 0, 0, 'Z'},
        {"bad shift", 0, 128, 40},
        {"property count", 0, 0, 0},
        {"pool reference", 0, 0, 0},
    };
    std::size_t snf2 = static_cast<std::size_t>(Word(file, 128 + 30 + 12 + 8)) << Word(file, 128);
    damages[3].at = snf2 + 75;
    damages[3].value = 0x7F;
    damages[4].at = snf2 + 84 + 12 * 4 + 1; // first property's name offset
    damages[4].value = 0x70;
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<std::uint8_t> bad = file;
        if (d.keep != 0) {
            bad.resize(d.keep);
        }
        if (d.at != kNone) {
            bad[d.at] = d.value;
        }
        EXPECT_EQ(ParseSnf2Resource(bad, read), BadFontFormat);
    }
}

} // namespace
