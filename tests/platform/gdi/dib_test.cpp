// DIB transfers: round trips in every format and orientation, the orientation itself, the
// device transfers and DIB sections.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/dib_format.h"
#include "tests/platform/gdi/gdi_fixture.h"

namespace tx_test {
namespace {

using DibTest = GdiTest;

struct Info {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

Info MakeInfo(int width, int height, int bits, bool topDown) {
    Info info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = topDown ? -height : height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bits);
    info.header.biCompression = BI_RGB;
    return info;
}

std::size_t RowBytes(int width, int bits) {
    return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
}

// Random pixel bytes with the row padding (and the fourth byte of 32-bit pixels) zero, as
// GetDIBits writes them.
std::vector<std::uint8_t> RandomImage(int width, int height, int bits, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::size_t row = RowBytes(width, bits);
    std::vector<std::uint8_t> image(row * height);
    std::size_t used = (static_cast<std::size_t>(width) * bits + 7) / 8;
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < used; ++i) {
            std::uint8_t value = static_cast<std::uint8_t>(random());
            if (bits == 32 && i % 4 == 3) {
                value = 0;
            }
            image[row * y + i] = value;
        }
        if (bits == 1 && width % 8 != 0) {
            image[row * y + used - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
        }
    }
    return image;
}

TEST_F(DibTest, RoundTripsInEveryFormatAndOrientation) {
    struct Case {
        int displayBits;
        int dibBits;
        bool mono; // a monochrome bitmap
        UINT usage;
    };
    const Case cases[] = {
        {24, 1,  true,  DIB_PAL_COLORS},
        {24, 1,  true,  DIB_RGB_COLORS},
        {24, 24, false, DIB_RGB_COLORS},
        {24, 32, false, DIB_RGB_COLORS},
        {8,  8,  false, DIB_PAL_COLORS},
        {8,  1,  true,  DIB_PAL_COLORS},
    };
    constexpr int kHeight = 7;
    std::uint32_t seed = 1;
    // 13 pixels go one at a time; 37 also sixteen at a time where the machine can, with a tail.
    for (const int width : {13, 37}) {
        for (const Case &c : cases) {
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << width << " display " << c.displayBits << " dib "
                             << c.dibBits << " top-down " << topDown << " seed " << seed);
                platform::testing::SetDisplayMode({640, 480, c.displayBits});
                HDC dc = MemoryDC(width, kHeight, c.mono);
                HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
                std::vector<std::uint8_t> image = RandomImage(width, kHeight, c.dibBits, seed++);
                Info info = MakeInfo(width, kHeight, c.dibBits, topDown);
                if (c.dibBits == 1 && c.usage == DIB_RGB_COLORS) {
                    info.colours[1] = {255, 255, 255, 0};
                } else if (c.dibBits <= 8) {
                    auto *indexes = reinterpret_cast<WORD *>(info.colours);
                    for (int i = 0; i < 256; ++i) {
                        indexes[i] = static_cast<WORD>(i);
                    }
                }
                ASSERT_EQ(SetDIBits(dc, bitmap, 0, kHeight, image.data(),
                                    reinterpret_cast<BITMAPINFO *>(&info), c.usage),
                          kHeight);
                std::vector<std::uint8_t> back(image.size(), 0x55);
                Info out = MakeInfo(width, kHeight, c.dibBits, topDown);
                ASSERT_EQ(GetDIBits(dc, bitmap, 0, kHeight, back.data(),
                                    reinterpret_cast<BITMAPINFO *>(&out), c.usage),
                          kHeight);
                for (std::size_t y = 0; y < kHeight; ++y) {
                    std::size_t used = (width * c.dibBits + 7) / 8;
                    ASSERT_EQ(std::memcmp(image.data() + y * RowBytes(width, c.dibBits),
                                          back.data() + y * RowBytes(width, c.dibBits), used),
                              0)
                        << "row " << y;
                    // The padding is written too, as zeros.
                    for (std::size_t i = used; i < RowBytes(width, c.dibBits); ++i) {
                        ASSERT_EQ(back[y * RowBytes(width, c.dibBits) + i], 0) << "row " << y;
                    }
                }
                // Orientation: bitmap row 0 is the DIB's first row top-down, its last bottom-up.
                if (c.dibBits >= 24) {
                    const std::uint8_t *top =
                        image.data() + (topDown ? 0 : (kHeight - 1) * RowBytes(width, c.dibBits));
                    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(top[2], top[1], top[0]));
                }
            }
        }
    }
}

