// Raster operations: every ternary and binary code against its truth table, blits within one
// surface with overlap, conversions between monochrome and colour, brushes and their origins.
#include <cstdint>
#include <vector>

#include "tests/platform/gdi/gdi_fixture.h"

namespace tx_test {
namespace {

using RasterTest = GdiTest;

// With pattern bits 11110000, source 11001100 and destination 10101010 in every byte, bit i of
// each result byte is the code's bit at index (P << 2 | S << 1 | D) = i: the result is the code.
constexpr COLORREF kPattern = 0xF0F0F0;
constexpr COLORREF kSource = 0xCCCCCC;
constexpr COLORREF kDest = 0xAAAAAA;

TEST_F(RasterTest, EveryTernaryCodeFollowsItsTruthTable) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC dst = MemoryDC(1, 1);
    HDC src = MemoryDC(1, 1);
    HBRUSH brush = static_cast<HBRUSH>(Keep(CreateSolidBrush(kPattern)));
    SelectObject(dst, brush);
    SetPixel(src, 0, 0, kSource);
    for (unsigned code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        SetPixel(dst, 0, 0, kDest);
        ASSERT_TRUE(BitBlt(dst, 0, 0, 1, 1, src, 0, 0, code << 16));
        EXPECT_EQ(GetPixel(dst, 0, 0), code * 0x010101u);
    }
}

TEST_F(RasterTest, EveryTernaryCodeOnMonochromeAndPaletteSurfaces) {
    platform::testing::SetDisplayMode({640, 480, 8});
    // Monochrome: eight pixels carry the eight (P, S, D) combinations.
    HDC dst = MemoryDC(8, 1, true);
    HDC src = MemoryDC(8, 1, true);
    HDC pattern = MemoryDC(8, 1, true);
    for (int x = 0; x < 8; ++x) {
        SetPixel(src, x, 0, (x & 2) != 0 ? RGB(255, 255, 255) : 0);
        SetPixel(pattern, x, 0, (x & 4) != 0 ? RGB(255, 255, 255) : 0);
    }
    HBITMAP patternBitmap = static_cast<HBITMAP>(GetCurrentObject(pattern, OBJ_BITMAP));
    SelectObject(dst, Keep(CreatePatternBrush(patternBitmap)));
    for (unsigned code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        for (int x = 0; x < 8; ++x) {
            SetPixel(dst, x, 0, (x & 1) != 0 ? RGB(255, 255, 255) : 0);
        }
        ASSERT_TRUE(BitBlt(dst, 0, 0, 8, 1, src, 0, 0, code << 16));
        for (int x = 0; x < 8; ++x) {
            COLORREF expected = ((code >> x) & 1) != 0 ? RGB(255, 255, 255) : 0;
            EXPECT_EQ(GetPixel(dst, x, 0), expected) << "x " << x;
        }
    }
    // Palette display: a pixel is an 8-bit index; indexes given as PALETTEINDEX.
    HDC cdst = MemoryDC(1, 1);
    HDC csrc = MemoryDC(1, 1);
    HBITMAP target = static_cast<HBITMAP>(GetCurrentObject(cdst, OBJ_BITMAP));
    SelectObject(cdst, Keep(CreateSolidBrush(PALETTEINDEX(0xF0))));
    SetPixel(csrc, 0, 0, PALETTEINDEX(0xCC));
    struct {
        BITMAPINFOHEADER header;
        WORD colours[256];
    } info{};
    for (unsigned code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        SetPixel(cdst, 0, 0, PALETTEINDEX(0xAA));
        ASSERT_TRUE(BitBlt(cdst, 0, 0, 1, 1, csrc, 0, 0, code << 16));
        info.header = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
        std::uint8_t index[4] = {};
        ASSERT_EQ(GetDIBits(cdst, target, 0, 1, index, reinterpret_cast<BITMAPINFO *>(&info),
                            DIB_PAL_COLORS),
                  1);
        EXPECT_EQ(index[0], code);
    }
}

TEST_F(RasterTest, EveryBinaryCodeFollowsItsTruthTable) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC dc = MemoryDC(2, 1);
    // Pen 11001100 and destination 10101010: each nibble of the result is the code minus one.
    HPEN pen = static_cast<HPEN>(Keep(CreatePen(PS_SOLID, 1, kSource)));
    SelectObject(dc, pen);
    for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
        SCOPED_TRACE(rop2);
        SetPixel(dc, 0, 0, kDest);
        SetPixel(dc, 1, 0, kDest);
        SetROP2(dc, rop2);
        MoveToEx(dc, 0, 0, nullptr);
        ASSERT_TRUE(LineTo(dc, 1, 0));
        unsigned nibble = static_cast<unsigned>(rop2 - 1);
        EXPECT_EQ(GetPixel(dc, 0, 0), (nibble << 4 | nibble) * 0x010101u);
        EXPECT_EQ(GetPixel(dc, 1, 0), kDest) << "the end point is not drawn";
    }
}

