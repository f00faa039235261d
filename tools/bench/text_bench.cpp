// ExtTextOutA drawing lines of text on a 32-bit surface, a line's glyphs merged a scan row at a
// time against glyph by glyph, next to a memset of the pixels of the line's cells (the limit).
// Lines go down a 1280 x 1024 surface as x11perf's text tests draw them, unclipped or clipped to
// three columns (as a window partly under another) whose edges cut the lines. ratio_vs_memset
// is memset time / text time.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <windows.h>

#include "platform/testing/display.h"
#include "platform/testing/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// args: font height, characters a line, 1 = by rows, 1 = clipped to three columns.
void BM_TextLine(benchmark::State &state, const char *face) {
    platform::testing::SetDisplayMode({1280, 1024, 32});
    const int height = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    platform::testing::SetTextLinesByRows(state.range(2) != 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 1280, 1024);
    ReleaseDC(nullptr, screen);
    SelectObject(dc, bitmap);
    LOGFONTA lf{};
    lf.lfHeight = height;
    std::strcpy(lf.lfFaceName, face);
    HFONT font = CreateFontIndirectA(&lf);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    if (state.range(3) != 0) {
        HRGN clip = CreateRectRgn(0, 0, 201, 1024);
        const RECT columns[] = {{206, 0, 401, 1024}, {409, 0, 1280, 1024}};
        for (const RECT &r : columns) {
            HRGN part = CreateRectRgnIndirect(&r);
            CombineRgn(clip, clip, part, RGN_OR);
            DeleteObject(part);
        }
        SelectClipRgn(dc, clip);
        DeleteObject(clip);
    }
    SetTextColor(dc, RGB(200, 10, 10));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    std::string line;
    for (int i = 0; i < count; ++i) {
        line.push_back(static_cast<char>('!' + i % 94));
    }
    std::vector<unsigned char> memory(static_cast<std::size_t>(count) * tm.tmAveCharWidth *
                                      tm.tmHeight * 4);
    Clock::duration text{};
    Clock::duration plain{};
    int y = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ExtTextOutA(dc, 3, y, 0, nullptr, line.data(), static_cast<UINT>(line.size()), nullptr);
        auto t1 = Clock::now();
        std::memset(memory.data(), y, memory.size());
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        text += t1 - t0;
        plain += t2 - t1;
        y = (y + tm.tmHeight) % (1024 - tm.tmHeight);
    }
    platform::testing::SetTextLinesByRows(true);
    state.counters["ratio_vs_memset"] =
        static_cast<double>(plain.count()) / static_cast<double>(text.count());
    state.counters["text_ns"] = std::chrono::duration<double, std::nano>(text).count() /
                                static_cast<double>(state.iterations());
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(font);
}

BENCHMARK_CAPTURE(BM_TextLine, mono, "DejaVu Sans Mono")
    ->ArgsProduct({{13, 24}, {80}, {0, 1}, {0, 1}});
BENCHMARK_CAPTURE(BM_TextLine, serif, "DejaVu Serif")->ArgsProduct({{10, 24}, {30, 80}, {0, 1}, {0, 1}});

} // namespace