// A 1-bit DIB narrower than a monochrome bitmap: its pixels land through its colour table
// (black first, white first, or one colour for both), from a byte and part of one, and the
// bitmap's pixels past it keep what they held; GetDIBits of a part reads the same back.
TEST_F(DibTest, OneBitRowsIntoAWiderBitmapKeepItsOtherPixels) {
    platform::testing::SetDisplayMode({640, 480, 24});
    constexpr int kWide = 75;
    constexpr int kDib = 13;
    constexpr int kHeight = 3;
    const RGBQUAD black{0, 0, 0, 0};
    const RGBQUAD white{255, 255, 255, 0};
    struct Case {
        RGBQUAD zero, one;
    };
    const Case cases[] = {{black, white}, {white, black}, {white, white}};
    const std::vector<std::uint8_t> image = RandomImage(kDib, kHeight, 1, 62);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "zero " << int(c.zero.rgbRed) << " one "
                                        << int(c.one.rgbRed));
        HDC dc = MemoryDC(kWide, kHeight, true);
        HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
        PatBlt(dc, 0, 0, kWide, kHeight, WHITENESS);
        PatBlt(dc, 9, 1, 2, 1, BLACKNESS);
        Info info = MakeInfo(kDib, kHeight, 1, true);
        info.colours[0] = c.zero;
        info.colours[1] = c.one;
        ASSERT_EQ(SetDIBits(dc, bitmap, 0, kHeight, image.data(),
                            reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS),
                  kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWide; ++x) {
                bool on = true;
                if (x < kDib) {
                    const int bit = (image[RowBytes(kDib, 1) * y + x / 8] >> (7 - x % 8)) & 1;
                    on = (bit != 0 ? c.one : c.zero).rgbRed != 0;
                }
                ASSERT_EQ(GetPixel(dc, x, y), on ? RGB(255, 255, 255) : 0) << x << "," << y;
            }
        }
        // Read back as a DIB of the first 13 pixels: a pixel is its index.
        std::vector<std::uint8_t> back(image.size(), 0x55);
        Info out = MakeInfo(kDib, kHeight, 1, true);
        ASSERT_EQ(GetDIBits(dc, bitmap, 0, kHeight, back.data(),
                            reinterpret_cast<BITMAPINFO *>(&out), DIB_RGB_COLORS),
                  kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kDib; ++x) {
                const int bit = (back[RowBytes(kDib, 1) * y + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(bit != 0 ? RGB(255, 255, 255) : 0, GetPixel(dc, x, y)) << x << "," << y;
            }
            // Past the 13 pixels, the byte's bits and the padding are zero.
            EXPECT_EQ(back[RowBytes(kDib, 1) * y + 1] & 0x07, 0);
            EXPECT_EQ(back[RowBytes(kDib, 1) * y + 2], 0);
        }
    }
}

// The true-colour encoder takes runs of pixels in wide steps and finishes the rest one by one:
// every width around the steps' sizes and any starting pixel gives each pixel's blue, green and
// red (and a zero byte at 32 bits), and nothing outside the run is written.
TEST_F(DibTest, TrueColourRowsEncodeEveryPixelOfAnyRun) {
    std::mt19937 random(7);
    for (const int bits : {24, 32}) {
        const int step = bits / 8;
        for (const int count : {1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 191, 500}) {
            for (const int x0 : {0, 1, 5}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, " << count << " pixels from "
                                                << x0);
                Info info = MakeInfo(x0 + count, 1, bits, true);
                auto layout = platform::ParseDib(reinterpret_cast<const BITMAPINFO *>(&info),
                                                 DIB_RGB_COLORS);
                ASSERT_TRUE(layout.has_value());
                std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count));
                for (std::uint32_t &pixel : pixels) {
                    pixel = static_cast<std::uint32_t>(random()) & 0xFFFFFFu;
                }
                constexpr std::uint8_t kUntouched = 0xA5;
                std::vector<std::uint8_t> row(static_cast<std::size_t>(x0 + count) * step + 64,
                                              kUntouched);
                platform::EncodeDibRow(*layout, row.data(), x0, count,
                                       platform::PixelFormat::Rgb32, pixels.data());
                std::vector<std::uint8_t> expected(row.size(), kUntouched);
                for (int i = 0; i < count; ++i) {
                    std::uint8_t *p = expected.data() + static_cast<std::size_t>(x0 + i) * step;
                    p[0] = static_cast<std::uint8_t>(pixels[i] >> 16);
                    p[1] = static_cast<std::uint8_t>(pixels[i] >> 8);
                    p[2] = static_cast<std::uint8_t>(pixels[i]);
                    if (step == 4) {
                        p[3] = 0;
                    }
                }
                ASSERT_EQ(row, expected);
            }
        }
    }
}