// Fills a w x h surface with distinct pixels: (x, y) gets colour x + 256 y + 1.
void Number(HDC dc, int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            SetPixel(dc, x, y, static_cast<COLORREF>(x + 256 * y + 1));
        }
    }
}

TEST_F(RasterTest, BlitsWithinOneSurfaceAreOverlapSafe) {
    platform::testing::SetDisplayMode({640, 480, 24});
    constexpr int kSide = 24;
    struct Case {
        int dx, dy;
        DWORD rop;
        bool clipped; // through a clip region of two boxes
    };
    const Case cases[] = {
        {3,  2,  SRCCOPY,    false},
        {-3, -2, SRCCOPY,    false},
        {5,  0,  SRCCOPY,    false},
        {-5, 0,  SRCCOPY,    false},
        {0,  4,  SRCCOPY,    false},
        {0,  -4, SRCCOPY,    false},
        {3,  -2, SRCCOPY,    true },
        {-4, 3,  SRCCOPY,    true },
        {2,  2,  SRCINVERT,  false},
        {-2, -1, NOTSRCCOPY, true },
    };
    HDC dc = MemoryDC(kSide, kSide);
    HRGN clip = static_cast<HRGN>(Keep(CreateRectRgn(0, 0, kSide, 8)));
    HRGN lower = static_cast<HRGN>(Keep(CreateRectRgn(4, 12, 20, kSide)));
    CombineRgn(clip, clip, lower, RGN_OR);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " rop " << std::hex << c.rop);
        SelectClipRgn(dc, nullptr);
        Number(dc, kSide, kSide);
        if (c.clipped) {
            SelectClipRgn(dc, clip);
        }
        // Copy the 16 x 16 block at (4, 4) by (dx, dy).
        ASSERT_TRUE(BitBlt(dc, 4 + c.dx, 4 + c.dy, 16, 16, dc, 4, 4, c.rop));
        SelectClipRgn(dc, nullptr);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                COLORREF before = static_cast<COLORREF>(x + 256 * y + 1);
                COLORREF expected = before;
                int sx = x - c.dx;
                int sy = y - c.dy;
                bool inside = x >= 4 + c.dx && x < 20 + c.dx && y >= 4 + c.dy && y < 20 + c.dy;
                bool visible = !c.clipped || y < 8 || (x >= 4 && x < 20 && y >= 12);
                if (inside && visible) {
                    COLORREF s = static_cast<COLORREF>(sx + 256 * sy + 1);
                    expected = c.rop == SRCCOPY     ? s
                               : c.rop == SRCINVERT ? (s ^ before)
                                                    : (~s & 0xFFFFFF);
                }
                ASSERT_EQ(GetPixel(dc, x, y), expected) << "at " << x << "," << y;
            }
        }
    }
}

