// GDI fills and copies against the memory bandwidth of the same bytes: PatBlt of a 500 x 500
// solid rectangle against memset, BitBlt SRCCOPY of 500 x 500 and GetImage's banded read of a
// window into a 24-bit DIB against memcpy. Each benchmark times both in the same run and
// reports the ratio (memory time / GDI time; 1 is as fast as the plain memory operation).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <windows.h>

#include "platform/testing/display.h"

namespace {

constexpr int kSide = 500;

using Clock = std::chrono::steady_clock;

HDC MemoryDC() {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    SelectObject(dc, CreateCompatibleBitmap(screen, kSide, kSide));
    ReleaseDC(nullptr, screen);
    return dc;
}

// The bytes a 500 x 500 surface of the display's format takes (4 a pixel on true colour).
std::size_t SurfaceBytes() {
    return static_cast<std::size_t>(kSide) * kSide * 4;
}

// The plain limit of a copy: to filled from from.
void PlainCopy(const std::vector<unsigned char> &from, std::vector<unsigned char> &to) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
}

// The time of the physical limit's copy of the same bytes.
Clock::duration TimedCopy(const std::vector<unsigned char> &from, std::vector<unsigned char> &to) {
    auto start = Clock::now();
    PlainCopy(from, to);
    benchmark::ClobberMemory();
    return Clock::now() - start;
}

// The GDI call's time beside the plain limit's: their ratio (limit / GDI) and each in
// microseconds an iteration, under the given names.
void ReportAgainst(benchmark::State &state, Clock::duration gdi, Clock::duration plain,
                   const char *ratio, const char *plainName) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters[ratio] = static_cast<double>(plain.count()) / static_cast<double>(gdi.count());
    state.counters["gdi_us"] = std::chrono::duration<double, std::micro>(gdi).count() / iterations;
    state.counters[plainName] =
        std::chrono::duration<double, std::micro>(plain).count() / iterations;
}

// Times gdi() and then plain() (the same bytes by memset or memcpy) on each iteration, and
// reports the two as ReportAgainst does.
template <typename Gdi, typename Plain>
void MeasureAgainst(benchmark::State &state, Gdi gdi, Plain plain, const char *ratio,
                    const char *plainName) {
    Clock::duration gdiTime{};
    Clock::duration plainTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        gdi();
        auto t1 = Clock::now();
        plain();
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        gdiTime += t1 - t0;
        plainTime += t2 - t1;
    }
    ReportAgainst(state, gdiTime, plainTime, ratio, plainName);
}

void BM_PatBltSolid(benchmark::State &state) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    HDC dc = MemoryDC();
    HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
    SelectObject(dc, brush);
    std::vector<unsigned char> memory(SurfaceBytes());
    int value = 0;
    MeasureAgainst(
        state, [&] { PatBlt(dc, 0, 0, kSide, kSide, PATCOPY); },
        [&] {
            std::memset(memory.data(), ++value, memory.size());
            benchmark::DoNotOptimize(memory.data());
        },
        "ratio_vs_memset", "memset_us");
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteDC(dc);
}

void BM_BitBltCopy(benchmark::State &state) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    HDC src = MemoryDC();
    HDC dst = MemoryDC();
    std::vector<unsigned char> from(SurfaceBytes(), 7);
    std::vector<unsigned char> to(SurfaceBytes());
    MeasureAgainst(
        state, [&] { BitBlt(dst, 0, 0, kSide, kSide, src, 0, 0, SRCCOPY); },
        [&] { PlainCopy(from, to); }, "ratio_vs_memcpy", "memcpy_us");
    DeleteDC(src);
    DeleteDC(dst);
}

