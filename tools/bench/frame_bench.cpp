// The frame USER paints (WM_NCPAINT: border, caption with its text and buttons) against a solid
// fill of the same window's client area, and that fill against memset of the client's bytes.
// Counters: frame_us, fill_us, memset_us, and the ratio fill time / frame time (above 1: the
// frame costs less than the fill).
#include <chrono>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <windows.h>

#include "platform/testing/display.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Clock = std::chrono::steady_clock;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void BM_FrameAgainstClientFill(benchmark::State &state) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "FrameBench";
    RegisterClassA(&wc);
    RECT outer{0, 0, kWidth, kHeight};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowExA(0, "FrameBench", "A caption of some length",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, outer.right - outer.left,
                                outer.bottom - outer.top, nullptr, nullptr, nullptr, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
    std::vector<unsigned char> memory(static_cast<std::size_t>(kWidth) * kHeight * 4);
    RECT client{0, 0, kWidth, kHeight};
    Clock::duration frame{};
    Clock::duration fill{};
    Clock::duration plain{};
    int value = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        SendMessageA(hwnd, WM_NCPAINT, 1, 0);
        auto t1 = Clock::now();
        HDC dc = GetDC(hwnd);
        FillRect(dc, &client, brush);
        ReleaseDC(hwnd, dc);
        auto t2 = Clock::now();
        std::memset(memory.data(), ++value, memory.size());
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
        auto t3 = Clock::now();
        frame += t1 - t0;
        fill += t2 - t1;
        plain += t3 - t2;
    }
    auto perIteration = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["frame_us"] = perIteration(frame);
    state.counters["fill_us"] = perIteration(fill);
    state.counters["memset_us"] = perIteration(plain);
    state.counters["fill_over_frame"] =
        static_cast<double>(fill.count()) / static_cast<double>(frame.count());
    DestroyWindow(hwnd);
    DeleteObject(brush);
}
BENCHMARK(BM_FrameAgainstClientFill);

} // namespace