// Row copies and fills store in wide steps aligned to the destination: every width around the
// step sizes, at every alignment of the first pixel, must touch exactly its rectangle, between
// surfaces and within one (rows up or down, overlapping in the row).
TEST_F(RasterTest, CopiesAndFillsKeepToTheirRectangleAtEveryAlignment) {
    platform::testing::SetDisplayMode({640, 480, 24});
    constexpr int kWide = 80;
    constexpr int kHigh = 6;
    HDC src = MemoryDC(kWide, kHigh);
    HDC dst = MemoryDC(kWide, kHigh);
    Number(src, kWide, kHigh);
    SelectObject(dst, Keep(CreateSolidBrush(RGB(1, 2, 3))));
    struct Case {
        int width;
        int x;  // destination column
        int dy; // within one surface: the source's row offset (0: from the other surface)
        bool fill;
    };
    std::vector<Case> cases;
    for (int width : {1, 7, 8, 15, 16, 17, 24, 31, 33, 47, 48, 49, 63}) {
        for (int x = 0; x < 8; ++x) {
            cases.push_back({width, x, 0, false});
            cases.push_back({width, x, 0, true});
            cases.push_back({width, x, 1, false});
            cases.push_back({width, x, -1, false});
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " x " << c.x << " dy " << c.dy
                                        << (c.fill ? " fill" : ""));
        Number(dst, kWide, kHigh);
        bool ok = c.fill      ? PatBlt(dst, c.x, 1, c.width, 4, PATCOPY)
                  : c.dy == 0 ? BitBlt(dst, c.x, 1, c.width, 4, src, 5, 2, SRCCOPY)
                              : BitBlt(dst, c.x, 1, c.width, 4, dst, c.x + 3, 1 + c.dy, SRCCOPY);
        ASSERT_TRUE(ok);
        for (int y = 0; y < kHigh; ++y) {
            for (int x = 0; x < kWide; ++x) {
                COLORREF expected = static_cast<COLORREF>(x + 256 * y + 1);
                if (x >= c.x && x < c.x + c.width && y >= 1 && y < 5) {
                    expected = c.fill      ? RGB(1, 2, 3)
                               : c.dy == 0 ? static_cast<COLORREF>(x - c.x + 5 + 256 * (y + 1) + 1)
                                           : static_cast<COLORREF>(x + 3 + 256 * (y + c.dy) + 1);
                }
                ASSERT_EQ(GetPixel(dst, x, y), expected) << "at " << x << "," << y;
            }
        }
    }
}

