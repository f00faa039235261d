// The per-primitive drawing settings: for each kind of primitive whether GDI (2) or the
// generic drawing code (1) draws it, and the two methods of span fills and thin lines. The
// display calibration loads and changes them; until it has run every primitive's value is 0,
// which readers take as 1 (the exact generic route).
#pragma once

#include <cstdint>

struct GCRecord;

struct DrawingSettings {
    std::uint8_t thinLines;   // item 93
    std::uint8_t dashedLines; // item 94
    std::uint8_t wideLines;   // item 95 (recorded only)
    std::uint8_t filledArcs;  // item 96
    std::uint8_t rectangles;  // item 97
    std::uint8_t points;      // item 98
    std::uint8_t polygons;    // item 100
    std::uint8_t thinArcs;    // item 101
    std::uint8_t wideArcs;    // item 102
    int spans;     // item 99: 1 runs of equal spans by PatBlt, 6 spans as one-pixel lines
    int lineBatch; // item 103: 3 batched into PolyPolyline, other MoveToEx/LineTo pairs
};

constexpr std::uint8_t kDrawGeneric = 1;
constexpr std::uint8_t kDrawGdi = 2;
constexpr int kSpansByPatBlt = 1;
constexpr int kSpansAsLines = 6;
constexpr int kLineBatch = 3;
constexpr int kLinePairs = 5;

extern DrawingSettings drawingSettings;
// The same settings by their configuration item, CFG_PERF_THIN_LINES .. CFG_PERF_LINE_BATCH
// (0 for any other item).
[[nodiscard]] int PerfSetting(int item);
void SetPerfSetting(int item, int value);

// True unless exact drawing (item 56) is asked for.
extern bool ExactDrawingOff;
// True while the calibration times a primitive.
extern bool CalibrationRunning;

// Width 0: the lines GDI's one-pixel pens may draw.
[[nodiscard]] bool ThinLineWidth(const GCRecord *gc);
