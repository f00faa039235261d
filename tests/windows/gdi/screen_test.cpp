#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qlmcfg.h>
#include <windows.h>

#include "core/client.h"
#include "core/colormaps/colormap.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "os/alloc.h"
#include "os/options.h"
#include "platform/testing/config.h"
#include "platform/testing/display.h"
#include "tests/platform/config_fixture.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/screen.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/x_windows.h"

namespace {

TEST(ProcessDeviceArgument, TakesExactlyTheDeviceOptions) {
    struct Case {
        const char *word;
        int used;
        bool *flag;
    };
    const Case cases[] = {
        {"-singlewindow", 1, &SingleWindowOption},
        {"-sw",           1, &SingleWindowOption},
        {"-multiwindow",  1, &MultiWindowOption },
        {"-mw",           1, &MultiWindowOption },
        {"-notitle",      1, &NoTitleOption     },
        {"-title",        1, &TitleOption       },
        {"-noperf",       1, &NoPerfOption      },
        {"-SW",           0, nullptr            },
        {"-SingleWindow", 0, nullptr            },
        {"-s",            0, nullptr            },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        SingleWindowOption = MultiWindowOption = NoTitleOption = TitleOption = NoPerfOption = false;
        std::string word = c.word;
        char *argv[] = {word.data(), nullptr};
        EXPECT_EQ(ProcessDeviceArgument(1, argv, 0), c.used);
        if (c.flag != nullptr) {
            EXPECT_TRUE(*c.flag);
        }
        int set =
            SingleWindowOption + MultiWindowOption + NoTitleOption + TitleOption + NoPerfOption;
        EXPECT_EQ(set, c.used);
    }
    SingleWindowOption = MultiWindowOption = NoTitleOption = TitleOption = NoPerfOption = false;
}

TEST(QueryBestSize, TilesAndStipplesAreEightCursorsAtMostTheSystemSize) {
    struct Case {
        int sizeClass;
        std::uint16_t width, height;
        std::uint16_t bestWidth, bestHeight;
    };
    const Case cases[] = {
        {1, 100, 100, 8,   8  }, // tile
        {2, 1,   3,   8,   8  }, // stipple
        {0, 64,  64,  32,  32 }, // cursor larger than the system's 32 x 32
        {0, 16,  40,  16,  32 },
        {0, 16,  16,  16,  16 },
        {7, 100, 100, 100, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sizeClass);
        std::uint16_t width = c.width;
        std::uint16_t height = c.height;
        WQueryBestSize(c.sizeClass, &width, &height, nullptr);
        EXPECT_EQ(width, c.bestWidth);
        EXPECT_EQ(height, c.bestHeight);
    }
}

// A generation's server client and a screen record as AddScreen prepares it, on a display of
// the test's choice with a configuration store of its own.
class ScreenInitTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        ResetWindowPrivates();
        ResetGCPrivates();
        client = ClientRec{};
        clients[0] = serverClient = &client;
        ASSERT_TRUE(InitClientResources(serverClient));
        screen = ScreenRec{};
        screen.totalWindowSize = 64;
        screen.totalGCSize = 64;
        ++ServerGeneration;
        gdiScreen = {};
        savedBackingStore = DefaultBackingStore;
        savedDisableSaveUnders = disableSaveUnders;
    }

    void TearDown() override {
        ServerFree(screen.windowPrivateSizes);
        ServerFree(screen.gcPrivateSizes);
        FreeAllResources();
        // The palettes belong to the display of one test: the next one learns its own.
        ClosePalettes();
        clients[0] = serverClient = nullptr;
        gdiScreen = {};
        DefaultBackingStore = savedBackingStore;
        disableSaveUnders = savedDisableSaveUnders;
        defaultColorVisualClass = -1;
        monitorResolution = 0;
        SingleWindowOption = MultiWindowOption = false;
        platform::testing::ResetDisplayMode();
        ConfigFixture::TearDown();
    }

    // Runs the start-up's readers of the GDI items and ScreenInit on the display.
    bool Init(const platform::DisplayMode &mode) {
        platform::testing::SetDisplayMode(mode);
        ReadDefaultVisualConfig();
        ReadWhitePixelConfig();
        ReadBackingStoreConfig();
        ReadSaveUnderConfig();
        return ScreenInit(0, &screen, 0, nullptr);
    }

    std::vector<int> VisualClasses() const {
        std::vector<int> classes;
        for (int i = 0; i < screen.numVisuals; ++i) {
            classes.push_back(screen.visuals[i].visualClass);
        }
        return classes;
    }

    ClientRec client;
    ScreenRec screen;
    int savedBackingStore = 0;
    bool savedDisableSaveUnders = false;
};