TEST_F(DibTest, PartialScanRangesLandOnTheirRows) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC dc = MemoryDC(2, 4);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    // One 24-bit row of two pixels: scan 1 of a bottom-up DIB of height 4 is bitmap row 2.
    std::uint8_t row[8] = {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0};
    Info info = MakeInfo(2, 4, 24, false);
    ASSERT_EQ(
        SetDIBits(dc, bitmap, 1, 1, row, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(0x40, 0x50, 0x60));
    EXPECT_EQ(GetPixel(dc, 0, 1), 0u);
    // Top-down: scan 1 is bitmap row 1.
    info = MakeInfo(2, 4, 24, true);
    ASSERT_EQ(
        SetDIBits(dc, bitmap, 1, 1, row, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0x10, 0x20, 0x30));
    // The header alone.
    Info query{};
    query.header.biSize = sizeof(BITMAPINFOHEADER);
    ASSERT_NE(GetDIBits(dc, bitmap, 0, 0, nullptr, reinterpret_cast<BITMAPINFO *>(&query),
                        DIB_RGB_COLORS),
              0);
    EXPECT_EQ(query.header.biWidth, 2);
    EXPECT_EQ(query.header.biHeight, 4);
    EXPECT_EQ(query.header.biBitCount, 24);
    EXPECT_EQ(query.header.biSizeImage, 32u);
}

TEST_F(DibTest, DeviceTransfersMatchSetDIBits) {
    platform::testing::SetDisplayMode({640, 480, 24});
    constexpr int kWidth = 9;
    constexpr int kHeight = 5;
    std::vector<std::uint8_t> image = RandomImage(kWidth, kHeight, 32, 7);
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        Info info = MakeInfo(kWidth, kHeight, 32, topDown);
        HDC a = MemoryDC(kWidth, kHeight);
        HDC b = MemoryDC(kWidth + 2, kHeight + 2);
        HDC c = MemoryDC(kWidth * 2, kHeight * 2);
        ASSERT_EQ(SetDIBits(a, static_cast<HBITMAP>(GetCurrentObject(a, OBJ_BITMAP)), 0, kHeight,
                            image.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS),
                  kHeight);
        ASSERT_EQ(SetDIBitsToDevice(b, 2, 2, kWidth, kHeight, 0, 0, 0, kHeight, image.data(),
                                    reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS),
                  kHeight);
        ASSERT_EQ(StretchDIBits(c, 0, 0, kWidth * 2, kHeight * 2, 0, 0, kWidth, kHeight,
                                image.data(), reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS,
                                SRCCOPY),
                  kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                ASSERT_EQ(GetPixel(b, x + 2, y + 2), GetPixel(a, x, y)) << x << "," << y;
                ASSERT_EQ(GetPixel(c, 2 * x + 1, 2 * y + 1), GetPixel(a, x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(DibTest, DibSectionsShareTheirPixelsWithGdi) {
    platform::testing::SetDisplayMode({640, 480, 24});
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        Info info = MakeInfo(4, 3, 32, topDown);
        void *bits = nullptr;
        HBITMAP section = static_cast<HBITMAP>(Keep(CreateDIBSection(
            nullptr, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &bits, nullptr, 0)));
        ASSERT_NE(section, nullptr);
        ASSERT_NE(bits, nullptr);
        auto *pixels = static_cast<std::uint32_t *>(bits);
        // The caller writes the first row in memory: the top row when top-down.
        pixels[0] = 0x00112233; // blue 0x33, green 0x22, red 0x11
        HDC dc = CreateCompatibleDC(nullptr);
        dcs_.push_back(dc);
        SelectObject(dc, section);
        EXPECT_EQ(GetPixel(dc, 0, topDown ? 0 : 2), RGB(0x11, 0x22, 0x33));
        // GDI draws; the memory shows it.
        SelectObject(dc, Keep(CreateSolidBrush(RGB(0xAA, 0xBB, 0xCC))));
        ASSERT_TRUE(PatBlt(dc, 3, 0, 1, 1, PATCOPY));
        GdiFlush();
        EXPECT_EQ(pixels[topDown ? 3 : 2 * 4 + 3], 0x00AABBCCu);
        DIBSECTION ds{};
        ASSERT_EQ(GetObject(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
        EXPECT_EQ(ds.dsBmih.biBitCount, 32);
        SelectObject(dc, CreateCompatibleBitmap(dc, 0, 0));
    }
}

TEST_F(DibTest, MalformedHeadersAreRefused) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC dc = MemoryDC(4, 4);
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    std::uint8_t bits[64] = {};
    Info info = MakeInfo(4, 4, 24, false);
    info.header.biCompression = 1;
    EXPECT_EQ(
        SetDIBits(dc, bitmap, 0, 4, bits, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS),
        0);
    info = MakeInfo(0, 4, 24, false);
    EXPECT_EQ(
        SetDIBits(dc, bitmap, 0, 4, bits, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS),
        0);
    info = MakeInfo(4, 4, 16, false);
    EXPECT_EQ(
        SetDIBits(dc, bitmap, 0, 4, bits, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS),
        0);
    info = MakeInfo(0x7FFFFFFF, 2, 32, false);
    void *out = nullptr;
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &out,
                               nullptr, 0),
              nullptr);
}

} // namespace
} // namespace tx_test
