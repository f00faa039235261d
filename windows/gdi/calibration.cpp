#include "windows/gdi/calibration.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <qlmcfg.h>
#include <shellapi.h>

#include "core/client.h"
#include "core/gc/gc.h"
#include "core/geometry.h"
#include "core/input/sprite.h"
#include "core/protocol/dispatch.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "windows/gdi/cursor.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"
#include "windows/host/instance.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/resources.h"
#include "windows/host/winmain.h"
#include "windows/host/x_windows.h"

namespace {

constexpr int kScratchSize = 310;
constexpr int kTargetTicks = 5000;
constexpr int kSearchLimit = 75;
constexpr int kModeMargin = 120;
constexpr std::uint32_t kAllRecords = 0x1FF;


using SetupProc = void (*)(GCRecord *gc1, GCRecord *gc2);
using RunProc = void (*)(WindowRecord *window, GCRecord *gc1, GCRecord *gc2, int count);

struct CalibrationRecord {
    int item;
    std::uint8_t DrawingSettings::*setting;
    std::uint8_t defaultValue;
    int startCount;
    bool gdiPath;
    SetupProc setup;
    RunProc run;
};

struct CalibrationState {
    std::uint8_t *exchange = nullptr;
    std::array<std::uint8_t, kExchangeSize> ownExchange{};
    bool firstTime = true;
    bool terminateAfterStart = false;
};

CalibrationState state;

std::uint32_t Get32(std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, state.exchange + at, 4);
    return value;
}

void Set32(std::size_t at, std::uint32_t value) {
    std::memcpy(state.exchange + at, &value, 4);
}

void Change(GCRecord *gc, std::uint32_t mask, std::initializer_list<std::uint32_t> values) {
    static_cast<void>(ChangeGC(gc, mask, std::data(values)));
}

// Set-up procedures.

void SetupThin(GCRecord *gc1, GCRecord *gc2) {
    for (GCRecord *gc : {gc1, gc2}) {
        Change(gc, GCLineWidth | GCLineStyle, {0, LineSolid});
    }
}

void SetupDashedLines(GCRecord *gc1, GCRecord *gc2) {
    static const std::uint8_t dashes[] = {3, 3};
    for (GCRecord *gc : {gc1, gc2}) {
        Change(gc, GCLineWidth | GCLineStyle, {0, LineDoubleDash});
        static_cast<void>(SetDashes(gc, 0, 2, dashes));
    }
}

void SetupWide(GCRecord *gc1, GCRecord *gc2) {
    for (GCRecord *gc : {gc1, gc2}) {
        Change(gc, GCLineWidth | GCLineStyle, {10, LineSolid});
    }
}

void SetupFilledArcs(GCRecord *gc1, GCRecord *gc2) {
    for (GCRecord *gc : {gc1, gc2}) {
        Change(gc, GCLineWidth | GCLineStyle | GCArcMode, {1, LineSolid, ArcPieSlice});
    }
}

void SetupSolidFill(GCRecord *, GCRecord *gc2) {
    Change(gc2, GCFillStyle, {FillSolid});
}

void SetupPoints(GCRecord *, GCRecord *) {
}

// Timed runs.

DrawableHeader *Drawable(WindowRecord *window) {
    return &window->drawable;
}

void TimePolyLines(WindowRecord *window, GCRecord *gc1, GCRecord *gc2, int count) {
    const double step = 150.0 / count;
    bool second = true;
    for (double r = 150.0; r > 1.0; r -= step) {
        GCRecord *gc = second ? gc2 : gc1;
        for (int a = 0; a < 360; ++a) {
            xPoint line[2] = {
                {static_cast<std::int16_t>(155 + r * std::cos(a)),
                 static_cast<std::int16_t>(155 - r * std::sin(a))},
                {155, 155}};
            WPolyLine(Drawable(window), gc, CoordModeOrigin, 2, line);
        }
        second = !second;
    }
}

