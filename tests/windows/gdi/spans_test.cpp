// Span reads and writes on pixmaps: rows in the server's ZPixmap layout, each padded to 32 bits
// with zeros, nothing written past them, and writes through the GC's function and plane mask.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/screen.h"
#include "tests/windows/gdi/gdi_gc_fixture.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/spans.h"

namespace {

using tx_test::GdiGCTest;

constexpr unsigned kGXand = 1; // the protocol's function numbers: and is 1

struct Span {
    int x;
    int y;
    int width;
};

// The pixel of a drawable of the depth as the span data holds it: MSB-first bits for depth 1,
// MSB-first bytes of the pixel value otherwise.
void AppendSpan(std::vector<std::uint8_t> &data, int bitsPerPixel, int width,
                const std::function<std::uint32_t(int)> &pixel) {
    std::size_t start = data.size();
    data.resize(start + (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4, 0);
    for (int i = 0; i < width; ++i) {
        std::uint32_t value = pixel(i);
        if (bitsPerPixel == 1) {
            if ((value & 1) != 0) {
                data[start + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
            }
            continue;
        }
        int bytes = bitsPerPixel / 8;
        for (int b = 0; b < bytes; ++b) {
            data[start + static_cast<std::size_t>(i) * bytes + b] =
                static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - b)));
        }
    }
}

class SpansTest : public GdiGCTest {
  protected:
    void TearDown() override {
        gdiScreen.depth24As32 = false;
        GdiGCTest::TearDown();
    }
    PixmapRecord *OnScreen(PixmapRecord *pixmap) {
        screen.CreatePixmap = WCreatePixmap;
        screen.DestroyPixmap = WDestroyPixmap;
        pixmap->drawable.screen = &screen;
        return pixmap;
    }
    ScreenRec screen{};
};

TEST_F(SpansTest, RowsGoBothWaysThroughTheFunctionAndPlaneMask) {
    struct Case {
        const char *name;
        int depth;
        bool as32; // depth 24 kept as 32 bits a pixel
        unsigned alu;
        std::uint32_t planeMask;
    };
    const Case cases[] = {
        {"bitmap, copy", 1, false, GXcopy, 1},
        {"bitmap, xor", 1, false, GXxor, 1},
        {"packed 24, copy", 24, false, GXcopy, 0xFFFFFF},
        {"packed 24, xor", 24, false, GXxor, 0xFFFFFF},
        {"packed 24, green planes", 24, false, GXcopy, 0x00FF00},
        {"24 in 32, copy", 24, true, GXcopy, 0xFFFFFF},
        {"24 in 32, and with a plane mask", 24, true, kGXand, 0xF0F0F0},
    };
    constexpr int kWidth = 37;
    constexpr int kHeight = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gdiScreen.depth24As32 = c.as32;
        std::uint32_t all = c.depth == 1 ? 1 : 0xFFFFFF;
        auto source = [&](int x, int y) { return (x * 0x10307u + y * 0x51F15u + 7) & all; };
        auto before = [&](int x, int y) { return (x * 0x2A0B3u ^ y * 0x7070Fu) & all; };
        PixmapRecord *from = OnScreen(Pattern(kWidth, kHeight, c.depth, source));
        PixmapRecord *to = OnScreen(Pattern(kWidth, kHeight, c.depth, before));
        int bitsPerPixel = c.depth == 1 ? 1 : from->drawable.bitsPerPixel;
        ASSERT_EQ(bitsPerPixel, c.depth == 1 ? 1 : c.as32 ? 32 : 24);

        // Widths 10, 10 and 7 (and an empty span, which takes no bytes), at odd columns.
        const std::vector<Span> read = {{3, 1, 10}, {0, 2, 10}, {5, 0, 0}, {30, 3, 7}};
        std::vector<std::uint8_t> expected;
        for (const Span &s : read) {
            AppendSpan(expected, bitsPerPixel, s.width,
                       [&](int i) { return source(s.x + i, s.y); });
        }
        std::vector<xPoint> points;
        std::vector<int> widths;
        for (const Span &s : read) {
            points.push_back({static_cast<std::int16_t>(s.x), static_cast<std::int16_t>(s.y)});
            widths.push_back(s.width);
        }
        constexpr std::uint8_t kGuard = 0xA5;
        std::vector<std::uint8_t> data(expected.size() + 16, kGuard);
        WGetSpans(&from->drawable, 10, points.data(), widths.data(),
                  static_cast<int>(points.size()), data.data());
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + expected.size()),
                  expected);
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + expected.size(), data.end()),
                  std::vector<std::uint8_t>(16, kGuard));

        // The same rows written elsewhere on the other pixmap.
        const std::vector<Span> written = {{1, 0, 10}, {20, 3, 10}, {0, 0, 0}, {9, 2, 7}};
        std::vector<xPoint> targets;
        for (const Span &s : written) {
            targets.push_back({static_cast<std::int16_t>(s.x), static_cast<std::int16_t>(s.y)});
        }
        GCRecord *gc = MakeGC(c.depth, [&](GCRecord *g) {
            g->alu = static_cast<std::uint8_t>(c.alu);
            g->planemask = c.planeMask;
        });
        Validate(gc, to);
        std::vector<std::uint8_t> kept(data.begin(), data.begin() + expected.size());
        WSetSpans(&to->drawable, gc, data.data(), targets.data(), widths.data(),
                  static_cast<int>(targets.size()), true);
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + expected.size()), kept)
            << "the caller's span data changed";
        ExpectPixels(to, [&](int x, int y) {
            std::uint32_t old = before(x, y);
            for (std::size_t k = 0; k < written.size(); ++k) {
                const Span &s = written[k];
                if (y != s.y || x < s.x || x >= s.x + s.width) {
                    continue;
                }
                std::uint32_t value = source(read[k].x + x - s.x, read[k].y);
                std::uint32_t result = c.alu == GXxor ? old ^ value
                                       : c.alu == kGXand ? old & value
                                                        : value;
                return (result & c.planeMask) | (old & ~c.planeMask & all);
            }
            return old;
        });
    }
}

} // namespace