// Monochrome bitmaps are drawn 64 pixels a step: against a model of one pixel at a time, blits
// whose destination, source and pattern start at offsets within and across those words, with
// patterns narrower, as wide as and wider than a word, hatches drawn transparently, and copies
// within one bitmap that overlap in their rows (either way) or run up or down.
TEST_F(RasterTest, MonochromeBlitsMatchAPixelModelAcrossWords) {
    platform::testing::SetDisplayMode({640, 480, 24});
    constexpr int kWide = 300;
    constexpr int kHigh = 4;
    constexpr COLORREF kWhite = RGB(255, 255, 255);
    std::uint32_t seed = 62;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 1u;
    };
    auto scatter = [&](HDC dc, int w, int h, std::vector<int> &model) {
        model.assign(static_cast<std::size_t>(w * h), 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int bit = static_cast<int>(next());
                model[static_cast<std::size_t>(y * w + x)] = bit;
                SetPixel(dc, x, y, bit != 0 ? kWhite : 0);
            }
        }
    };
    struct Case {
        unsigned code;
        int left, width, top, height; // destination
        int sx, sy;                   // source corner (in the destination for `same`)
        int tileWidth;                // pattern brush of this width; 0: none; -1: hatch
        bool same;
    };
    const Case cases[] = {
        {0xCC, 0,   300, 0, 4, 0,   0, 0,   false},
        {0xCC, 3,   200, 0, 4, 70,  0, 0,   false},
        {0xCC, 64,  64,  1, 2, 1,   0, 0,   false},
        {0xCC, 65,  130, 0, 3, 200, 1, 0,   false},
        {0x66, 17,  250, 0, 4, 0,   0, 0,   false},
        {0x88, 63,  2,   0, 4, 127, 0, 0,   false},
        {0xB8, 5,   280, 0, 4, 9,   0, 8,   false},
        {0xE2, 1,   298, 0, 4, 2,   0, 13,  false},
        {0xF0, 30,  230, 0, 4, 0,   0, 64,  false},
        {0x5A, 0,   300, 0, 4, 0,   0, 100, false},
        {0xA5, 70,  150, 1, 3, 0,   0, 37,  false},
        {0xF0, 2,   290, 0, 4, 0,   0, -1,  false},
        {0xCC, 10,  200, 0, 4, 11,  0, 0,   true },
        {0xCC, 11,  200, 0, 4, 10,  0, 0,   true },
        {0xCC, 0,   230, 0, 4, 64,  0, 0,   true },
        {0xCC, 64,  230, 0, 4, 0,   0, 0,   true },
        {0xCC, 100, 195, 0, 4, 35,  0, 0,   true },
        {0xCC, 5,   250, 1, 3, 40,  0, 0,   true },
        {0xCC, 40,  250, 0, 3, 5,   1, 0,   true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << c.code << std::dec << " at "
                                        << c.left << "+" << c.width << " from " << c.sx
                                        << " tile " << c.tileWidth << (c.same ? " same" : ""));
        HDC dst = MemoryDC(kWide, kHigh, true);
        HDC src = c.same ? dst : MemoryDC(kWide, kHigh, true);
        std::vector<int> d;
        std::vector<int> s;
        scatter(dst, kWide, kHigh, d);
        if (!c.same) {
            scatter(src, kWide, kHigh, s);
        } else {
            s = d;
        }
        std::vector<int> tile;
        int tileWidth = 1;
        int tileHeight = 1;
        const POINT origin{5, 1};
        SetBrushOrgEx(dst, origin.x, origin.y, nullptr);
        if (c.tileWidth > 0) {
            tileWidth = c.tileWidth;
            tileHeight = 3;
            HDC pattern = MemoryDC(tileWidth, tileHeight, true);
            scatter(pattern, tileWidth, tileHeight, tile);
            HBITMAP bits = static_cast<HBITMAP>(GetCurrentObject(pattern, OBJ_BITMAP));
            SelectObject(dst, Keep(CreatePatternBrush(bits)));
        } else if (c.tileWidth < 0) {
            // A cross hatch in white drawn transparently: only its lines are drawn.
            tileWidth = 8;
            tileHeight = 8;
            tile.assign(64, 0);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    tile[static_cast<std::size_t>(y * 8 + x)] = x == 4 || y == 4 ? 1 : -1;
                }
            }
            SelectObject(dst, Keep(CreateHatchBrush(HS_CROSS, kWhite)));
            SetBkMode(dst, TRANSPARENT);
        } else {
            SelectObject(dst, GetStockObject(WHITE_BRUSH));
            tile.assign(1, 1);
        }
        ASSERT_TRUE(BitBlt(dst, c.left, c.top, c.width, c.height, src, c.sx, c.sy, c.code << 16));
        for (int y = 0; y < kHigh; ++y) {
            for (int x = 0; x < kWide; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * kWide + x);
                int expected = d[at];
                const int fromX = x - c.left + c.sx;
                const int fromY = y - c.top + c.sy;
                // Only the part whose source lies in the source bitmap is drawn.
                if (x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height &&
                    fromX < kWide && fromY < kHigh) {
                    const int tx = ((x - origin.x) % tileWidth + tileWidth) % tileWidth;
                    const int ty = ((y - origin.y) % tileHeight + tileHeight) % tileHeight;
                    const int p = tile[static_cast<std::size_t>(ty * tileWidth + tx)];
                    const int sp = s[static_cast<std::size_t>(fromY * kWide + fromX)];
                    if (p >= 0) {
                        expected = static_cast<int>((c.code >> (p << 2 | sp << 1 | d[at])) & 1);
                    }
                }
                ASSERT_EQ(GetPixel(dst, x, y), expected != 0 ? kWhite : 0)
                    << "at " << x << "," << y;
            }
        }
    }
}