void TimeFillPolys(WindowRecord *window, GCRecord *, GCRecord *gc2, int count) {
    constexpr double kRadius = 107.4569931823542;
    constexpr double kTurn = 0.05497787143764807;
    constexpr double kThird = 2.0943951023865934;
    constexpr int kComplex = 0;
    const unsigned translate = gc2->translate;
    gc2->translate = 0;
    for (int repetition = 0; repetition < count; ++repetition) {
        for (int k = 0; k < 200; ++k) {
            xPoint points[4];
            for (int i = 0; i < 3; ++i) {
                const double angle = k * kTurn + i * kThird;
                points[i] = {static_cast<std::int16_t>(128.5 + kRadius * std::cos(angle)),
                             static_cast<std::int16_t>(128.5 + kRadius * std::sin(angle))};
            }
            points[3] = {108, 108};
            WFillPoly(Drawable(window), gc2, kComplex, CoordModeOrigin, 4, points);
        }
    }
    gc2->translate = translate;
}

void TimePolyRectangles(WindowRecord *window, GCRecord *gc1, GCRecord *gc2, int count) {
    std::vector<xRectangle> rectangles;
    for (int x = 5; x <= 195; x += 5) {
        for (int y = 5; y <= 195; y += 5) {
            rectangles.push_back(
                {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 100, 100});
        }
    }
    for (int repetition = 0; repetition < count; ++repetition) {
        for (GCRecord *gc : {gc2, gc1}) {
            WPolyRectangle(Drawable(window), gc, static_cast<int>(rectangles.size()),
                           rectangles.data());
        }
    }
}

void TimePolyFillArcs(WindowRecord *window, GCRecord *gc1, GCRecord *gc2, int count) {
    static const xPoint corners[] = {{20, 20}, {190, 20}, {20, 190}, {190, 190}};
    std::array<std::vector<xArc>, 4> groups;
    for (std::size_t g = 0; g < 4; ++g) {
        for (int i = 0; i < 360; ++i) {
            groups[g].push_back({corners[g].x, corners[g].y, 100, 100,
                                 static_cast<std::int16_t>(64 * i),
                                 static_cast<std::int16_t>(64 * (i + 1))});
        }
    }
    int k = 0;
    for (int repetition = 0; repetition < count; ++repetition) {
        for (std::vector<xArc> &group : groups) {
            for (GCRecord *gc : {gc2, gc1}) {
                WPolyFillArc(Drawable(window), gc, 36, group.data() + 36 * k);
            }
        }
        k = repetition % 10 == 0 ? 0 : k + 1;
    }
}

void TimeThinArcs(WindowRecord *window, GCRecord *gc1, GCRecord *gc2, int count) {
    std::vector<xArc> arcs;
    for (int b = 5; b <= 240; b += 5) {
        for (int y : {b, 245 - b}) {
            for (int dx : {0, 5, 10}) {
                arcs.push_back({static_cast<std::int16_t>(b + dx), static_cast<std::int16_t>(y),
                                50, 50, 0, 23040});
            }
        }
    }
    for (int repetition = 0; repetition < count; ++repetition) {
        for (GCRecord *gc : {gc2, gc1}) {
            WPolyArc(Drawable(window), gc, static_cast<int>(arcs.size()), arcs.data());
        }
    }
}

void TimeWideArcs(WindowRecord *window, GCRecord *gc1, GCRecord *gc2, int count) {
    std::vector<xArc> arcs;
    for (int y = 10; y <= 188; y += 2) {
        for (int x : {33, 166}) {
            arcs.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 100, 100,
                            0, 23040});
        }
    }
    for (int repetition = 0; repetition < count; ++repetition) {
        for (GCRecord *gc : {gc2, gc1}) {
            WPolyArc(Drawable(window), gc, static_cast<int>(arcs.size()), arcs.data());
        }
    }
}

