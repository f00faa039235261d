// Images through DIB transfers: 32-bit pixels keep the server's image layout both ways (also
// into a caller's buffer), and a GetImage that cannot read its pixels still sends exactly the
// bytes its reply announced, so the client's stream stays in step.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "core/client.h"
#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/protocol/dispatch.h"
#include "core/screen.h"
#include "os/connection.h"
#include "os/io.h"
#include "platform/testing/display.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/copy_plane.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/image.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/screen.h"

namespace {

PixmapRecord *NoPixmap(ScreenRec *, int, int, int) {
    return nullptr;
}

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::testing::SetDisplayMode({640, 480, 24});
        InitDCCaches();
        screen.CreatePixmap = WCreatePixmap;
        screen.DestroyPixmap = WDestroyPixmap;
        gc.screen = &screen;
        gc.depth = 24;
        gc.alu = GXcopy;
        gc.planemask = 0xFFFFFFFF;
        client.osPrivate = &connection;
        connection.socket = 4000;
        RequestingClient = &client;
    }
    void TearDown() override {
        RequestingClient = nullptr;
        FreeConnectionBuffers(&connection);
        SocketSetRemove(OutputPendingClients, connection.socket);
        for (PixmapRecord *pixmap : pixmaps) {
            WDestroyPixmap(pixmap);
        }
        gdiScreen.depth24As32 = false;
        CloseDCCaches();
        platform::testing::ResetDisplayMode();
    }

    PixmapRecord *NewPixmap(int width, int height, int depth) {
        PixmapRecord *pixmap = WCreatePixmap(&screen, width, height, depth);
        pixmaps.push_back(pixmap);
        return pixmap;
    }
    // What has been written to the client so far.
    std::vector<std::uint8_t> Output() const {
        std::vector<std::uint8_t> bytes;
        for (const OutputBuffer *b = connection.output; b != nullptr; b = b->next) {
            bytes.insert(bytes.end(), b->data, b->data + b->byteCount);
        }
        return bytes;
    }

    ScreenRec screen{};
    GCRecord gc{};
    ClientRec client{};
    ClientConnection connection{};
    std::vector<PixmapRecord *> pixmaps;
};

TEST_F(ImageTest, ThirtyTwoBitPixelsKeepTheImageLayout) {
    gdiScreen.depth24As32 = true;
    PixmapRecord *pixmap = NewPixmap(2, 1, 24);
    ASSERT_NE(pixmap, nullptr);
    ASSERT_EQ(pixmap->drawable.bitsPerPixel, 32);
    // MSB-first pixels 0x00332211 (red 0x11, green 0x22, blue 0x33) and 0x00FF0080.
    std::uint8_t data[8] = {0x00, 0x33, 0x22, 0x11, 0x00, 0xFF, 0x00, 0x80};
    std::uint8_t sent[8];
    std::memcpy(sent, data, sizeof data);
    WPutImage(&pixmap->drawable, &gc, 24, 0, 0, 2, 1, 0, 2, data);
    HDC dc = GetPixmapDC(24, GetPixmapBitmap(pixmap), 2);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x80, 0x00, 0xFF));
    ReleasePixmapDC(dc, 24);
    // Into a caller's buffer and to the client: the bytes sent, in both paths.
    std::uint8_t back[8] = {};
    WGetImage(&pixmap->drawable, 0, 0, 2, 1, 2, 0xFFFFFFFF, back);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), std::vector<std::uint8_t>(sent, sent + 8));
    WGetImage(&pixmap->drawable, 0, 0, 2, 1, 2, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(Output(), std::vector<std::uint8_t>(sent, sent + 8));
}

TEST_F(ImageTest, UnreadablePixelsStillSendTheAnnouncedBytes) {
    PixmapRecord *pixmap = NewPixmap(20, 6, 24);
    ASSERT_NE(pixmap, nullptr);
    std::vector<std::uint8_t> image(60 * 6);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    std::vector<std::uint8_t> data = image;
    WPutImage(&pixmap->drawable, &gc, 24, 0, 0, 20, 6, 0, 2, data.data());

    // A part of the pixmap needs a scratch pixmap; without one the announced 5 rows of
    // ((24 x 7 + 31) / 32) x 4 = 24 bytes go out as zeros.
    screen.CreatePixmap = NoPixmap;
    WGetImage(&pixmap->drawable, 1, 0, 7, 5, 2, 0xFFFFFFFF, nullptr);
    ASSERT_EQ(Output(), std::vector<std::uint8_t>(24 * 5, 0));
    // XYPixmap planes likewise: 5 rows of 4 bytes.
    WGetImage(&pixmap->drawable, 1, 0, 7, 5, 1, 0x800000, nullptr);
    ASSERT_EQ(Output().size(), 24u * 5 + 4 * 5);

    // The next image follows directly: the whole pixmap as it was put.
    screen.CreatePixmap = WCreatePixmap;
    WGetImage(&pixmap->drawable, 0, 0, 20, 6, 2, 0xFFFFFFFF, nullptr);
    std::vector<std::uint8_t> output = Output();
    ASSERT_EQ(output.size(), 24u * 5 + 4 * 5 + image.size());
    EXPECT_EQ(std::vector<std::uint8_t>(output.begin() + 140, output.end()), image);
}