TEST_F(ScreenInitTest, TrueColourDisplay) {
    ASSERT_TRUE(Init({1280, 1024, 24}));
    EXPECT_EQ(screen.rootDepth, 24);
    ASSERT_EQ(VisualClasses(), std::vector<int>{TrueColor});
    const Visual &visual = screen.visuals[0];
    EXPECT_EQ(visual.redMask, 0x0000FFu);
    EXPECT_EQ(visual.greenMask, 0x00FF00u);
    EXPECT_EQ(visual.blueMask, 0xFF0000u);
    EXPECT_EQ(visual.offsetRed, 0u);
    EXPECT_EQ(visual.offsetGreen, 8u);
    EXPECT_EQ(visual.offsetBlue, 16u);
    EXPECT_EQ(visual.bitsPerRGBValue, 8);
    EXPECT_EQ(visual.ColormapEntries, 256);
    EXPECT_EQ(visual.nplanes, 24);
    EXPECT_EQ(screen.rootVisual, visual.vid);
    EXPECT_NE(visual.vid, 0u);
    ASSERT_EQ(screen.numDepths, 2);
    EXPECT_EQ(screen.allowedDepths[0].depth, 1);
    EXPECT_EQ(screen.allowedDepths[0].numVids, 0);
    EXPECT_EQ(screen.allowedDepths[1].depth, 24);
    ASSERT_EQ(screen.allowedDepths[1].numVids, 1);
    EXPECT_EQ(screen.allowedDepths[1].vids[0], visual.vid);
    EXPECT_EQ(screen.width, 1280);
    EXPECT_EQ(screen.height, 1024);
    EXPECT_EQ(screen.mmWidth, 339); // HORZSIZE at 96 pixels per inch
    EXPECT_EQ(screen.mmHeight, 271);
    EXPECT_EQ(screen.whitePixel, 0xFFFFFFu);
    EXPECT_EQ(screen.blackPixel, 0u);
    EXPECT_NE(screen.defaultColormap, 0u);
    EXPECT_NE(screen.defaultColormap, visual.vid);
    EXPECT_EQ(screen.minInstalledCmaps, 1);
    EXPECT_EQ(screen.maxInstalledCmaps, 1);
    EXPECT_EQ(screen.backingStoreSupport, NotUseful);
    EXPECT_EQ(screen.saveUnderSupport, NotUseful);
    EXPECT_EQ(screen.CloseScreen, WCloseScreen);
    EXPECT_EQ(screen.QueryBestSize, WQueryBestSize);
    EXPECT_NE(screen.SaveScreen, nullptr);
    EXPECT_NE(screen.Intersect, nullptr);
    EXPECT_NE(screen.RectsToRegion, nullptr);
}

TEST_F(ScreenInitTest, TheResolutionOptionGivesTheSizeInMillimetres) {
    platform::testing::SetConfigItem(CFG_SCREEN_WIDTH_MM, 500);
    monitorResolution = 120;
    ASSERT_TRUE(Init({1280, 1024, 24}));
    // 1280 and 1024 pixels at 120 per inch of 25.4 mm, to the nearest millimetre.
    EXPECT_EQ(screen.mmWidth, 271);
    EXPECT_EQ(screen.mmHeight, 217);
}

