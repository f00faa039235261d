// The per-primitive drawing settings: for each kind of primitive whether GDI draws it (2) or
// the generic code (1), as the display calibration chose. Until the calibration's start-up step
// has loaded them every byte setting is 0, which counts as 1.
#pragma once

#include <cstdint>

struct GCRecord;

// The setting of a configuration item CFG_PERF_THIN_LINES .. CFG_PERF_LINE_BATCH (0 for any
// other item).
[[nodiscard]] int PerfSetting(int item);
void SetPerfSetting(int item, int value);

// Exact drawing is off unless configured: a line width of 1 then counts as thin.
extern bool ExactDrawingOff;
// Set while the calibration times a primitive.
extern bool CalibrationRunning;

// Width 0, or 1 while exact drawing is off.
[[nodiscard]] bool ThinLineWidth(const GCRecord *gc);
