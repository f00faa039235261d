// The per-primitive drawing settings and the exact-drawing flag.
#include "windows/gdi/drawing_settings.h"

#include <qlmcfg.h>

#include "core/gc/gc.h"

DrawingSettings drawingSettings = {0, 0, 0, 0, 0, 0, 0, 0, 0, kSpansByPatBlt, kLineBatch};
bool ExactDrawingOff = true;
bool CalibrationRunning = false;

namespace {

// The items of the byte-wide settings (the two int settings are apart).
struct ByteItem {
    int item;
    std::uint8_t DrawingSettings::*setting;
};
constexpr ByteItem kByteItems[] = {
    {CFG_PERF_THIN_LINES,   &DrawingSettings::thinLines  },
    {CFG_PERF_DASHED_LINES, &DrawingSettings::dashedLines},
    {CFG_PERF_WIDE_LINES,   &DrawingSettings::wideLines  },
    {CFG_PERF_FILLED_ARCS,  &DrawingSettings::filledArcs },
    {CFG_PERF_RECTANGLES,   &DrawingSettings::rectangles },
    {CFG_PERF_POINTS,       &DrawingSettings::points     },
    {CFG_PERF_POLYGONS,     &DrawingSettings::polygons   },
    {CFG_PERF_THIN_ARCS,    &DrawingSettings::thinArcs   },
    {CFG_PERF_WIDE_ARCS,    &DrawingSettings::wideArcs   },
};

// The byte-wide setting of an item, null for the two int settings and other items.
std::uint8_t *ByteSetting(int item) {
    for (const ByteItem &entry : kByteItems) {
        if (entry.item == item) {
            return &(drawingSettings.*entry.setting);
        }
    }
    return nullptr;
}

} // namespace

int PerfSetting(int item) {
    if (item == CFG_PERF_SPANS) {
        return drawingSettings.spans;
    }
    if (item == CFG_PERF_LINE_BATCH) {
        return drawingSettings.lineBatch;
    }
    const std::uint8_t *setting = ByteSetting(item);
    return setting != nullptr ? *setting : 0;
}

void SetPerfSetting(int item, int value) {
    if (item == CFG_PERF_SPANS) {
        drawingSettings.spans = value;
    } else if (item == CFG_PERF_LINE_BATCH) {
        drawingSettings.lineBatch = value;
    } else if (std::uint8_t *setting = ByteSetting(item)) {
        *setting = static_cast<std::uint8_t>(value);
    }
}

bool ThinLineWidth(const GCRecord *gc) {
    // A width of 1 is a wide line of the protocol (its pixels are those whose centres lie in
    // the line's rectangle, not the zero-width line's), whatever exact drawing says.
    return gc->lineWidth == 0;
}