TEST_F(ScreenInitTest, PaletteDisplayVisualOrder) {
    struct Case {
        const char *name;
        int defaultVisualItem; // -1: unset
        std::vector<int> classes;
        int commandLineClass; // "-cc", -1 when not given
    };
    const Case cases[] = {
        {"unset",        -1, {PseudoColor, StaticGray, GrayScale, StaticColor}, -1},
        {"StaticGray",   0,  {StaticGray, GrayScale, StaticColor, PseudoColor}, -1},
        {"PseudoColor",  3,  {PseudoColor, StaticGray, GrayScale, StaticColor}, -1},
        {"StaticColor",  2,  {StaticColor, StaticGray, GrayScale, PseudoColor}, -1},
        {"DirectColor",  5,  {PseudoColor, StaticGray, GrayScale, StaticColor}, -1},
        {"TrueColor",    4,  {PseudoColor, StaticGray, GrayScale, StaticColor}, -1},
        {"out of range", 9,  {PseudoColor, StaticGray, GrayScale, StaticColor}, -1},
        {"-cc 1 first",  3,  {GrayScale, StaticGray, StaticColor, PseudoColor}, 1 },
        {"-cc 4 first",  0,  {PseudoColor, StaticGray, GrayScale, StaticColor}, 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.defaultVisualItem >= 0) {
            platform::testing::SetConfigItem(CFG_DEFAULT_VISUAL, c.defaultVisualItem);
        }
        defaultColorVisualClass = c.commandLineClass;
        ASSERT_TRUE(Init({1024, 768, 8}));
        EXPECT_EQ(screen.rootDepth, 8);
        EXPECT_EQ(VisualClasses(), c.classes);
        EXPECT_EQ(gdiScreen.defaultVisualClass, c.classes[0]);
        ASSERT_EQ(screen.numDepths, 2);
        EXPECT_EQ(screen.allowedDepths[1].depth, 8);
        ASSERT_EQ(screen.allowedDepths[1].numVids, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(screen.allowedDepths[1].vids[i], screen.visuals[i].vid);
            EXPECT_EQ(screen.visuals[i].ColormapEntries, 256);
            EXPECT_EQ(screen.visuals[i].nplanes, 8);
        }
        EXPECT_EQ(screen.rootVisual, screen.visuals[0].vid);
        EXPECT_EQ(screen.mmWidth, 271);
        EXPECT_EQ(screen.mmHeight, 203);
    }
}

TEST_F(ScreenInitTest, DirectColorOnTrueColourGivesTrueColor) {
    platform::testing::SetConfigItem(CFG_DEFAULT_VISUAL, 5);
    ASSERT_TRUE(Init({1280, 1024, 24}));
    EXPECT_EQ(VisualClasses(), std::vector<int>{TrueColor});
}

TEST_F(ScreenInitTest, BlackAndWhiteOnThePaletteDisplay) {
    struct Case {
        int defaultVisual;
        int whitePixelOne;
        Pixel white;
    };
    const Case cases[] = {
        {3, 0, 255}, // a writable map: the search for white starts at the last cell
        {3, 1, 1  },
        {0, 0, 255}, // a grey ramp: white is the brightest cell in either setting
        {0, 1, 255},
        {2, 0, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.defaultVisual << " " << c.whitePixelOne);
        TearDown();
        SetUp();
        platform::testing::SetConfigItem(CFG_DEFAULT_VISUAL, c.defaultVisual);
        platform::testing::SetConfigItem(CFG_WHITE_PIXEL_ONE, c.whitePixelOne);
        ASSERT_TRUE(Init({1024, 768, 8}));
        EXPECT_EQ(screen.whitePixel, c.white);
        EXPECT_EQ(screen.blackPixel, 0u);
    }
}

TEST_F(ScreenInitTest, MonochromeDisplay) {
    platform::testing::SetConfigItem(CFG_WHITE_PIXEL_ONE, 0);
    ASSERT_TRUE(Init({640, 480, 1}));
    EXPECT_EQ(screen.rootDepth, 1);
    EXPECT_EQ(VisualClasses(), std::vector<int>{StaticGray});
    EXPECT_EQ(screen.visuals[0].ColormapEntries, 2);
    ASSERT_EQ(screen.numDepths, 1);
    EXPECT_EQ(screen.allowedDepths[0].depth, 1);
    EXPECT_EQ(screen.allowedDepths[0].numVids, 1);
    EXPECT_EQ(screen.whitePixel, 1u);
    EXPECT_EQ(screen.blackPixel, 0u);
}

TEST_F(ScreenInitTest, SixteenAndThirtyTwoBitDisplays) {
    ASSERT_TRUE(Init({800, 600, 16}));
    EXPECT_EQ(screen.rootDepth, 24);
    EXPECT_EQ(VisualClasses(), std::vector<int>{TrueColor});
    TearDown();
    SetUp();
    ASSERT_TRUE(Init({800, 600, 32}));
    EXPECT_EQ(screen.rootDepth, 32);
    EXPECT_EQ(VisualClasses(), std::vector<int>{TrueColor});
}

TEST_F(ScreenInitTest, MillimetresFromTheConfiguration) {
    platform::testing::SetConfigItem(CFG_SCREEN_WIDTH_MM, 0x10000 + 400); // low 16 bits
    platform::testing::SetConfigItem(CFG_SCREEN_HEIGHT_MM, 300);
    ASSERT_TRUE(Init({1280, 1024, 24}));
    EXPECT_EQ(screen.mmWidth, 400);
    EXPECT_EQ(screen.mmHeight, 300);
}

