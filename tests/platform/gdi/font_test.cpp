// Fonts in our GDI: .fon modules registered with AddFontResourceA, the TrueType system faces,
// font selection and metrics, and ExtTextOutA's colours, modes and clipping.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include "tests/platform/gdi/font_module.h"
#include "tests/platform/gdi/gdi_fixture.h"

namespace {

using font_module::Append;
using font_module::Module;
using font_module::Put16;
using font_module::Put32;


// A 2.0 raster font "Tiny": characters '0' and '1', 3 wide and 4 high, ascent 3.
//   '0': ###  #.#  ###  ...     '1': .#.  ##.  .#.  .#.
// The default character is '1'.
std::vector<std::uint8_t> TinyFnt() {
    std::vector<std::uint8_t> fnt(118 + 3 * 4, 0);
    Put16(fnt, 0, 0x0200);
    Put16(fnt, 66, 0);   // raster
    Put16(fnt, 74, 3);   // ascent
    Put16(fnt, 83, 400); // weight
    Put16(fnt, 88, 4);   // pixel height
    fnt[90] = 0x31;      // variable pitch, modern
    Put16(fnt, 91, 3);
    Put16(fnt, 93, 3);
    fnt[95] = '0';
    fnt[96] = '1';
    fnt[97] = 1; // '1', counted from the first character
    fnt[98] = 0;
    std::size_t face = fnt.size();
    const char name[] = "Tiny";
    Append(fnt, name, sizeof name);
    std::size_t bits = fnt.size();
    const std::uint8_t glyphs[8] = {0xE0, 0xA0, 0xE0, 0x00, 0x40, 0xC0, 0x40, 0x40};
    Append(fnt, glyphs, sizeof glyphs);
    Put32(fnt, 105, static_cast<unsigned>(face));
    Put32(fnt, 113, static_cast<unsigned>(bits));
    for (unsigned i = 0; i < 3; ++i) {
        Put16(fnt, 118 + 4 * i, 3);
        Put16(fnt, 118 + 4 * i + 2, static_cast<unsigned>(bits + 4 * std::min(i, 1u)));
    }
    Put32(fnt, 2, static_cast<unsigned>(fnt.size()));
    return fnt;
}

class FontTest : public tx_test::GdiTest {
  protected:
    void TearDown() override {
        for (const std::string &path : registered_) {
            RemoveFontResourceA(path.c_str());
        }
        tx_test::GdiTest::TearDown();
        for (const std::string &path : files_) {
            unlink(path.c_str());
        }
    }

    std::string Save(const std::vector<std::uint8_t> &bytes) {
        char path[] = "/tmp/tx-font-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        files_.push_back(path);
        return path;
    }

    HFONT Font(const char *face, LONG height = 0, BYTE pitchAndFamily = 0) {
        LOGFONTA lf{};
        lf.lfHeight = height;
        lf.lfPitchAndFamily = pitchAndFamily;
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        return static_cast<HFONT>(Keep(CreateFontIndirectA(&lf)));
    }

