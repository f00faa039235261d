// The display calibration: at each generation the server checks that every per-primitive
// drawing setting is stored and offers to start the tuning program when some are missing; the
// tuning program then asks, through WM_X_PERF_TUNING and the exchange block of the shared
// instance record, for primitives to be timed with the generic code and with GDI, or for
// values to be applied.
#pragma once

#include <cstdint>
#include <functional>

#include <windows.h>

constexpr UINT WM_X_PERF_TUNING = 1079;

// Actions (wParam of WM_X_PERF_TUNING).
constexpr WPARAM PERF_MEASURE = 1;
constexpr WPARAM PERF_APPLY = 2;
constexpr WPARAM PERF_RESET = 3;
constexpr WPARAM PERF_RESET_DONE = 4;
constexpr WPARAM PERF_STARTUP_CHECK = 5;
constexpr WPARAM PERF_REFUSED = 6;

// Offsets of the 28-byte exchange block (at offset 12 of the instance record).
constexpr std::size_t kExchangeWindow = 0;     // the tuning program's window (its writes)
constexpr std::size_t kExchangeExact = 4;      // 1 when exact drawing is configured
constexpr std::size_t kExchangeApply = 5;      // the value PERF_APPLY gives (1 or 2)
constexpr std::size_t kExchangeSpanMode = 6;   // chosen by timing the wide lines
constexpr std::size_t kExchangeLineMode = 7;   // chosen by timing the wide lines
constexpr std::size_t kExchangeRequest = 8;    // a bit per record (bits 0 to 8)
constexpr std::size_t kExchangeTimed = 12;     // the bit of the record timed last
constexpr std::size_t kExchangeGeneric = 16;   // its generic-code ticks
constexpr std::size_t kExchangeGdi = 20;       // its GDI ticks (wide lines: the best time)
constexpr std::size_t kExchangeAttached = 24;  // nonzero while the tuning program runs
constexpr std::size_t kExchangeSize = 28;

// The main window's WM_X_PERF_TUNING.
void HandleCalibrationMessage(WPARAM action);
// Posts PERF_STARTUP_CHECK to the main window (each generation, unless "-noperf").
void PostCalibrationStart();

// The number of repetitions that takes about 5000 ticks: from the start count the count is
// multiplied by 8 while a run takes more than 0 and less than 75 ticks (a negative time counts
// as 5000); 0 when the last run took 0 ticks.
[[nodiscard]] int ScaledCalibrationCount(int startCount, const std::function<int(int)> &run);

// The span and line-output modes the wide-line runs choose: run (span mode, line mode) gives
// the ticks of one run. A faster mode wins only by more than 120 ticks.
struct WideLineModes {
    int spanMode;
    int lineMode;
    int best;    // ticks of the chosen pair
    int patBlt;  // ticks with spans by PatBlt
};
[[nodiscard]] WideLineModes ChooseWideLineModes(const std::function<int(int, int)> &run);

// The exchange block in use (null before the start-up check).
[[nodiscard]] std::uint8_t *CalibrationExchange();
// Back to the state at process start (for tests).
void ResetCalibration();