// One plane read again and again (GetImage in XYPixmap format) reuses the extraction bitmap
// while the size stays; another size replaces it, and a plain copy gives it up.
TEST_F(ImageTest, PlaneExtractionKeepsItsBitmapWhileTheSizeStays) {
    int savedColorCount = DisplayColorCount;
    DisplayColorCount = 1 << 24;
    PixmapRecord *pixmap = NewPixmap(32, 4, 24);
    ASSERT_NE(pixmap, nullptr);
    // Pixels (r, g, b) = (x * 8, 0, 0): red's top bit, plane 0x80, is set from column 16 on.
    std::vector<std::uint8_t> image(96 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 32; ++x) {
            image[static_cast<std::size_t>(y * 96 + x * 3 + 2)] = static_cast<std::uint8_t>(x * 8);
        }
    }
    WPutImage(&pixmap->drawable, &gc, 24, 0, 0, 32, 4, 0, 2, image.data());
    const std::vector<std::uint8_t> bits = {0x00, 0x00, 0xFF, 0xFF};
    std::uint8_t rows[16];
    WGetImage(&pixmap->drawable, 0, 0, 32, 4, 1, 0x80, rows);
    HBITMAP kept = PlaneScratchBitmap();
    ASSERT_NE(kept, nullptr);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(std::vector<std::uint8_t>(rows + 4 * y, rows + 4 * y + 4), bits) << y;
    }
    WGetImage(&pixmap->drawable, 0, 0, 32, 4, 1, 0x80, rows);
    EXPECT_EQ(PlaneScratchBitmap(), kept);
    EXPECT_EQ(std::vector<std::uint8_t>(rows + 12, rows + 16), bits);

    BITMAP info;
    ASSERT_NE(GetObjectA(kept, sizeof info, &info), 0);
    EXPECT_EQ(info.bmHeight, 4);

    WGetImage(&pixmap->drawable, 0, 0, 32, 2, 1, 0x80, rows);
    ASSERT_NE(PlaneScratchBitmap(), nullptr);
    ASSERT_NE(GetObjectA(PlaneScratchBitmap(), sizeof info, &info), 0);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(rows + 4, rows + 8), bits);

    std::uint8_t pixels[96 * 4];
    WGetImage(&pixmap->drawable, 1, 0, 31, 4, 2, 0xFFFFFFFF, pixels);
    EXPECT_EQ(PlaneScratchBitmap(), nullptr);
    DisplayColorCount = savedColorCount;
}

// A 16-colour display: depth-4 images of 4 bits a pixel go in and come back as sent.
TEST_F(ImageTest, FourBitPixelsComeBackAsPut) {
    platform::testing::SetDisplayMode({640, 480, 4});
    int savedColorCount = DisplayColorCount;
    DisplayColorCount = 16;
    gc.depth = 4;
    PixmapRecord *pixmap = NewPixmap(8, 2, 4);
    ASSERT_NE(pixmap, nullptr);
    ASSERT_EQ(pixmap->drawable.bitsPerPixel, 4);
    std::uint8_t data[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::uint8_t sent[8];
    std::memcpy(sent, data, sizeof data);
    WPutImage(&pixmap->drawable, &gc, 4, 0, 0, 8, 2, 0, 2, data);
    std::uint8_t back[8] = {};
    WGetImage(&pixmap->drawable, 0, 0, 8, 2, 2, 0xFFFFFFFF, back);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), std::vector<std::uint8_t>(sent, sent + 8));
    // A part through a scratch pixmap.
    std::uint8_t part[8] = {};
    WGetImage(&pixmap->drawable, 1, 1, 5, 1, 2, 0xFFFFFFFF, part);
    EXPECT_EQ(part[0], 0x9A);
    EXPECT_EQ(part[1], 0xBC);
    EXPECT_EQ(part[2] & 0xF0, 0xD0);
    DisplayColorCount = savedColorCount;
}

} // namespace
