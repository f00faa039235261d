// Drawing with a DC's pen: the pixels of a line or shape outline in the pen's colour and the
// DC's binary raster operation, styled pens stepping through their dashes.
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/gdi/dc.h"

namespace platform {

struct DashPattern {
    int count;
    int lengths[6]; // on, off, on, off, ...
};

struct LineState {
    DrawTarget target;
    std::uint8_t code;
    std::uint32_t ink;
    std::uint32_t paper;
    bool opaque;
    DashPattern dashes;
    int dashIndex;
    int dashLeft;
};

// Prepares drawing with the DC's pen; false when nothing is to be drawn. FinishTarget ends it.
[[nodiscard]] bool BeginLine(DCRecord &dc, LineState &line);
// Sets the pixel (DC coordinates) in the pen's colour (on) or the gap colour (off, only when the
// background mode is opaque), clipped.
void Plot(LineState &line, std::int64_t x, std::int64_t y, bool on);
// Whether the next pixel of a styled line is in a dash; advances the pattern.
[[nodiscard]] bool StepDash(LineState &line);
// The line without its end point.
void DrawLine(LineState &line, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

} // namespace platform