void TimePolyPoints(WindowRecord *window, GCRecord *, GCRecord *gc2, int count) {
    std::vector<xPoint> points;
    for (int x = 0; x <= 48; x += 2) {
        for (int y = 0; y <= 78; y += 2) {
            points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        }
    }
    for (int repetition = 0; repetition < count; ++repetition) {
        WPolyPoint(Drawable(window), gc2, CoordModeOrigin, static_cast<int>(points.size()),
                   points.data());
    }
}

const CalibrationRecord kRecords[9] = {
    {CFG_PERF_WIDE_LINES, &DrawingSettings::wideLines, 1, 2, false, SetupWide, TimePolyLines},
    {CFG_PERF_THIN_LINES, &DrawingSettings::thinLines, 2, 2, true, SetupThin, TimePolyLines},
    {CFG_PERF_DASHED_LINES, &DrawingSettings::dashedLines, 2, 2, true, SetupDashedLines,
     TimePolyLines},
    {CFG_PERF_POLYGONS, &DrawingSettings::polygons, 1, 1, true, SetupSolidFill, TimeFillPolys},
    {CFG_PERF_RECTANGLES, &DrawingSettings::rectangles, 1, 5, true, SetupThin,
     TimePolyRectangles},
    {CFG_PERF_FILLED_ARCS, &DrawingSettings::filledArcs, 1, 1, true, SetupFilledArcs,
     TimePolyFillArcs},
    {CFG_PERF_THIN_ARCS, &DrawingSettings::thinArcs, 2, 1, true, SetupThin, TimeThinArcs},
    {CFG_PERF_WIDE_ARCS, &DrawingSettings::wideArcs, 2, 1, true, SetupWide, TimeWideArcs},
    {CFG_PERF_POINTS, &DrawingSettings::points, 2, 10, true, SetupPoints, TimePolyPoints},
};

// The records timed first fix the span and line modes the later ones depend on.
constexpr int kTimingOrder[9] = {0, 2, 1, 5, 3, 8, 4, 6, 7};

std::uint8_t &Setting(int record) {
    return drawingSettings.*(kRecords[record].setting);
}

bool SingleWindowMode() {
    return mainWindowState.frameWindow != nullptr;
}

void PostToTuningProgram(WPARAM action) {
    if (state.exchange == nullptr) {
        return;
    }
    HWND tuning = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(Get32(kExchangeWindow)));
    if (tuning != nullptr && IsWindow(tuning)) {
        PostMessageA(tuning, WM_X_PERF_TUNING, action, 0);
    }
}

// The defaults; with exact drawing every primitive but rectangles and points goes to the
// generic code.
void ApplyDefaults() {
    const bool exact = GetPondInt(CFG_EXACT_DRAWING) != 0;
    for (int r = 0; r < 9; ++r) {
        Setting(r) = exact && r != 4 && r != 8 ? kDrawGeneric : kRecords[r].defaultValue;
    }
    drawingSettings.spans = kSpansByPatBlt;
    drawingSettings.lineBatch = kLineBatch;
}

void WriteDefaults() {
    static const std::pair<int, int> kDefaults[] = {
        {CFG_PERF_WIDE_LINES, 1}, {CFG_PERF_SPANS, 1},        {CFG_PERF_LINE_BATCH, 3},
        {CFG_PERF_THIN_LINES, 2}, {CFG_PERF_DASHED_LINES, 2}, {CFG_PERF_POLYGONS, 1},
        {CFG_PERF_RECTANGLES, 1}, {CFG_PERF_FILLED_ARCS, 1},  {CFG_PERF_THIN_ARCS, 2},
        {CFG_PERF_WIDE_ARCS, 2},  {CFG_PERF_POINTS, 2}};
    for (const auto &[item, value] : kDefaults) {
        SetPondInt(item, value);
    }
}

int ElapsedTicks(DWORD start, DWORD end) {
    DWORD elapsed = end - start;
    if (end < start) {
        --elapsed;
    }
    return static_cast<int>(static_cast<std::int32_t>(elapsed));
}

