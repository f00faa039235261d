// Cosmetic pens: MoveToEx, LineTo, Polyline, PolyPolyline. A line sets every pixel from its
// start up to, not including, its end, stepping the major axis one pixel at a time; styled
// pens alternate dashes and gaps along the line.
#include <cstdlib>

#include <windows.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/pen.h"
#include "platform/gdi/raster.h"

namespace platform {

namespace {

DashPattern PatternOf(int style) {
    switch (style) {
    case PS_DASH:
        return {
            2, {18, 6}
        };
    case PS_DOT:
        return {
            2, {3, 3}
        };
    case PS_DASHDOT:
        return {
            4, {9, 6, 3, 6}
        };
    case PS_DASHDOTDOT:
        return {
            6, {9, 3, 3, 3, 3, 3}
        };
    default:
        return {0, {}};
    }
}

} // namespace

void Plot(LineState &line, std::int64_t x, std::int64_t y, bool on) {
    if (!on && !line.opaque) {
        return;
    }
    x += line.target.origin.x;
    y += line.target.origin.y;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX ||
        !RegionContains(line.target.clip, static_cast<int>(x), static_cast<int>(y))) {
        return;
    }
    Surface &surface = *line.target.surface;
    std::uint32_t p = on ? line.ink : line.paper;
    std::uint32_t mask = PixelMask(surface.format);
    if (surface.format == PixelFormat::Rgb32) {
        auto *pixel = reinterpret_cast<std::uint32_t *>(surface.Row(static_cast<int>(y))) + x;
        *pixel = EvaluateRop3(line.code, p, 0, *pixel) & mask;
    } else {
        const int px = static_cast<int>(x);
        const int py = static_cast<int>(y);
        SetSurfacePixel(surface, px, py,
                        EvaluateRop3(line.code, p, 0, SurfacePixel(surface, px, py)) & mask);
    }
}

bool StepDash(LineState &line) {
    if (line.dashes.count == 0) {
        return true;
    }
    bool on = line.dashIndex % 2 == 0;
    if (--line.dashLeft == 0) {
        line.dashIndex = (line.dashIndex + 1) % line.dashes.count;
        line.dashLeft = line.dashes.lengths[line.dashIndex];
    }
    return on;
}

// The pixels of the line from (x0, y0) toward (x1, y1), without the end point. At major step
// i (a major steps, b minor) the minor offset is floor((2ib + a) / 2a): half-way ties step,
// whichever way the line runs. x is the major axis only when it is strictly longer.
void DrawLine(LineState &line, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    const std::int64_t adx = std::llabs(x1 - x0);
    const std::int64_t ady = std::llabs(y1 - y0);
    const int sx = x1 >= x0 ? 1 : -1;
    const int sy = y1 >= y0 ? 1 : -1;
    const bool xMajor = adx > ady;
    const std::int64_t a = xMajor ? adx : ady;
    const std::int64_t b = xMajor ? ady : adx;
    std::int64_t error = a; // 2ib + a - 2a * offset
    std::int64_t x = x0;
    std::int64_t y = y0;
    for (std::int64_t i = 0; i < a; ++i) {
        Plot(line, x, y, StepDash(line));
        error += 2 * b;
        if (error >= 2 * a) {
            error -= 2 * a;
            if (xMajor) {
                y += sy;
            } else {
                x += sx;
            }
        }
        if (xMajor) {
            x += sx;
        } else {
            y += sy;
        }
    }
}

// Prepares drawing with the DC's pen; false when nothing is to be drawn.
bool BeginLine(DCRecord &dc, LineState &line) {
    const PenObject *pen = LookupObjectOf<PenObject>(dc.state.pen);
    if (pen == nullptr || pen->style == PS_NULL || !ResolveTarget(dc, line.target)) {
        return false;
    }
    PixelFormat format = line.target.surface->format;
    line.code = Rop2ToRop3(dc.state.rop2);
    line.ink = DevicePixel(pen->colour, format);
    line.paper = DevicePixel(dc.state.bkColour, format);
    line.opaque = dc.state.bkMode == OPAQUE;
    line.dashes = PatternOf(pen->style);
    line.dashIndex = 0;
    line.dashLeft = line.dashes.count > 0 ? line.dashes.lengths[0] : 0;
    return true;
}

} // namespace platform

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return platform::SetDCPoint(hdc, &platform::DCState::position, {x, y}, lppt);
}

BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
    return platform::GetDCPoint(hdc, &platform::DCState::position, lppt);
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
    platform::DCRecord *record = platform::LookupDC(hdc);
    if (record == nullptr) {
        return FALSE;
    }
    platform::LineState line;
    if (platform::BeginLine(*record, line)) {
        platform::DrawLine(line, record->state.position.x, record->state.position.y, x, y);
        platform::FinishTarget(line.target);
    }
    record->state.position = {x, y};
    return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT *apt, int cpt) {
    platform::DCRecord *record = platform::LookupDC(hdc);
    if (record == nullptr || apt == nullptr || cpt < 2) {
        return FALSE;
    }
    platform::LineState line;
    if (platform::BeginLine(*record, line)) {
        for (int i = 1; i < cpt; ++i) {
            platform::DrawLine(line, apt[i - 1].x, apt[i - 1].y, apt[i].x, apt[i].y);
        }
        platform::FinishTarget(line.target);
    }
    return TRUE;
}

BOOL WINAPI PolyPolyline(HDC hdc, const POINT *apt, const DWORD *asz, DWORD csz) {
    platform::DCRecord *record = platform::LookupDC(hdc);
    if (record == nullptr || apt == nullptr || asz == nullptr) {
        return FALSE;
    }
    for (DWORD i = 0; i < csz; ++i) {
        if (asz[i] < 2) {
            return FALSE;
        }
    }
    platform::LineState line;
    if (!platform::BeginLine(*record, line)) {
        return TRUE;
    }
    const POINT *points = apt;
    for (DWORD i = 0; i < csz; ++i) {
        line.dashIndex = 0;
        line.dashLeft = line.dashes.count > 0 ? line.dashes.lengths[0] : 0;
        for (DWORD j = 1; j < asz[i]; ++j) {
            platform::DrawLine(line, points[j - 1].x, points[j - 1].y, points[j].x, points[j].y);
        }
        points += asz[i];
    }
    platform::FinishTarget(line.target);
    return TRUE;
}
