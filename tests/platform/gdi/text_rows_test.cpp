// ExtTextOutA draws a line on a 32-bit surface a scan row at a time, the ink of all its glyphs
// merged: its pixels against those of the same line drawn glyph by glyph, on lines where the
// two could part: overlapping glyphs, glyphs wider than a row word, clip edges through glyphs,
// clips of many rectangles, opaque boxes and modes, lines partly off the bitmap.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include "platform/testing/text.h"
#include "tests/platform/gdi/font_module.h"
#include "tests/platform/gdi/gdi_fixture.h"

namespace {

using font_module::Module;
using font_module::Put16;
using font_module::Put32;

// A 2.0 raster font "Rows" of characters '0' to '7', of widths 1 to 70 with ink from a fixed
// seed; '7' is blank. The default character is '2'. Fonts up to 16 rows high draw their lines
// through the banded route, taller ones a glyph row at a time: the tests run both heights.
constexpr int kWidths[] = {1, 6, 9, 17, 33, 40, 70, 8};

std::vector<std::uint8_t> RowsFnt(int height) {
    constexpr int count = sizeof kWidths / sizeof kWidths[0];
    std::vector<std::uint8_t> fnt(118 + 4 * (count + 1), 0);
    Put16(fnt, 0, 0x0200);
    Put16(fnt, 66, 0);                                // raster
    Put16(fnt, 74, static_cast<unsigned>(height - 5)); // ascent
    Put16(fnt, 83, 400);                              // weight
    Put16(fnt, 88, static_cast<unsigned>(height));
    fnt[90] = 0x31; // variable pitch, modern
    Put16(fnt, 91, 12);
    Put16(fnt, 93, 70);
    fnt[95] = '0';
    fnt[96] = static_cast<std::uint8_t>('0' + count - 1);
    fnt[97] = 2;
    const std::size_t face = fnt.size();
    for (char c : std::string("Rows")) {
        fnt.push_back(static_cast<std::uint8_t>(c));
    }
    fnt.push_back(0);
    Put32(fnt, 105, static_cast<unsigned>(face));
    Put32(fnt, 113, static_cast<unsigned>(fnt.size()));
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        Put16(fnt, 118 + 4 * i, static_cast<unsigned>(kWidths[i]));
        Put16(fnt, 118 + 4 * i + 2, static_cast<unsigned>(fnt.size()));
        const int bytes = (kWidths[i] + 7) / 8 * height;
        for (int b = 0; b < bytes; ++b) {
            fnt.push_back(i == count - 1 ? 0 : static_cast<std::uint8_t>(random() & random()));
        }
    }
    Put32(fnt, 2, static_cast<unsigned>(fnt.size()));
    return fnt;
}

constexpr int kW = 301;
constexpr int kH = 61;

struct Line {
    const char *what;
    std::string text;
    int x;
    int y;
    std::vector<INT> spacing; // empty: the font's advances
    std::vector<RECT> clip;   // the union is the clip region; empty: none
    UINT options = 0;
    RECT box = {0, 0, 0, 0};
    bool opaqueMode = false;
};

class TextRowsTest : public tx_test::GdiTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        platform::testing::SetDisplayMode({640, 480, 32});
        char path[] = "/tmp/tx-rows-font-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        std::vector<std::uint8_t> bytes = Module(RowsFnt(GetParam()));
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        path_ = path;
        ASSERT_EQ(AddFontResourceA(path_.c_str()), 1);
        LOGFONTA lf{};
        std::strcpy(lf.lfFaceName, "Rows");
        font_ = static_cast<HFONT>(Keep(CreateFontIndirectA(&lf)));
    }
    void TearDown() override {
        platform::testing::SetTextLinesByRows(true);
        platform::testing::SetTextRuns(true);
        tx_test::GdiTest::TearDown();
        RemoveFontResourceA(path_.c_str());
        unlink(path_.c_str());
    }

    // The routes a line can take: the default (by rows, glyphs inside a clip rectangle by the
    // line loop, banded for a short font), glyph by glyph with or without that loop, the loop's
    // plain stores, and the loop a glyph row at a time whatever the font's height.
    enum Route { kDefault, kGlyphByGlyph, kGlyphsThenLoop, kPlainLoop, kUnbanded };

    // The bitmap's pixels after the line is drawn over a pattern by the route.
    std::vector<std::uint32_t> Drawn(const Line &line, Route route) {
        HDC dc = MemoryDC(kW, kH);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kW) * kH);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0x00F0F0F0;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kW;
        info.bmiHeader.biHeight = -kH;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
        EXPECT_EQ(SetDIBits(dc, bitmap, 0, kH, pixels.data(), &info, DIB_RGB_COLORS), kH);
        SelectObject(dc, font_);
        SetTextColor(dc, RGB(0x12, 0x34, 0x56));
        SetBkColor(dc, RGB(0xAB, 0xCD, 0xEF));
        SetBkMode(dc, line.opaqueMode ? OPAQUE : TRANSPARENT);
        if (!line.clip.empty()) {
            HRGN region = CreateRectRgn(0, 0, 0, 0);
            for (const RECT &r : line.clip) {
                HRGN part = CreateRectRgnIndirect(&r);
                CombineRgn(region, region, part, RGN_OR);
                DeleteObject(part);
            }
            SelectClipRgn(dc, region);
            DeleteObject(region);
        }
        platform::testing::SetTextLinesByRows(route == kDefault || route == kPlainLoop);
        platform::testing::SetTextRuns(route != kGlyphByGlyph, route != kPlainLoop,
                                       route != kUnbanded);
        EXPECT_TRUE(ExtTextOutA(dc, line.x, line.y, line.options,
                                line.options != 0 ? &line.box : nullptr, line.text.data(),
                                static_cast<UINT>(line.text.size()),
                                line.spacing.empty() ? nullptr : line.spacing.data()));
        platform::testing::SetTextLinesByRows(true);
        platform::testing::SetTextRuns(true);
        EXPECT_EQ(GetDIBits(dc, bitmap, 0, kH, pixels.data(), &info, DIB_RGB_COLORS), kH);
        return pixels;
    }

    void ExpectSame(const Line &line) {
        const std::vector<std::uint32_t> glyphs = Drawn(line, kGlyphByGlyph);
        const std::pair<Route, const char *> routes[] = {
            {kDefault, "by rows"},
            {kGlyphsThenLoop, "by the line loop"},
            {kPlainLoop, "by plain stores"},
            {kUnbanded, "a glyph row at a time"}};
        for (const auto &[route, name] : routes) {
            std::vector<std::uint32_t> rows = Drawn(line, route);
            int misses = 0;
            for (std::size_t i = 0; i < rows.size() && misses < 5; ++i) {
                if (rows[i] != glyphs[i]) {
                    ADD_FAILURE() << line.what << ": pixel (" << i % kW << "," << i / kW
                                  << ") is 0x" << std::hex << rows[i] << " " << name << ", 0x"
                                  << glyphs[i] << " glyph by glyph";
                    ++misses;
                }
            }
        }
    }

    std::string path_;
    HFONT font_ = nullptr;
};

