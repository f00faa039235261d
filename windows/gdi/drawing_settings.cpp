// The per-primitive drawing settings and the exact-drawing flag.
#include "windows/gdi/drawing_settings.h"

#include <qlmcfg.h>

#include "core/gc/gc.h"

namespace {

constexpr int FirstItem = CFG_PERF_THIN_LINES;
constexpr int LastItem = CFG_PERF_LINE_BATCH;

// Spans start as PatBlt runs (1) and the line output batches (3); the rest start at 0.
std::uint8_t settings[LastItem - FirstItem + 1] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3};

} // namespace

bool ExactDrawingOff = true;
bool CalibrationRunning = false;

int PerfSetting(int item) {
    if (item < FirstItem || item > LastItem) {
        return 0;
    }
    return settings[item - FirstItem];
}

void SetPerfSetting(int item, int value) {
    if (item >= FirstItem && item <= LastItem) {
        settings[item - FirstItem] = static_cast<std::uint8_t>(value);
    }
}

bool ThinLineWidth(const GCRecord *gc) {
    return gc->lineWidth == 0 || (gc->lineWidth == 1 && ExactDrawingOff);
}