int TimedRun(const CalibrationRecord &record, WindowRecord *window, GCRecord *gc1,
             GCRecord *gc2, int count) {
    const DWORD start = GetTickCount();
    record.run(window, gc1, gc2, count < 1 ? 1 : count);
    return ElapsedTicks(start, GetTickCount());
}

void PaintWhite(WindowRecord *window, GCRecord *gc1) {
    xRectangle all = {0, 0, kScratchSize, kScratchSize};
    WPolyFillRectangle(Drawable(window), gc1, 1, &all);
}

void CalibratePrimitive(WindowRecord *window, int r) {
    const CalibrationRecord &record = kRecords[r];
    const std::uint8_t saved = Setting(r);
    ScreenRec *screen = ScreenInfo.screens[0];
    GCRecord *gc1 = CreateScratchGC(screen, window->drawable.depth);
    GCRecord *gc2 = CreateScratchGC(screen, window->drawable.depth);
    if (gc1 == nullptr || gc2 == nullptr) {
        FreeScratchGC(gc1);
        FreeScratchGC(gc2);
        return;
    }
    Change(gc1, GCForeground | GCBackground, {screen->whitePixel, screen->blackPixel});
    Change(gc2, GCForeground | GCBackground, {screen->blackPixel, screen->whitePixel});
    record.setup(gc1, gc2);
    static_cast<void>(WMapWindow(window, serverClient));
    ValidateGC(Drawable(window), gc1);
    ValidateGC(Drawable(window), gc2);

    PaintWhite(window, gc1);
    CalibrationRunning = true;
    Setting(r) = kDrawGeneric;
    Set32(kExchangeGeneric, 0xFFFFFFFF);
    Set32(kExchangeGdi, 0xFFFFFFFF);
    auto run = [&](int count) { return TimedRun(record, window, gc1, gc2, count); };
    const int n = ScaledCalibrationCount(record.startCount, run);
    if (r != 0) {
        Set32(kExchangeGeneric, static_cast<std::uint32_t>(run(n)));
    } else {
        // Wide lines become spans: their time picks how spans and thin lines reach GDI.
        WideLineModes modes = ChooseWideLineModes([&](int spanMode, int lineMode) {
            drawingSettings.spans = spanMode;
            drawingSettings.lineBatch = lineMode;
            PaintWhite(window, gc1);
            return run(n);
        });
        drawingSettings.spans = modes.spanMode;
        drawingSettings.lineBatch = modes.lineMode;
        Set32(kExchangeGeneric, static_cast<std::uint32_t>(modes.patBlt));
        Set32(kExchangeGdi, static_cast<std::uint32_t>(modes.best));
        state.exchange[kExchangeSpanMode] = static_cast<std::uint8_t>(modes.spanMode);
        state.exchange[kExchangeLineMode] = static_cast<std::uint8_t>(modes.lineMode);
    }
    if (record.gdiPath) {
        Setting(r) = kDrawGdi;
        PaintWhite(window, gc1);
        Set32(kExchangeGdi, static_cast<std::uint32_t>(run(n)));
    }
    PaintWhite(window, gc1);
    FreeScratchGC(gc1);
    FreeScratchGC(gc2);
    Setting(r) = saved;
    CalibrationRunning = false;
}

