// Memory DCs and bitmaps for GDI tests, on a display mode the test chooses.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/display.h"

namespace tx_test {

class GdiTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (HDC dc : dcs_) {
            DeleteDC(dc);
        }
        for (HGDIOBJ object : objects_) {
            DeleteObject(object);
        }
        platform::testing::ResetDisplayMode();
    }

    // A memory DC holding a new bitmap: monochrome, or the display's format.
    HDC MemoryDC(int width, int height, bool mono = false) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = mono ? CreateBitmap(width, height, 1, 1, nullptr)
                              : CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        EXPECT_NE(dc, nullptr);
        EXPECT_NE(bitmap, nullptr);
        EXPECT_NE(SelectObject(dc, bitmap), nullptr);
        dcs_.push_back(dc);
        objects_.insert(objects_.begin(), bitmap);
        return dc;
    }

    HGDIOBJ Keep(HGDIOBJ object) {
        objects_.insert(objects_.begin(), object);
        return object;
    }

    std::vector<HDC> dcs_;
    std::vector<HGDIOBJ> objects_;
};

} // namespace tx_test
