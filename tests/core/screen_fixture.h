// A screen registry with one screen for tests of the set-up block: depth 1 without visuals and
// depth 24 with two visuals, pixmap formats {1, 1, 32} and {24, 32, 32}, and a root window.
#pragma once

#include <gtest/gtest.h>

#include "core/screen.h"
#include "core/windows/window.h"
#include "os/alloc.h"

class OneScreenTest : public ::testing::Test {
  protected:
    static inline Visual visuals[2] = {
        {0x21, 4, 8, 256, 24, 0xFF, 0xFF00, 0xFF0000, 0, 8, 16},
        {0x22, 5, 8, 256, 24, 0xFF, 0xFF00, 0xFF0000, 0, 8, 16},
    };
    static inline VisualID trueColorIds[2] = {0x21, 0x22};
    static inline Depth depths[2] = {
        {1,  0, nullptr     },
        {24, 2, trueColorIds},
    };

    static bool InitTestScreen(int, ScreenRec *screen, int, char **) {
        screen->width = 1280;
        screen->height = 1024;
        screen->mmWidth = 338;
        screen->mmHeight = 270;
        screen->numDepths = 2;
        screen->allowedDepths = depths;
        screen->rootDepth = 24;
        screen->rootVisual = 0x21;
        screen->defaultColormap = 0x20;
        screen->minInstalledCmaps = 1;
        screen->maxInstalledCmaps = 1;
        screen->backingStoreSupport = NotUseful;
        screen->saveUnderSupport = SaveUnderThroughBackingStore;
        screen->whitePixel = 0xFFFFFF;
        screen->blackPixel = 0;
        screen->numVisuals = 2;
        screen->visuals = visuals;
        screen->CloseScreen = [](int, ScreenRec *) { return true; };
        return true;
    }

    void SetUp() override {
        saved = ScreenInfo;
        ScreenInfo = {};
        ScreenInfo.imageByteOrder = 1;
        ScreenInfo.bitmapScanlineUnit = 32;
        ScreenInfo.bitmapScanlinePad = 32;
        ScreenInfo.bitmapBitOrder = 1;
        ScreenInfo.numPixmapFormats = 2;
        ScreenInfo.formats[0] = {1, 1, 32};
        ScreenInfo.formats[1] = {24, 32, 32};
        ScreenInfo.arraySize = MAXSCREENS;
        savedRoots = RootWindowTable;
        RootWindowTable = roots;
        ASSERT_EQ(AddScreen(InitTestScreen, 0, nullptr), 0);
        root = WindowRecord{};
        root.drawable.id = 0x1F;
        root.eventMask = 0x00400000;
        roots[0] = &root;
    }

    void TearDown() override {
        for (int i = ScreenInfo.numScreens - 1; i >= 0; --i) {
            FreeScreen(ScreenInfo.screens[i]);
        }
        ScreenInfo = saved;
        RootWindowTable = savedRoots;
    }

    ScreenInfoRec saved{};
    WindowRecord **savedRoots = nullptr;
    WindowRecord *roots[MAXSCREENS] = {};
    WindowRecord root{};
};