void CalibrateDisplay(WPARAM mode) {
    const std::uint32_t requested = Get32(kExchangeRequest) & kAllRecords;
    if (requested == 0) {
        return;
    }
    if (SingleWindowMode()) {
        HWND tuning =
            reinterpret_cast<HWND>(static_cast<std::uintptr_t>(Get32(kExchangeWindow)));
        if (tuning != nullptr && IsWindow(tuning)) {
            PostToTuningProgram(PERF_REFUSED);
        } else {
            LogLine(1, "Attempt to calibrate display in single window");
            LogLine(1, "mode. Calibration aborted");
        }
        return;
    }
    WindowRecord *parent = GetCurrentRootWindow();
    if (parent == nullptr) {
        return;
    }
    ExactDrawingOff = true;
    const XID id = FakeClientID(0);
    const std::uint32_t overrideRedirect[] = {1};
    int error = 0;
    WindowRecord *window = CreateWindow(id, parent, 0, 0, kScratchSize, kScratchSize, 0,
                                        InputOutput, CWOverrideRedirect, overrideRedirect,
                                        parent->drawable.depth, serverClient,
                                        WindowVisual(parent), &error);
    if (window != nullptr) {
        static_cast<void>(WSetCursorPosition(ScreenInfo.screens[0], 342, 342, true));
        const std::uint8_t apply = state.exchange[kExchangeApply];
        for (int r : kTimingOrder) {
            const std::uint32_t bit = 1u << r;
            if ((requested & bit) == 0) {
                continue;
            }
            if (mode == PERF_MEASURE) {
                CalibratePrimitive(window, r);
                Set32(kExchangeTimed, bit);
            } else if (apply == kDrawGeneric || apply == kDrawGdi) {
                // Only the two meaningful values are taken from the other program.
                Setting(r) = apply;
            }
            PostToTuningProgram(PERF_RESET_DONE);
        }
        static_cast<void>(UnmapWindow(window, false));
        static_cast<void>(DeleteWindow(window, id));
    }
    const bool exact = GetPondInt(CFG_EXACT_DRAWING) != 0;
    ExactDrawingOff = !exact;
    state.exchange[kExchangeExact] = exact ? 1 : 0;
}

// The strings of the question and the warning come from the language library when it has
// them, else from the program.
bool LoadText(UINT id, char *buffer, int size) {
    return LoadLocalizedString(id, buffer, size) > 0;
}

void StartTuningProgram() {
    char path[512] = {};
    char program[256] = {};
    char parameters[256] = {};
    const bool programLoaded = LoadStringA(serverInstance, IDS_PERF_PROGRAM, program,
                                           sizeof program) > 0;
    const bool parametersLoaded = LoadStringA(serverInstance, IDS_PERF_PARAMETERS, parameters,
                                              sizeof parameters) > 0;
    HINSTANCE result = nullptr;
    if (programLoaded || parametersLoaded) {
        static_cast<void>(GetInstalledPath(path, 256));
        std::strncat(path, program, sizeof path - std::strlen(path) - 1);
        result = ShellExecuteA(mainWindowState.mainWindow, nullptr, path, parameters, nullptr,
                               SW_SHOW);
    }
    if (reinterpret_cast<std::uintptr_t>(result) > 32) {
        if (SingleWindowMode()) {
            // The tuning program takes the display over: this server ends.
            CloseDownAllClients();
            DispatchException = DispatchException | DispatchTerminate;
            state.terminateAfterStart = true;
        }
        return;
    }
    char warning[256] = {};
    if (LoadText(IDS_PERF_START_FAILED, warning, sizeof warning)) {
        MessageBoxA(nullptr, warning, nullptr, MB_ICONWARNING | MB_SETFOREGROUND);
    } else {
        LogLine(1, "Unable to find/open performance GUI app");
    }
}