TEST_F(RasterTest, MonochromeAndColourConvertThroughTheDCColours) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC mono = MemoryDC(2, 1, true);
    HDC colour = MemoryDC(2, 1);
    SetPixel(mono, 0, 0, 0);
    SetPixel(mono, 1, 0, RGB(255, 255, 255));
    // Monochrome to colour: 0 bits take the destination's text colour, 1 bits its background.
    SetTextColor(colour, RGB(10, 20, 30));
    SetBkColor(colour, RGB(40, 50, 60));
    ASSERT_TRUE(BitBlt(colour, 0, 0, 2, 1, mono, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(colour, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(colour, 1, 0), RGB(40, 50, 60));
    // Colour to monochrome: the source's background colour gives 1, anything else 0.
    SetBkColor(colour, RGB(10, 20, 30));
    ASSERT_TRUE(BitBlt(mono, 0, 0, 2, 1, colour, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mono, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mono, 1, 0), RGB(0, 0, 0));
    // Monochrome to monochrome copies the bits whatever the colours.
    HDC mono2 = MemoryDC(2, 1, true);
    SetTextColor(mono2, RGB(255, 255, 255));
    SetBkColor(mono2, 0);
    ASSERT_TRUE(BitBlt(mono2, 0, 0, 2, 1, mono, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mono2, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mono2, 1, 0), RGB(0, 0, 0));
}

TEST_F(RasterTest, PatternBrushesFollowTheBrushOrigin) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC tile = MemoryDC(8, 8);
    Number(tile, 8, 8);
    HBRUSH brush = static_cast<HBRUSH>(
        Keep(CreatePatternBrush(static_cast<HBITMAP>(GetCurrentObject(tile, OBJ_BITMAP)))));
    HDC dc = MemoryDC(20, 20);
    SelectObject(dc, brush);
    const POINT origins[] = {
        {0,  0},
        {3,  5},
        {7,  1},
        {-2, 9}
    };
    for (const POINT &o : origins) {
        SCOPED_TRACE(testing::Message() << o.x << "," << o.y);
        SetBrushOrgEx(dc, o.x, o.y, nullptr);
        ASSERT_TRUE(PatBlt(dc, 1, 2, 18, 17, PATCOPY));
        for (int y = 2; y < 19; ++y) {
            for (int x = 1; x < 19; ++x) {
                int px = ((x - o.x) % 8 + 8) % 8;
                int py = ((y - o.y) % 8 + 8) % 8;
                ASSERT_EQ(GetPixel(dc, x, y), static_cast<COLORREF>(px + 256 * py + 1))
                    << "at " << x << "," << y;
            }
        }
    }
}

TEST_F(RasterTest, HatchedAndMonochromePatternBrushesTakeTheDCColours) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC dc = MemoryDC(8, 8);
    SelectObject(dc, Keep(CreateHatchBrush(HS_CROSS, RGB(255, 0, 0))));
    SetBkColor(dc, RGB(0, 0, 255));
    ASSERT_TRUE(PatBlt(dc, 0, 0, 8, 8, PATCOPY));
    int red = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            ASSERT_TRUE(c == RGB(255, 0, 0) || c == RGB(0, 0, 255));
            red += c == RGB(255, 0, 0);
        }
    }
    EXPECT_EQ(red, 15) << "one row and one column of the 8 x 8 cell";
    // TRANSPARENT leaves the destination between the hatch lines.
    PatBlt(dc, 0, 0, 8, 8, BLACKNESS);
    SetBkMode(dc, TRANSPARENT);
    ASSERT_TRUE(PatBlt(dc, 0, 0, 8, 8, PATCOPY));
    int black = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            black += GetPixel(dc, x, y) == 0;
        }
    }
    EXPECT_EQ(black, 64 - 15);
    // A monochrome pattern: 0 bits the text colour, 1 bits the background colour.
    HDC stipple = MemoryDC(2, 1, true);
    SetPixel(stipple, 1, 0, RGB(255, 255, 255));
    SelectObject(
        dc, Keep(CreatePatternBrush(static_cast<HBITMAP>(GetCurrentObject(stipple, OBJ_BITMAP)))));
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    ASSERT_TRUE(PatBlt(dc, 0, 0, 4, 1, PATCOPY));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(4, 5, 6));
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(1, 2, 3));
}

