// Under Win32s, long lists of rectangles, spans and points go to the thunk library in one call;
// its double draws what the 32-bit loops draw, so the pixels equal those of another platform.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qlmcfg.h>

#include "core/regions/region.h"
#include "platform/testing/display.h"
#include "platform/testing/kernel.h"
#include "platform/testing/libraries.h"
#include "tests/windows/gdi/gdi_gc_fixture.h"
#include "tests/windows/host/win32s_platform.h"
#include "windows/gdi/bitmap_region.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/dib_header.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"
#include "windows/gdi/line_output.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/push_pixels.h"
#include "windows/gdi/screen.h"
#include "windows/host/win32s_thunk.h"
#include "windows/host/winmain.h"

namespace {

using tx_test::GdiGCTest;

class Win32sBatchTest : public GdiGCTest {
  protected:
    void TearDown() override {
        LeaveWin32s();
        GdiGCTest::TearDown();
    }
    void EnterWin32s() {
        ResetLineOutput();
        PretendWin32s();
        ASSERT_EQ(StartWin32sThunk(), 0);
        ASSERT_TRUE(Win32sPlatform);
    }
    void LeaveWin32s() {
        ResetLineOutput();
        EndWin32s();
        platform::testing::ResetBuiltInDoubles();
    }
};

std::uint32_t Background(int x, int y) {
    static const std::uint32_t values[] = {0x000000, 0xFFFFFF, 0x5A3C96, 0xC30F71, 0x0F0F0F};
    return values[(x + 2 * y) % 5];
}

TEST_F(Win32sBatchTest, LongListsGoToTheThunkLibraryAndDrawTheSamePixels) {
    struct Case {
        const char *name;
        unsigned fillStyle;
        int count;
        const char *call; // the library's record, or null when the loops draw
        std::function<void(DrawableHeader *, GCRecord *, int)> draw;
    };
    auto rectangles = [](DrawableHeader *d, GCRecord *gc, int count) {
        std::vector<xRectangle> list;
        for (int i = 0; i < count; ++i) {
            list.push_back({static_cast<std::int16_t>(i % 10 * 7 - 2),
                            static_cast<std::int16_t>(i / 10 * 6 + 1), 5, 4});
        }
        gc->ops->PolyFillRectangle(d, gc, count, list.data());
    };
    auto spans = [](DrawableHeader *d, GCRecord *gc, int count) {
        std::vector<xPoint> points;
        std::vector<int> widths;
        for (int i = 0; i < count; ++i) {
            points.push_back({static_cast<std::int16_t>(i % 7 * 3), static_cast<std::int16_t>(i)});
            widths.push_back(5 + i % 11);
        }
        gc->ops->FillSpans(d, gc, count, points.data(), widths.data(), true);
    };
    auto points = [](DrawableHeader *d, GCRecord *gc, int count) {
        std::vector<xPoint> list;
        for (int i = 0; i < count; ++i) {
            list.push_back(
                {static_cast<std::int16_t>(i * 7 % 67), static_cast<std::int16_t>(i * 5 % 61)});
        }
        gc->ops->PolyPoint(d, gc, CoordModeOrigin, count, list.data());
    };
    const Case cases[] = {
        {"51 solid rectangles", FillSolid, 51, "PatBltRects 51",  rectangles},
        {"50 solid rectangles", FillSolid, 50, nullptr,           rectangles},
        {"60 tiled rectangles", FillTiled, 60, "TileRects 60",    rectangles},
        {"60 solid spans",      FillSolid, 60, "PatBltSpans 60",  spans     },
        {"60 tiled spans",      FillTiled, 60, "TileSpans 60",    spans     },
        {"60 points",           FillSolid, 60, "PatBltPoints 60", points    },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::uint32_t>> pictures;
        for (bool win32s : {false, true}) {
            if (win32s) {
                EnterWin32s();
            }
            PixmapRecord *tile =
                Pattern(5, 3, 24, [](int x, int y) { return 0x203040u * (x + 3 * y + 1); });
            ++tile->refcnt;
            GCRecord *gc = MakeGC(24, [&](GCRecord *g) {
                g->fgPixel = 0x33AA55;
                g->fillStyle = c.fillStyle;
                g->patOrgX = 2;
                g->patOrgY = -1;
                if (c.fillStyle == FillTiled) {
                    g->tileIsPixel = 0;
                    g->tile.pixmap = tile;
                }
            });
            PixmapRecord *target = Pattern(70, 64, 24, Background);
            Validate(gc, target);
            c.draw(&target->drawable, gc, c.count);
            pictures.push_back(Read(target));
            if (win32s) {
                std::vector<std::string> calls = platform::testing::LibraryCalls("radizu32");
                if (c.call != nullptr) {
                    EXPECT_EQ(calls, std::vector<std::string>{c.call});
                } else {
                    EXPECT_TRUE(calls.empty());
                }
                LeaveWin32s();
            }
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
}

// Under Win32s the line output batches 16-bit points, 408 to a batch, and hands them to the
// thunk library's PolyPolyline; the lines are those of the 32-bit batch of 204 points.
TEST_F(Win32sBatchTest, TheLineOutputBatches16BitPointsThroughTheThunkLibrary) {
    const int savedThin = PerfSetting(CFG_PERF_THIN_LINES);
    const int savedBatch = PerfSetting(CFG_PERF_LINE_BATCH);
    const int savedRectangles = PerfSetting(CFG_PERF_RECTANGLES);
    SetPerfSetting(CFG_PERF_THIN_LINES, kDrawGdi);
    SetPerfSetting(CFG_PERF_RECTANGLES, kDrawGeneric);
    struct Case {
        const char *name;
        int lineBatch;
        std::vector<std::string> calls; // the library's records under Win32s
        std::function<void(DrawableHeader *, GCRecord *)> draw;
    };
    // 500 points zig-zagging down the picture: pieces of 408 points, the second starting at
    // the last point of the first, then the end pixel as a line of its own.
    auto polyline = [](DrawableHeader *d, GCRecord *gc) {
        std::vector<xPoint> list;
        for (int i = 0; i < 500; ++i) {
            list.push_back({static_cast<std::int16_t>(i % 2 == 0 ? 3 : 66 - i % 7),
                            static_cast<std::int16_t>(i / 8)});
        }
        gc->ops->PolyLine(d, gc, CoordModeOrigin, static_cast<int>(list.size()), list.data());
    };
    // 150 slanted segments: two lines each (the end pixel is a line of its own), so 204
    // lines fill a batch of 408 points.
    auto segments = [](DrawableHeader *d, GCRecord *gc) {
        std::vector<xSegment> list;
        for (int i = 0; i < 150; ++i) {
            const auto x = static_cast<std::int16_t>(i % 30 * 2);
            const auto y = static_cast<std::int16_t>(i / 30 * 12);
            list.push_back(
                {x, y, static_cast<std::int16_t>(x + 5), static_cast<std::int16_t>(y + 9)});
        }
        gc->ops->PolySegment(d, gc, static_cast<int>(list.size()), list.data());
    };
    // 100 outlines of five points: 81 fit a batch of 408 points (more than 403 used flushes).
    auto rectangles = [](DrawableHeader *d, GCRecord *gc) {
        std::vector<xRectangle> list;
        for (int i = 0; i < 100; ++i) {
            list.push_back({static_cast<std::int16_t>(i % 10 * 6),
                            static_cast<std::int16_t>(i / 10 * 6), 4, 3});
        }
        gc->ops->PolyRectangle(d, gc, static_cast<int>(list.size()), list.data());
    };
    const Case cases[] = {
        {"500-point polyline",     kLineBatch, {"PolyPolyline 1", "PolyPolyline 2"},    polyline  },
        {"150 segments",           kLineBatch, {"PolyPolyline 204", "PolyPolyline 96"}, segments  },
        {"100 rectangles",         kLineBatch, {"PolyPolyline 81", "PolyPolyline 19"},  rectangles},
        {"segments as line pairs", kLinePairs, {},                                      segments  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetPerfSetting(CFG_PERF_LINE_BATCH, c.lineBatch);
        std::vector<std::vector<std::uint32_t>> pictures;
        for (bool win32s : {false, true}) {
            if (win32s) {
                EnterWin32s();
            }
            GCRecord *gc = MakeGC(24, [](GCRecord *g) {
                g->fgPixel = 0x33AA55;
                g->alu = GXxor;
                g->capStyle = CapButt;
            });
            PixmapRecord *target = Pattern(70, 64, 24, Background);
            Validate(gc, target);
            c.draw(&target->drawable, gc);
            pictures.push_back(Read(target));
            if (win32s) {
                EXPECT_EQ(platform::testing::LibraryCalls("radizu32"), c.calls);
                LeaveWin32s();
            }
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
        // Something was drawn.
        EXPECT_FALSE(pictures[0] == Read(Pattern(70, 64, 24, Background)));
    }
    SetPerfSetting(CFG_PERF_THIN_LINES, savedThin);
    SetPerfSetting(CFG_PERF_LINE_BATCH, savedBatch);
    SetPerfSetting(CFG_PERF_RECTANGLES, savedRectangles);
}

// A 32-bit DIB pixel (0x00RRGGBB) as the colour GetPixel gives back (0x00BBGGRR), and back.
std::uint32_t Swapped(std::uint32_t v) {
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// The depth's DIB header, filled for an uncompressed DIB of bitCount bits per pixel, width x
// height, top-down or bottom-up.
BITMAPINFO *UncompressedDib(int depth, int bitCount, int width, int height, bool topDown) {
    BITMAPINFO *info = GetDibHeader(depth);
    info->bmiHeader = {};
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = topDown ? -height : height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    info->bmiHeader.biCompression = BI_RGB;
    return info;
}

// Under Win32s a DIB transfer moves at most 64 KB a call: 300 pixels of 32 bits make rows of
// 1200 bytes, 54 to a piece, so 120 or 130 lines go in three pieces. The pixels are those of
// the single call, and those the DIB's rows say.
TEST_F(Win32sBatchTest, DibTransfersAreCutIntoPiecesUnderWin32s) {
    constexpr int kWidth = 300;
    constexpr int kHeight = 130;
    std::vector<std::uint32_t> dib(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < dib.size(); ++i) {
        dib[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    }
    auto header = [&](bool topDown, int width) {
        return UncompressedDib(24, 32, width, kHeight, topDown);
    };
    // The DIB row that lands on picture row y (-1: none), for a transfer of the given lines
    // from the first scan line.
    auto dibRow = [&](bool topDown, int firstScan, int lines, int y) {
        const int scan = topDown ? y : kHeight - 1 - y;
        return y < kHeight && scan >= firstScan && scan < firstScan + lines ? scan - firstScan : -1;
    };
    for (bool topDown : {true, false}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        for (bool win32s : {false, true}) {
            SCOPED_TRACE(win32s ? "Win32s" : "NT");
            if (win32s) {
                EnterWin32s();
            }
            // SetDIBits of scan lines 10 to 129.
            PixmapRecord *target = Pattern(kWidth, kHeight + 10, 24, Background);
            HBITMAP bitmap = GetPixmapBitmap(target);
            HDC dc = GetPixmapDC(24, nullptr, 0);
            ASSERT_NE(dc, nullptr);
            EXPECT_EQ(SetDIBitsChunked(dc, bitmap, 10, 120, dib.data(), header(topDown, kWidth),
                                       DIB_PAL_COLORS),
                      120);
            ReleasePixmapDC(dc, 24);
            ExpectPixels(target, [&](int x, int y) {
                const int row = dibRow(topDown, 10, 120, y);
                return row < 0 ? Background(x, y)
                               : Swapped(dib[static_cast<std::size_t>(row) * kWidth +
                                             static_cast<std::size_t>(x)]);
            });

            // SetDIBitsToDevice of the whole DIB at (0, 7).
            target = Pattern(kWidth, kHeight + 10, 24, Background);
            dc = GetPixmapDC(24, GetPixmapBitmap(target), 2);
            ASSERT_NE(dc, nullptr);
            EXPECT_EQ(SetDIBitsToDeviceChunked(dc, 0, 7, kWidth, kHeight, 0, 0, 0, kHeight,
                                               dib.data(), header(topDown, kWidth), DIB_PAL_COLORS),
                      kHeight);
            ReleasePixmapDC(dc, 24);
            ExpectPixels(target, [&](int x, int y) {
                const int row = y < 7 ? -1 : dibRow(topDown, 0, kHeight, y - 7);
                return row < 0 ? Background(x, y)
                               : Swapped(dib[static_cast<std::size_t>(row) * kWidth +
                                             static_cast<std::size_t>(x)]);
            });

            // GetDIBits of the whole picture.
            PixmapRecord *source = Pattern(kWidth, kHeight, 24, Background);
            std::vector<std::uint32_t> read(dib.size(), 0xDEADBEEF);
            dc = GetPixmapDC(24, nullptr, 0);
            ASSERT_NE(dc, nullptr);
            EXPECT_EQ(GetDIBitsChunked(dc, GetPixmapBitmap(source), 0, kHeight, read.data(),
                                       header(topDown, kWidth), DIB_PAL_COLORS),
                      kHeight);
            ReleasePixmapDC(dc, 24);
            int misses = 0;
            for (int y = 0; y < kHeight && misses < 5; ++y) {
                const int row = dibRow(topDown, 0, kHeight, y);
                for (int x = 0; x < kWidth && misses < 5; ++x) {
                    const std::uint32_t got =
                        read[static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(x)];
                    if (got != Swapped(Background(x, y))) {
                        ADD_FAILURE()
                            << "GetDIBits (" << x << ", " << y << "): " << std::hex << got;
                        ++misses;
                    }
                }
            }

            // A row of more than 65535 bytes: nothing moves under Win32s.
            std::vector<std::uint32_t> wide(16400 * 2);
            dc = GetPixmapDC(24, nullptr, 0);
            ASSERT_NE(dc, nullptr);
            EXPECT_EQ(SetDIBitsChunked(dc, bitmap, 0, 2, wide.data(), header(topDown, 16400),
                                       DIB_PAL_COLORS),
                      win32s ? 0 : 2);
            ReleasePixmapDC(dc, 24);
            if (win32s) {
                // The transfers are GDI's own: nothing goes to the thunk library.
                EXPECT_TRUE(platform::testing::LibraryCalls("radizu32").empty());
                LeaveWin32s();
            }
        }
    }
}

// The Part's own example: an 8-bit DIB 1000 pixels wide (rows of 1000 bytes) of 600 lines goes
// in nine pieces of 65 lines and one of 15, from the first scan line up for a bottom-up DIB and
// from the top of the range down for a top-down one; elsewhere in one call.
TEST_F(Win32sBatchTest, AnEightBitDibOf600LinesGoesInPiecesOf65) {
    constexpr int kWidth = 1000;
    constexpr int kHeight = 600;
    std::vector<std::uint8_t> dib(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < dib.size(); ++i) {
        dib[i] = static_cast<std::uint8_t>(i * 7 / 5 % 16);
    }
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        std::vector<std::vector<std::uint32_t>> pictures;
        for (bool win32s : {false, true}) {
            if (win32s) {
                EnterWin32s();
            }
            platform::testing::ForgetDibTransfers();
            BITMAPINFO *info = UncompressedDib(8, 8, kWidth, kHeight, topDown);
            PixmapRecord *target = Pattern(kWidth, kHeight, 24, Background);
            HDC dc = GetPixmapDC(24, nullptr, 0);
            ASSERT_NE(dc, nullptr);
            EXPECT_EQ(SetDIBitsChunked(dc, GetPixmapBitmap(target), 0, kHeight, dib.data(), info,
                                       DIB_PAL_COLORS),
                      kHeight);
            ReleasePixmapDC(dc, 24);
            pictures.push_back(Read(target));
            std::vector<std::string> expected;
            if (!win32s) {
                expected.push_back("SetDIBits 0 600 600000");
            } else {
                for (int piece = 0; piece < 10; ++piece) {
                    const int lines = piece < 9 ? 65 : 15;
                    const int first = topDown ? kHeight - 65 * piece - lines : 65 * piece;
                    expected.push_back("SetDIBits " + std::to_string(first) + " " +
                                       std::to_string(lines) + " " +
                                       std::to_string(lines * kWidth));
                }
            }
            EXPECT_EQ(platform::testing::DibTransfers(), expected);
            if (win32s) {
                LeaveWin32s();
            }
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
}

// A one-bit bitmap of more than 64 KB (1100 x 600: rows of 140 bytes, 84000 bytes): for a region
// it is read at once, under Win32s in a piece of 468 lines and one of 132, and the region is
// that of the single read; for pushing pixels it is read a row at a time. The pushed pixels
// are tiled spans, sent 500 at a time, each batch to the thunk library in one call.
TEST_F(Win32sBatchTest, LargeBitmapsAreReadInPiecesForRegionsAndByRowsForPushes) {
    constexpr int kWidth = 1100;
    constexpr int kHeight = 600;
    auto bit = [](int x, int y) -> std::uint32_t {
        return (x / 7 + y / 5 + (x * y) % 3) % 4 != 0 && (x + 2 * y) % 97 > 5 ? 1 : 0;
    };
    std::vector<std::vector<std::array<int, 4>>> regions;
    std::vector<std::vector<std::uint32_t>> pictures;
    for (bool win32s : {false, true}) {
        SCOPED_TRACE(win32s ? "Win32s" : "NT");
        if (win32s) {
            EnterWin32s();
        }
        PixmapRecord *bitmap = Pattern(kWidth, kHeight, 1, bit);
        platform::testing::ForgetDibTransfers();
        Region *region = WBitmapToRegion(bitmap);
        ASSERT_NE(region, nullptr);
        regions.emplace_back();
        for (const Box &b : RegionBoxes(region)) {
            regions.back().push_back({b.x1, b.y1, b.x2, b.y2});
        }
        RegionFree(region);
        const std::vector<std::string> reads =
            win32s ? std::vector<std::string>{"GetDIBits 0 468 65520", "GetDIBits 468 132 18480"}
                   : std::vector<std::string>{"GetDIBits 0 600 84000"};
        EXPECT_EQ(platform::testing::DibTransfers(), reads);

        PixmapRecord *tile =
            Pattern(5, 3, 24, [](int x, int y) { return 0x203040u * (x + 3 * y + 1); });
        ++tile->refcnt;
        GCRecord *gc = MakeGC(24, [&](GCRecord *g) {
            g->fillStyle = FillTiled;
            g->tileIsPixel = 0;
            g->tile.pixmap = tile;
        });
        PixmapRecord *target = Pattern(kWidth, kHeight, 24, Background);
        Validate(gc, target);
        platform::testing::ForgetDibTransfers();
        WPushPixels(gc, bitmap, &target->drawable, kWidth, kHeight, 0, 0);
        // More than 0xFFFB bytes: the push reads one row a call, the bottom scan line last.
        const std::vector<std::string> rowReads = platform::testing::DibTransfers();
        ASSERT_EQ(rowReads.size(), static_cast<std::size_t>(kHeight));
        EXPECT_EQ(rowReads.front(), "GetDIBits 599 1 140");
        EXPECT_EQ(rowReads.back(), "GetDIBits 0 1 140");
        pictures.push_back(Read(target));
        if (win32s) {
            const std::vector<std::string> calls = platform::testing::LibraryCalls("radizu32");
            ASSERT_FALSE(calls.empty());
            for (const std::string &call : calls) {
                EXPECT_EQ(call.rfind("TileSpans ", 0), 0u) << call;
            }
            // Batches of 500 spans, the last one holding the rest.
            for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
                EXPECT_EQ(calls[i], "TileSpans 500");
            }
            LeaveWin32s();
        }
    }
    // 300 x 300 bits (12000 bytes) are pushed after one read.
    PixmapRecord *small = Pattern(300, 300, 1, bit);
    GCRecord *gc = MakeGC(24, [](GCRecord *g) { g->alu = 1; }); // GXand: spans
    PixmapRecord *target = Pixmap(300, 300, 24);
    Validate(gc, target);
    platform::testing::ForgetDibTransfers();
    ASSERT_TRUE(PushPixelsBySpans(gc, small, &target->drawable, 300, 300, 0, 0));
    EXPECT_EQ(platform::testing::DibTransfers(), std::vector<std::string>{"GetDIBits 0 300 12000"});

    ASSERT_FALSE(regions[0].empty());
    EXPECT_TRUE(regions[0] == regions[1]);
    EXPECT_TRUE(pictures[0] == pictures[1]);
    // The region is the bitmap's set bits.
    std::vector<std::uint8_t> covered(static_cast<std::size_t>(kWidth) * kHeight, 0);
    for (const std::array<int, 4> &b : regions[1]) {
        for (int y = b[1]; y < b[3]; ++y) {
            for (int x = b[0]; x < b[2]; ++x) {
                ++covered[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
            }
        }
    }
    int misses = 0;
    for (int y = 0; y < kHeight && misses < 5; ++y) {
        for (int x = 0; x < kWidth && misses < 5; ++x) {
            if (covered[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] !=
                bit(x, y)) {
                ADD_FAILURE() << "region at (" << x << ", " << y << ")";
                ++misses;
            }
        }
    }
}

// The VGA palette mode reads the 16 hardware indexes and entries through the thunk library.
TEST_F(Win32sBatchTest, TheVgaPaletteIsReadThroughTheThunkLibrary) {
    EnterWin32s();
    gdiScreen.vgaPaletteMode = true;
    LoadVgaPalette();
    std::vector<std::string> expected = {"InitVgaPalette"};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(gdiScreen.vgaPaletteIndexes[i], i);
        expected.push_back("GetVgaPaletteEntry " + std::to_string(i));
    }
    EXPECT_EQ(platform::testing::LibraryCalls("radizu32"), expected);
    // A VGA card's colours 1 (dark blue), 9 (light blue) and 15 (white), 6 bits a component.
    const std::uint8_t blue[3] = {0, 0, 42};
    const std::uint8_t lightBlue[3] = {21, 21, 63};
    const std::uint8_t white[3] = {63, 63, 63};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(gdiScreen.vgaPaletteSaved[1][c], blue[c]);
        EXPECT_EQ(gdiScreen.vgaPaletteSaved[9][c], lightBlue[c]);
        EXPECT_EQ(gdiScreen.vgaPaletteSaved[15][c], white[c]);
    }
    EXPECT_EQ(std::memcmp(gdiScreen.vgaPaletteSaved, gdiScreen.vgaPaletteWorking,
                          sizeof gdiScreen.vgaPaletteSaved),
              0);
    gdiScreen.vgaPaletteMode = false;
}

} // namespace