void StartupCheck() {
    if (!state.firstTime) {
        return;
    }
    state.firstTime = false;
    state.exchange =
        instanceRecord != nullptr ? instanceRecord->calibration : state.ownExchange.data();
    ApplyDefaults();
    if (Get32(kExchangeAttached) != 0) {
        return;
    }
    // Stored values are taken; a missing one asks for its record.
    struct Stored {
        int item;
        int bit;
    };
    static const Stored kOrder[] = {
        {CFG_PERF_WIDE_LINES, 0}, {CFG_PERF_SPANS, 0},         {CFG_PERF_LINE_BATCH, 0},
        {CFG_PERF_THIN_LINES, 1}, {CFG_PERF_DASHED_LINES, 2}, {CFG_PERF_POLYGONS, 3},
        {CFG_PERF_RECTANGLES, 4}, {CFG_PERF_FILLED_ARCS, 5},  {CFG_PERF_THIN_ARCS, 6},
        {CFG_PERF_WIDE_ARCS, 7},  {CFG_PERF_POINTS, 8}};
    std::uint32_t missing = 0;
    for (const Stored &stored : kOrder) {
        const int value = GetPondInt(stored.item);
        if (value == 0) {
            missing |= 1u << stored.bit;
        } else if (stored.item == CFG_PERF_SPANS) {
            drawingSettings.spans = value;
        } else if (stored.item == CFG_PERF_LINE_BATCH) {
            drawingSettings.lineBatch = value;
        } else {
            for (int r = 0; r < 9; ++r) {
                if (kRecords[r].item == stored.item) {
                    Setting(r) = static_cast<std::uint8_t>(value);
                }
            }
        }
    }
    ExactDrawingOff = GetPondInt(CFG_EXACT_DRAWING) == 0;
    Set32(kExchangeRequest, missing);
    if (missing == 0) {
        return;
    }
    char text[513] = {};
    char caption[256] = {};
    const bool loaded = LoadText(IDS_PERF_QUESTION, text, sizeof text) &&
                        LoadText(IDS_PERF_CAPTION, caption, sizeof caption);
    if (!loaded || MessageBoxA(nullptr, text, caption,
                               MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND) != IDYES) {
        WriteDefaults();
        return;
    }
    StartTuningProgram();
}

} // namespace

int ScaledCalibrationCount(int startCount, const std::function<int(int)> &run) {
    std::int64_t n = startCount;
    int t = run(static_cast<int>(n));
    while (t > 0 && t < kSearchLimit && n * 8 <= 0x7FFFFFFF) {
        n *= 8;
        t = run(static_cast<int>(n));
    }
    if (t < 0) {
        t = kTargetTicks;
    }
    if (t == 0) {
        return 0;
    }
    const double scaled = static_cast<double>(kTargetTicks) / t * static_cast<double>(n) + 0.5;
    return scaled >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(scaled);
}

WideLineModes ChooseWideLineModes(const std::function<int(int, int)> &run) {
    WideLineModes modes{};
    const int pairs = run(kSpansAsLines, kLinePairs);
    const int batched = run(kSpansAsLines, kLineBatch);
    if (pairs + kModeMargin < batched) {
        modes.lineMode = kLinePairs;
        modes.best = pairs;
    } else {
        modes.lineMode = kLineBatch;
        modes.best = batched;
    }
    modes.patBlt = run(kSpansByPatBlt, modes.lineMode);
    if (modes.best + kModeMargin < modes.patBlt) {
        modes.spanMode = kSpansAsLines;
    } else {
        modes.spanMode = kSpansByPatBlt;
        modes.best = modes.patBlt;
    }
    return modes;
}

void HandleCalibrationMessage(WPARAM action) {
    switch (action) {
    case PERF_MEASURE:
    case PERF_APPLY:
        if (state.exchange != nullptr) {
            CalibrateDisplay(action);
        }
        return;
    case PERF_RESET:
        ApplyDefaults();
        PostToTuningProgram(PERF_RESET_DONE);
        return;
    case PERF_STARTUP_CHECK:
        StartupCheck();
        return;
    default:
        return;
    }
}

void PostCalibrationStart() {
    PostMessageA(mainWindowState.mainWindow, WM_X_PERF_TUNING, PERF_STARTUP_CHECK, 0);
}

std::uint8_t *CalibrationExchange() {
    return state.exchange;
}

void ResetCalibration() {
    state = CalibrationState{};
    drawingSettings = DrawingSettings{0, 0, 0, 0, 0, 0, 0, 0, 0, kSpansByPatBlt, kLineBatch};
    ExactDrawingOff = true;
    CalibrationRunning = false;
}