TEST_F(ScreenInitTest, SingleWindowVirtualSizeScalesTheMillimetres) {
    platform::testing::SetConfigItem(CFG_SINGLE_WINDOW, 1);
    platform::testing::SetConfigItem(CFG_VIRTUAL_WIDTH, 1600);
    platform::testing::SetConfigItem(CFG_SCREEN_WIDTH_MM, 320);
    ASSERT_TRUE(Init({1024, 768, 24}));
    EXPECT_EQ(screen.width, 1600);
    EXPECT_EQ(screen.mmWidth, 500);
    EXPECT_EQ(screen.mmHeight, 203); // unset virtual height: the visible height
}

TEST_F(ScreenInitTest, OversizedVirtualScreenIsCut) {
    platform::testing::SetConfigItem(CFG_SINGLE_WINDOW, 1);
    platform::testing::SetConfigItem(CFG_VIRTUAL_WIDTH, 40000);
    platform::testing::SetConfigItem(CFG_SCREEN_HEIGHT_MM, 50000);
    ASSERT_TRUE(Init({1024, 768, 24}));
    EXPECT_EQ(screen.width, 32767);
    EXPECT_EQ(screen.mmHeight, 32767);
}

TEST_F(ScreenInitTest, MultiWindowOptionKeepsTheDisplaySize) {
    platform::testing::SetConfigItem(CFG_SINGLE_WINDOW, 1);
    platform::testing::SetConfigItem(CFG_VIRTUAL_WIDTH, 1600);
    MultiWindowOption = true;
    ASSERT_TRUE(Init({1024, 768, 24}));
    EXPECT_EQ(screen.width, 1024);
    EXPECT_EQ(screen.mmWidth, 271);
}

TEST_F(ScreenInitTest, BackingStoreConfigured) {
    struct Case {
        int saveUnders;
        bool disabled;
    };
    for (Case c : {
             Case{0, true },
             Case{1, false}
    }) {
        SCOPED_TRACE(c.saveUnders);
        TearDown();
        SetUp();
        disableSaveUnders = false;
        platform::testing::SetConfigItem(CFG_BACKING_STORE, 1);
        platform::testing::SetConfigItem(CFG_SAVE_UNDERS, c.saveUnders);
        ASSERT_TRUE(Init({1280, 1024, 24}));
        EXPECT_EQ(screen.backingStoreSupport, Always);
        EXPECT_EQ(DefaultBackingStore, WhenMapped);
        EXPECT_EQ(disableSaveUnders, c.disabled);
    }
}

TEST_F(ScreenInitTest, PrivateIndexesAreTakenOncePerGeneration) {
    ASSERT_TRUE(Init({1280, 1024, 24}));
    int windowIndex = gdiScreen.windowPrivateIndex;
    int gcIndex = gdiScreen.gcPrivateIndex;
    EXPECT_EQ(gdiScreen.privateGeneration, ServerGeneration);
    EXPECT_GE(screen.windowPrivateCount, windowIndex + 1);
    EXPECT_GE(screen.gcPrivateCount, gcIndex + 1);
    // Same generation: the indexes stay.
    ASSERT_TRUE(ScreenInit(0, &screen, 0, nullptr));
    EXPECT_EQ(gdiScreen.windowPrivateIndex, windowIndex);
    EXPECT_EQ(gdiScreen.gcPrivateIndex, gcIndex);
}

// InitOutput through the real screen registry: the pixmap formats and the image layout.
class InitOutputTest : public ScreenInitTest {
  protected:
    void TearDown() override {
        // As at a reset: the resources (the default colormap) go before their screen.
        FreeAllResources();
        for (int i = ScreenInfo.numScreens - 1; i >= 0; --i) {
            FreeScreen(ScreenInfo.screens[i]);
            ScreenInfo.screens[i] = nullptr;
        }
        ScreenInfo = ScreenInfoRec{};
        ScreenInitTest::TearDown();
    }

    struct Format {
        int depth, bitsPerPixel, pad;
        bool operator==(const Format &) const = default;
    };

    std::vector<Format> Formats() const {
        std::vector<Format> formats;
        for (int i = 0; i < ScreenInfo.numPixmapFormats; ++i) {
            const PixmapFormatRec &f = ScreenInfo.formats[i];
            formats.push_back({f.depth, f.bitsPerPixel, f.scanlinePad});
        }
        return formats;
    }
};