TEST_P(TextRowsTest, LinesDrawTheSameAsGlyphByGlyph) {
    const std::vector<RECT> holes = {{0, 0, 301, 10},  {0, 10, 37, 30},  {41, 10, 100, 30},
                                     {103, 10, 301, 30}, {0, 30, 150, 45}, {151, 30, 301, 61}};
    const std::vector<RECT> stripes = {{5, 3, 9, 58},    {20, 3, 83, 58},  {84, 3, 85, 58},
                                       {130, 0, 131, 61}, {140, 0, 260, 7}, {140, 40, 260, 61}};
    std::vector<RECT> many; // more rectangles than a line's glyphs are looked up in
    for (int x = 0; x < kW; x += 12) {
        many.push_back({x, x % 5, x + 7, kH - x % 7});
    }
    const Line lines[] = {
        {"every width side by side", "01234567", 3, 2, {}, {}},
        {"a line of narrow glyphs", "0011222111002211001122", 1, 30, {}, {}},
        {"glyphs wider than a row word among narrow ones", "16263616", 2, 5, {}, {}},
        {"overlapping and backward spacing", "543216", 60, 4, {-5, 2, 0, 3, -20, 10, 1}, {}},
        {"every glyph on the same spot", "0123456", 100, 10, {0, 0, 0, 0, 0, 0, 0}, {}},
        {"characters the font lacks take the default", "0a9\x01" "5", 4, 4, {}, {}},
        {"off the left and top", "65432", -60, -9, {}, {}},
        {"off the right and bottom", "5432106", 250, 50, {}, {}},
        {"entirely off the bitmap", "0123", 400, 100, {}, {}},
        {"far off through the spacing", "0123", 10, 10, {1 << 30, -(1 << 30), 5, 5}, {}},
        {"clip edges through glyphs", "456456", 0, 8, {}, {{13, 11, 171, 29}}},
        {"a clip with holes", "5463216543", 2, 6, {}, holes},
        {"a clip of stripes", "6543210654", 0, 20, {}, stripes},
        {"a clip of many stripes", "65432106543210", 0, 10, {}, many},
        {"the clip rectangle option", "654321", 10, 10, {}, holes, ETO_CLIPPED, {30, 12, 120, 50}},
        {"an opaque box first", "6543", 20, 20, {}, {}, ETO_OPAQUE, {10, 15, 200, 40}},
        {"opaque mode", "0615243", 5, 12, {}, stripes, 0, {}, true},
        {"opaque mode with spacing", "0615243", 5, 12, {3, 50, 1, 9, 40, 2, 8}, {}, 0, {}, true},
        {"no characters", "", 5, 5, {}, {}, ETO_OPAQUE, {0, 0, 20, 20}},
    };
    for (const Line &line : lines) {
        ExpectSame(line);
    }
}

TEST_P(TextRowsTest, RandomLinesDrawTheSameAsGlyphByGlyph) {
    std::mt19937 random(11);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution(from, to)(random); };
    for (int round = 0; round < 60; ++round) {
        Line line{"random line", "", pick(-80, 300), pick(-30, 60), {}, {}};
        const int length = pick(1, 40);
        for (int i = 0; i < length; ++i) {
            line.text.push_back(static_cast<char>('0' + pick(0, 8)));
        }
        if (pick(0, 1) != 0) {
            for (int i = 0; i < length; ++i) {
                line.spacing.push_back(pick(-30, 40));
            }
        }
        for (int n = pick(0, 5); n > 0; --n) {
            const int left = pick(-10, 300);
            const int top = pick(-10, 60);
            line.clip.push_back({left, top, left + pick(1, 120), top + pick(1, 40)});
        }
        SCOPED_TRACE(round);
        ExpectSame(line);
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, TextRowsTest, ::testing::Values(24, 13),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "Height" + std::to_string(info.param);
                         });

} // namespace