TEST_F(RasterTest, ExtremeCoordinatesAreClippedNotWrapped) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC dc = MemoryDC(4, 4);
    HDC src = MemoryDC(4, 4);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(PatBlt(dc, INT32_MIN, INT32_MIN, -5, -5, PATCOPY));
    EXPECT_TRUE(PatBlt(dc, INT32_MAX, 0, INT32_MAX, 4, PATCOPY));
    EXPECT_TRUE(BitBlt(dc, 0, 0, 4, 4, src, INT32_MAX, INT32_MIN, SRCCOPY));
    EXPECT_TRUE(BitBlt(dc, INT32_MIN, 0, INT32_MIN, 4, src, INT32_MIN, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dc, 0, 0, INT32_MIN, 4, src, INT32_MAX, 0, 3, 3, SRCCOPY));
    EXPECT_EQ(SetPixel(dc, INT32_MAX, INT32_MAX, 0), CLR_INVALID);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(GetPixel(dc, x, y), 0u);
        }
    }
}

TEST_F(RasterTest, StretchBltScalesAndMirrors) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC src = MemoryDC(2, 2);
    Number(src, 2, 2);
    HDC dst = MemoryDC(4, 4);
    ASSERT_TRUE(StretchBlt(dst, 0, 0, 4, 4, src, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(dst, 1, 1), 1u);
    EXPECT_EQ(GetPixel(dst, 3, 0), 2u);
    EXPECT_EQ(GetPixel(dst, 2, 3), 258u);
    ASSERT_TRUE(StretchBlt(dst, 0, 0, 2, 2, src, 1, 0, -2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(dst, 0, 0), 2u);
    EXPECT_EQ(GetPixel(dst, 1, 0), 1u);
}

TEST_F(RasterTest, SelectionRulesAndSaveDC) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC a = MemoryDC(4, 4);
    HDC b = CreateCompatibleDC(nullptr);
    dcs_.push_back(b);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(a, OBJ_BITMAP));
    EXPECT_EQ(SelectObject(b, bitmap), nullptr) << "a bitmap is in one DC at a time";
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap cannot be deleted";
    BITMAP bm{};
    ASSERT_EQ(GetObject(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    EXPECT_EQ(bm.bmWidthBytes, 12);
    EXPECT_EQ(bm.bmPlanes, 1);

    SetTextColor(a, RGB(1, 1, 1));
    HRGN clip = static_cast<HRGN>(Keep(CreateRectRgn(0, 0, 2, 2)));
    SelectClipRgn(a, clip);
    ASSERT_EQ(SaveDC(a), 1);
    SetTextColor(a, RGB(2, 2, 2));
    SelectClipRgn(a, nullptr);
    HBITMAP other = CreateCompatibleBitmap(a, 3, 3);
    SelectObject(a, other);
    ASSERT_TRUE(RestoreDC(a, -1));
    EXPECT_EQ(GetTextColor(a), RGB(1, 1, 1));
    EXPECT_EQ(GetCurrentObject(a, OBJ_BITMAP), bitmap);
    RECT box;
    EXPECT_EQ(GetClipBox(a, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 2);
    EXPECT_TRUE(DeleteObject(other));
    EXPECT_FALSE(RestoreDC(a, -1));
}

} // namespace
} // namespace tx_test