// The server's case: a 500 x 500 window inside the 1280 x 1024 screen, at a pixel that is not
// a multiple of 8 (its rows start at any alignment), filled and copied from a pixmap-like
// memory bitmap. The limits are the plain memset and memcpy of the same number of bytes in one
// block.
void BM_ScreenTarget(benchmark::State &state) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    HDC screen = GetDC(nullptr);
    HDC src = MemoryDC();
    HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
    HGDIOBJ oldBrush = SelectObject(screen, brush);
    const bool copy = state.range(0) != 0;
    const int x = 101;
    const int y = 37;
    std::vector<unsigned char> from(SurfaceBytes(), 7);
    std::vector<unsigned char> to(SurfaceBytes());
    int value = 0;
    MeasureAgainst(
        state,
        [&] {
            if (copy) {
                BitBlt(screen, x, y, kSide, kSide, src, 0, 0, SRCCOPY);
            } else {
                PatBlt(screen, x, y, kSide, kSide, PATCOPY);
            }
        },
        [&] {
            if (copy) {
                std::memcpy(to.data(), from.data(), to.size());
            } else {
                std::memset(to.data(), ++value, to.size());
            }
            benchmark::DoNotOptimize(to.data());
        },
        "ratio", "plain_us");
    SelectObject(screen, oldBrush);
    DeleteObject(brush);
    DeleteDC(src);
    ReleaseDC(nullptr, screen);
}

// PutImage's case: a 500 x 500 top-down DIB of 24 bits a pixel (an X image of depth 24) drawn
// into the screen by SetDIBitsToDevice at a window's odd pixel, against memcpy of the DIB's
// bytes (what taking the image in costs at least).
void BM_DibToScreen(benchmark::State &state) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    HDC screen = GetDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSide, -kSide, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const std::size_t bytes = static_cast<std::size_t>(kSide) * 3 * kSide;
    std::vector<unsigned char> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        image[i] = static_cast<unsigned char>(i * 7);
    }
    std::vector<unsigned char> to(bytes);
    MeasureAgainst(
        state,
        [&] {
            SetDIBitsToDevice(screen, 101, 37, kSide, kSide, 0, 0, 0, kSide, image.data(), &info,
                              DIB_RGB_COLORS);
        },
        [&] { PlainCopy(image, to); }, "ratio_vs_memcpy", "memcpy_us");
    ReleaseDC(nullptr, screen);
}

// GetImage's case: a 500 x 500 window of the screen read in bands of 32 rows, each copied by
// BitBlt into one scratch bitmap of a band and read from it by GetDIBits as a top-down DIB of
// 24 bits a pixel, against memcpy of the screen's bytes (what reading the window costs at
// least). With evict set, 2 MB of other memory is written between images, as the socket's
// buffers do in the server, so that the window comes from beyond the core's own cache.
void BM_ScreenToDib(benchmark::State &state) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    HDC screen = GetDC(nullptr);
    const bool evict = state.range(0) != 0;
    constexpr int kBand = 32;
    BITMAPINFO info{};
    const std::size_t rowBytes = static_cast<std::size_t>(kSide) * 3;
    std::vector<unsigned char> dib(rowBytes * kSide);
    // GetDIBits fills in the header's colour fields: it is made again for every band.
    const BITMAPINFOHEADER header{
        sizeof(BITMAPINFOHEADER), kSide, -kBand, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<unsigned char> from(SurfaceBytes(), 7);
    std::vector<unsigned char> to(SurfaceBytes());
    std::vector<unsigned char> other(std::size_t{2} << 20);
    Clock::duration gdi{};
    Clock::duration plain{};
    int value = 0;
    for (auto _ : state) {
        if (evict) {
            std::memset(other.data(), ++value, other.size());
            benchmark::ClobberMemory();
        }
        auto t0 = Clock::now();
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, kSide, kBand);
        for (int top = 0; top < kSide; top += kBand) {
            const int rows = std::min(kBand, kSide - top);
            HGDIOBJ old = SelectObject(dc, bitmap);
            BitBlt(dc, 0, 0, kSide, rows, screen, 101, 37 + top, SRCCOPY);
            SelectObject(dc, old);
            info.bmiHeader = header;
            GetDIBits(dc, bitmap, 0, static_cast<UINT>(rows), dib.data() + rowBytes * top, &info,
                      DIB_RGB_COLORS);
        }
        benchmark::DoNotOptimize(dib.data());
        DeleteObject(bitmap);
        DeleteDC(dc);
        auto t1 = Clock::now();
        if (evict) {
            std::memset(other.data(), ++value, other.size());
            benchmark::ClobberMemory();
        }
        gdi += t1 - t0;
        plain += TimedCopy(from, to);
    }
    ReportAgainst(state, gdi, plain, "ratio_vs_memcpy", "memcpy_us");
    ReleaseDC(nullptr, screen);
}