    HDC TinyCanvas(int w, int h) {
        std::string path = Save(Module(TinyFnt()));
        EXPECT_EQ(AddFontResourceA(path.c_str()), 1);
        registered_.push_back(path);
        HDC dc = MemoryDC(w, h);
        RECT all = {0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SelectObject(dc, Font("tiny"));
        return dc;
    }

    // The canvas as rows of '.' (white), '#' (text colour) and 'o' (anything else).
    static std::vector<std::string> Picture(HDC dc, int w, int h, COLORREF text) {
        std::vector<std::string> rows;
        for (int y = 0; y < h; ++y) {
            std::string row;
            for (int x = 0; x < w; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                row += c == RGB(255, 255, 255) ? '.' : c == text ? '#' : 'o';
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<std::string> files_;
    std::vector<std::string> registered_;
};

TEST_F(FontTest, RasterFontMetricsAndEnumeration) {
    HDC dc = TinyCanvas(4, 4);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 4);
    EXPECT_EQ(tm.tmAscent, 3);
    EXPECT_EQ(tm.tmDescent, 1);
    EXPECT_EQ(tm.tmFirstChar, '0');
    EXPECT_EQ(tm.tmLastChar, '1');
    EXPECT_EQ(tm.tmDefaultChar, '1');
    EXPECT_EQ(tm.tmPitchAndFamily, 0x31);
    char face[3];
    EXPECT_EQ(GetTextFaceA(dc, sizeof face, face), 2);
    EXPECT_STREQ(face, "Ti");
    int widths[3] = {-1, -1, -1};
    ASSERT_TRUE(GetCharWidthA(dc, '/', '1', widths));
    EXPECT_EQ(widths[0], 3); // outside the range: the default character's
    EXPECT_EQ(widths[2], 3);
    EXPECT_FALSE(GetCharWidthA(dc, 2, 1, widths));

    struct Seen {
        std::vector<std::string> faces;
        std::vector<DWORD> types;
    } seen;
    auto collect = [](const LOGFONTA *lf, const TEXTMETRICA *, DWORD type, LPARAM data) -> int {
        auto *s = reinterpret_cast<Seen *>(data);
        s->faces.push_back(lf->lfFaceName);
        s->types.push_back(type);
        return 1;
    };
    EXPECT_EQ(EnumFontsA(dc, "TINY", collect, reinterpret_cast<LPARAM>(&seen)), 1);
    ASSERT_EQ(seen.faces.size(), 1u);
    EXPECT_EQ(seen.faces[0], "Tiny");
    EXPECT_EQ(seen.types[0], static_cast<DWORD>(RASTER_FONTTYPE));
    seen = {};
    EnumFontsA(dc, nullptr, collect, reinterpret_cast<LPARAM>(&seen));
    EXPECT_NE(std::find(seen.faces.begin(), seen.faces.end(), "Tiny"), seen.faces.end());
    EXPECT_NE(std::find(seen.faces.begin(), seen.faces.end(), "DejaVu Sans Mono"),
              seen.faces.end());
    // A zero answer stops the enumeration.
    auto stop = [](const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM data) -> int {
        ++*reinterpret_cast<int *>(data);
        return 0;
    };
    int calls = 0;
    EXPECT_EQ(EnumFontsA(dc, nullptr, stop, reinterpret_cast<LPARAM>(&calls)), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(FontTest, TextColoursModesSpacingAndClip) {
    struct Case {
        const char *what;
        int mode;
        bool clip;
        const INT *dx;
        const char *text;
        std::vector<std::string> picture;
    };
    static const INT spaced[2] = {4, 3};
    Case cases[] = {
        {"transparent",
         TRANSPARENT, false,
         nullptr, "01x",
         {".###.#..#.", ".#.###.##.", ".###.#..#.", ".....#..#.", ".........."}},
        {"opaque cells",
         OPAQUE,      false,
         nullptr, "01",
         {".###o#o...", ".#o###o...", ".###o#o...", ".oooo#o...", ".........."}},
        {"spacing array",
         TRANSPARENT, false,
         spaced,  "01",
         {".###..#...", ".#.#.##...", ".###..#...", "......#...", ".........."}},
        {"clipped",
         OPAQUE,      true,
         nullptr, "01",
         {"..........", "..........", "...#o#....", "...oo#....", ".........."}},
        {"clipped transparent",
         TRANSPARENT, true,
         nullptr, "01",
         {"..........", "..........", "...#.#....", ".....#....", ".........."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HDC dc = TinyCanvas(10, 5);
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkColor(dc, RGB(0, 128, 0));
        SetBkMode(dc, c.mode);
        if (c.clip) {
            HRGN region = CreateRectRgn(3, 2, 6, 5);
            SelectClipRgn(dc, region);
            DeleteObject(region);
        }
        ASSERT_TRUE(ExtTextOutA(dc, 1, 0, 0, nullptr, c.text,
                                static_cast<UINT>(std::strlen(c.text)), c.dx));
        SelectClipRgn(dc, nullptr); // GetPixel answers nothing outside the clip
        EXPECT_EQ(Picture(dc, 10, 5, RGB(0, 0, 255)), c.picture);
    }
}

TEST_F(FontTest, ClipChangedBetweenCallsIsFollowed) {
    // The DC keeps its combined clip between calls: a new clip of the same shape elsewhere,
    // and then no clip, must each be the one the next call draws through.
    HDC dc = TinyCanvas(10, 5);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, TRANSPARENT);
    const RECT clips[] = {
        {0, 0, 4, 5},
        {4, 0, 8, 5}
    };
    const std::vector<std::string> pictures[] = {
        {".###......", ".#.#......", ".###......", "..........", ".........."},
        {".....#....", "....##.#..", ".....#....", ".....#....", ".........."},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        RECT all = {0, 0, 10, 5};
        SelectClipRgn(dc, nullptr);
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        HRGN region = CreateRectRgnIndirect(&clips[i]);
        SelectClipRgn(dc, region);
        DeleteObject(region);
        ASSERT_TRUE(ExtTextOutA(dc, 1, 0, 0, nullptr, "011", 3, nullptr));
        SelectClipRgn(dc, nullptr);
        EXPECT_EQ(Picture(dc, 10, 5, RGB(0, 0, 255)), pictures[i]);
    }
    ASSERT_TRUE(ExtTextOutA(dc, 1, 0, 0, nullptr, "011", 3, nullptr));
    EXPECT_EQ(Picture(dc, 10, 5, RGB(0, 0, 255)),
              (std::vector<std::string>{".###.#..#.", ".#.###.##.", ".###.#..#.", ".....#..#.",
                                        ".........."}));
}

TEST_F(FontTest, OpaqueRectangleComesFirst) {
    HDC dc = TinyCanvas(8, 5);
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, RGB(0, 128, 0));
    RECT box = {7, 5, 0, 1}; // corners in any order
    ASSERT_TRUE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &box, "0", 1, nullptr));
    EXPECT_EQ(
        Picture(dc, 8, 5, RGB(0, 0, 0)),
        (std::vector<std::string>{"###.....", "#o#oooo.", "###oooo.", "ooooooo.", "ooooooo."}));
}

TEST_F(FontTest, MalformedModulesAddNothing) {
    std::vector<std::uint8_t> good = Module(TinyFnt());
    struct Damage {
        const char *what;
        std::size_t at;
        std::uint8_t value;
        std::size_t keep;
    } damages[] = {
        {"not MZ",                         0,             'X',  0                 },
        {"NE header past the end",         61,            0x40, 0                 },
        {"resource past the end",          138,           0xF0, 0                 },
        {"glyph offset past the resource", 256 + 118 + 7, 0x7F, 0                 },
        {"character range inverted",       256 + 95,      '2',  0                 },
        {"ascent above the cell",          256 + 74,      9,    0                 },
        {"face not terminated",            0,             0,    256 + 118 + 12 + 3},
        {"vector font",                    256 + 66,      1,    0                 },
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<std::uint8_t> bad = good;
        if (d.keep != 0) {
            bad.resize(d.keep);
        } else {
            bad[d.at] = d.value;
        }
        std::string path = Save(bad);
        if (AddFontResourceA(path.c_str()) != 0) {
            registered_.push_back(path);
            ADD_FAILURE() << "registered";
        }
    }
    EXPECT_EQ(AddFontResourceA("/nonexistent/file.fon"), 0);
    EXPECT_FALSE(RemoveFontResourceA("/nonexistent/file.fon"));
}

TEST_F(FontTest, RegistrationsAreCountedAndFontsOutliveThem) {
    HDC dc = TinyCanvas(4, 4);
    std::string path = registered_.back();
    EXPECT_EQ(AddFontResourceA(path.c_str()), 1);
    EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
    EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
    registered_.clear();
    EXPECT_FALSE(RemoveFontResourceA(path.c_str()));
    // The selected font still draws; a new request for the face gets another font.
    ASSERT_TRUE(ExtTextOutA(dc, 0, 0, 0, nullptr, "1", 1, nullptr));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
    SelectObject(dc, Font("tiny"));
    char face[32];
    GetTextFaceA(dc, sizeof face, face);
    EXPECT_STRNE(face, "Tiny");
}

TEST_F(FontTest, GlyphImagesAreReadFromTheFileWhenTheFontFirstDraws) {
    // A registered font keeps its metrics; its images stay in the file until it draws. A file
    // that no longer holds the same font by then draws nothing, never another font's images;
    // images once read stay with the font.
    std::vector<std::uint8_t> renamed = TinyFnt();
    renamed[118 + 3 * 4 + 3] = 'z'; // "Tinz"
    struct Case {
        const char *what;
        std::vector<std::uint8_t> replacement; // the file's new bytes; empty: removed
        bool keep;                             // the file is left as it was
        bool draws;
    } cases[] = {
        {"unchanged",             {},                 true,  true },
        {"removed",               {},                 false, false},
        {"another face in place", Module(renamed),    false, false},
        {"cut short",             {0x4D, 0x5A, 0, 0}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HDC dc = TinyCanvas(8, 4);
        const std::string path = registered_.back();
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
        EXPECT_EQ(tm.tmHeight, 4);
        if (!c.keep) {
            unlink(path.c_str());
            if (!c.replacement.empty()) {
                FILE *file = std::fopen(path.c_str(), "wb");
                ASSERT_NE(file, nullptr);
                std::fwrite(c.replacement.data(), 1, c.replacement.size(), file);
                std::fclose(file);
            }
        }
        ASSERT_TRUE(ExtTextOutA(dc, 0, 0, 0, nullptr, "1", 1, nullptr));
        EXPECT_EQ(GetPixel(dc, 1, 0) == RGB(0, 0, 0), c.draws);
        if (c.draws) {
            unlink(path.c_str());
            ASSERT_TRUE(ExtTextOutA(dc, 4, 0, 0, nullptr, "0", 1, nullptr));
            EXPECT_EQ(Picture(dc, 8, 4, RGB(0, 0, 0)),
                      (std::vector<std::string>{".#..###.", "##..#.#.", ".#..###.", ".#......"}));
        }
        // The next case's face is the one it registers.
        EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
        registered_.pop_back();
    }
}

TEST_F(FontTest, TrueTypeFacesAreSizedAndSubstituted) {
    HDC dc = MemoryDC(64, 40);
    struct Case {
        const char *face;
        LONG height;
        BYTE pitchAndFamily;
        const char *expectedFace;
        LONG cellHeight; // 0: not checked
        bool fixed;
    } cases[] = {
        {"DejaVu Sans Mono", 20,  0,                         "DejaVu Sans Mono", 20, true },
        {"dejavu serif",     31,  0,                         "DejaVu Serif",     31, false},
        {"No Such Face",     16,  FIXED_PITCH,               "DejaVu Sans Mono", 16, true },
        {"No Such Face",     16,  VARIABLE_PITCH | FF_ROMAN, "DejaVu Serif",     16, false},
        {"",                 -12, 0,                         "DejaVu Sans",      0,  false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
        SelectObject(dc, Font(c.face, c.height, c.pitchAndFamily));
        char face[32];
        GetTextFaceA(dc, sizeof face, face);
        EXPECT_STREQ(face, c.expectedFace);
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
        if (c.cellHeight != 0) {
            EXPECT_EQ(tm.tmHeight, c.cellHeight);
        } else {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 12);
        }
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
        EXPECT_NE(tm.tmPitchAndFamily & TMPF_TRUETYPE, 0);
        int widths[95];
        ASSERT_TRUE(GetCharWidthA(dc, 32, 126, widths));
        bool allEqual = std::all_of(widths, widths + 95, [&](int w) { return w == widths[0]; });
        EXPECT_EQ(allEqual, c.fixed);
    }
    // Monochrome ink inside the cell; a space draws nothing.
    SelectObject(dc, Font("DejaVu Sans", 30));
    RECT all = {0, 0, 64, 40};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    ASSERT_TRUE(ExtTextOutA(dc, 5, 5, 0, nullptr, " H", 2, nullptr));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    int space = 0;
    GetCharWidthA(dc, ' ', ' ', &space);
    int ink = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            ASSERT_TRUE(c == RGB(0, 0, 0) || c == RGB(255, 255, 255));
            if (c == RGB(0, 0, 0)) {
                ++ink;
                EXPECT_GE(x, 5 + space);
                EXPECT_GE(y, 5);
                EXPECT_LT(y, 5 + tm.tmAscent); // "H" sits on the baseline
            }
        }
    }
    EXPECT_GT(ink, 40);
}

} // namespace