TEST_F(InitOutputTest, PixmapFormatsFollowTheDisplay) {
    struct Case {
        const char *name;
        platform::DisplayMode mode;
        bool depth24As32Item;
        std::vector<Format> formats;
        bool depth24As32;
    };
    const Case cases[] = {
        {"24 bits",                 {1280, 1024, 24}, false, {{1, 1, 32}, {24, 24, 32}}, false},
        {"24 bits stored as 32",    {1280, 1024, 24}, true,  {{1, 1, 32}, {24, 32, 32}}, true },
        {"16 bits become depth 24", {800, 600, 16},   false, {{1, 1, 32}, {24, 24, 32}}, false},
        {"32 bits",                 {800, 600, 32},   true,  {{1, 1, 32}, {32, 32, 32}}, false},
        {"8-bit palette",           {1024, 768, 8},   true,  {{1, 1, 32}, {8, 8, 32}},   false},
        {"monochrome",              {640, 480, 1},    false, {{1, 1, 32}},               false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        platform::testing::SetDisplayMode(c.mode);
        if (c.depth24As32Item) {
            platform::testing::SetConfigItem(CFG_DEPTH24_32BPP, 1);
        }
        ASSERT_EQ(InitOutput(&ScreenInfo, 0, nullptr), 0);
        EXPECT_EQ(ScreenInfo.numScreens, 1);
        EXPECT_EQ(ScreenInfo.imageByteOrder, 1);
        EXPECT_EQ(ScreenInfo.bitmapBitOrder, 1);
        EXPECT_EQ(ScreenInfo.bitmapScanlineUnit, 32);
        EXPECT_EQ(ScreenInfo.bitmapScanlinePad, 32);
        EXPECT_EQ(Formats(), c.formats);
        EXPECT_EQ(gdiScreen.depth24As32, c.depth24As32);
        EXPECT_EQ(ScreenInfo.screens[0]->rootDepth, c.formats.back().depth);
    }
}

TEST_F(InitOutputTest, FatalCleanUpClosesTheScreenAndTheLog) {
    platform::testing::SetConfigItem(CFG_LOG_FILE, folder + "server.log");
    ASSERT_TRUE(OpenLogFile());
    ASSERT_EQ(InitOutput(&ScreenInfo, 0, nullptr), 0);
    CleanUpAfterFatalError();
    EXPECT_EQ(ScreenInfo.numScreens, 0);
    EXPECT_EQ(ScreenInfo.screens[0], nullptr);
    EXPECT_EQ(LogFileHandle, HFILE_ERROR);
    // Once only: a second fatal error during the clean-up finds nothing to do.
    CleanUpAfterFatalError();
    EXPECT_EQ(ScreenInfo.numScreens, 0);
}

} // namespace

// The root of a new generation starts with the server's palette in the foreground, to be
// realized again at the first chance, whatever the last generation left (here the palette
// given to the background while another program was active).
TEST_F(InitOutputTest, TheRootTakesThePaletteBackToTheForeground) {
    platform::testing::SetDisplayMode({1024, 768, 8});
    ASSERT_EQ(InitOutput(&ScreenInfo, 0, nullptr), 0);
    ScreenRec *palette = ScreenInfo.screens[0];
    ASSERT_FALSE(NoPaletteDevice);
    static_cast<void>(RealizeServerPalette(nullptr));
    ASSERT_FALSE(GetPaletteForeground());
    WindowRecord *table[1] = {};
    WindowRecord **savedTable = RootWindowTable;
    RootWindowTable = table;
    ASSERT_TRUE(RegisterMainWindowClass(GetModuleHandleA(nullptr)));
    ASSERT_TRUE(CreateRootWindow(palette));
    ASSERT_TRUE(WCreateRootWindow(table[0]));
    EXPECT_TRUE(GetPaletteForeground());
    // Marked for realizing: the first window that asks realizes it in the foreground.
    EXPECT_TRUE(RealizeServerPalette(mainWindowState.desktopWindow));
    EXPECT_FALSE(RealizeServerPalette(mainWindowState.desktopWindow));
    // No check of the last generation is left pending: the idle check does nothing.
    MarkPaletteDirty();
    CheckSystemPalette();
    EXPECT_TRUE(RealizeServerPalette(mainWindowState.desktopWindow));
    static_cast<void>(WDestroyWindow(table[0]));
    FreeAllResources();
    RootWindowTable = savedTable;
}