// Depth-1 bitmaps, each against a memcpy of the bytes its destination takes (a bit a pixel in
// a bitmap, 4 bytes in a colour one): a copy between bitmaps shifted by 3 pixels (arg 0), the
// copy of a bitmap into a colour bitmap through the DC's colours as CopyPlane does (1), a
// 16 x 16 monochrome pattern drawn through the bits of a bitmap as a stipple (PSDPxax, 2) and
// text into a bitmap (3: ExtTextOutA of 80 characters of a raster font, against nothing).
void BM_DepthOne(benchmark::State &state) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    const int kind = static_cast<int>(state.range(0));
    HDC screen = GetDC(nullptr);
    auto monoDC = [&](int side) {
        HDC dc = CreateCompatibleDC(screen);
        SelectObject(dc, CreateBitmap(side, side, 1, 1, nullptr));
        return dc;
    };
    HDC src = monoDC(kSide);
    HDC dst = kind == 1 ? MemoryDC() : monoDC(kSide);
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < kSide; i += 3) {
        PatBlt(src, i, 0, 1, kSide, DSTINVERT);
    }
    HDC pattern = monoDC(16);
    PatBlt(pattern, 0, 0, 8, 8, WHITENESS);
    PatBlt(pattern, 8, 8, 8, 8, WHITENESS);
    HBRUSH brush = CreatePatternBrush(static_cast<HBITMAP>(GetCurrentObject(pattern, OBJ_BITMAP)));
    SelectObject(dst, brush);
    SetTextColor(dst, RGB(255, 255, 255));
    SetBkMode(dst, TRANSPARENT);
    const char text[] = "The quick brown fox jumps over the lazy dog 0123456789 ~!@#$%^&*()_+ ABCDEFGHIJ";
    const std::size_t bytes = kind == 1 ? SurfaceBytes() : (kSide + 7) / 8 * kSide;
    std::vector<unsigned char> from(bytes, 7);
    std::vector<unsigned char> to(bytes);
    auto draw = [&] {
        switch (kind) {
        case 0:
            BitBlt(dst, 3, 0, kSide - 3, kSide, src, 0, 0, SRCCOPY);
            break;
        case 1:
            BitBlt(dst, 0, 0, kSide, kSide, src, 0, 0, SRCCOPY);
            break;
        case 2:
            BitBlt(dst, 0, 0, kSide, kSide, src, 0, 0, 0x00E20746);
            break;
        default:
            for (int row = 0; row < 6; ++row) {
                ExtTextOutA(dst, 2, 20 + row * 80, 0, nullptr, text, sizeof text - 1, nullptr);
            }
            break;
        }
    };
    MeasureAgainst(
        state, draw, [&] { PlainCopy(from, to); }, "ratio_vs_memcpy", "memcpy_us");
    SelectObject(dst, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    for (HDC dc : {src, dst, pattern}) {
        DeleteDC(dc);
    }
}

BENCHMARK(BM_PatBltSolid)->Name("PatBlt500x500Solid");
BENCHMARK(BM_DepthOne)->Name("DepthOne500x500")->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(BM_DibToScreen)->Name("SetDIBitsToDevice500x500x24");
BENCHMARK(BM_ScreenTarget)->Name("Screen500x500")->ArgName("copy")->Arg(0)->Arg(1);
BENCHMARK(BM_BitBltCopy)->Name("BitBlt500x500SrcCopy");
BENCHMARK(BM_ScreenToDib)->Name("ScreenToDib500x500x24")->ArgName("evict")->Arg(0)->Arg(1);

} // namespace
