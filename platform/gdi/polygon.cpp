// Polygon: the inside filled with the DC's brush through its binary raster operation, the
// outline drawn with its pen. Pixel centres lie on whole coordinates; a pixel is inside when its
// centre is (under the DC's fill mode, alternate or winding); a centre on an edge counts when
// the inside lies to its right, or below a horizontal edge.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <windows.h>

#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/pen.h"
#include "platform/gdi/raster.h"
#include "platform/gdi/region.h"

namespace platform {

namespace {

struct Crossing {
    std::int64_t x; // the first pixel column whose centre is right of or on the edge
    int direction;  // +1 downward edge, -1 upward
};

// Ceiling of num / den for den > 0.
std::int64_t CeilDiv(std::int64_t num, std::int64_t den) {
    std::int64_t q = num / den;
    return (num % den != 0 && num > 0) ? q + 1 : q;
}

void FillInside(DCRecord &record, const POINT *points, int count, std::int64_t clipTop,
                std::int64_t clipBottom, std::uint8_t code) {
    std::int64_t top = points[0].y;
    std::int64_t bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min<std::int64_t>(top, points[i].y);
        bottom = std::max<std::int64_t>(bottom, points[i].y);
    }
    top = std::max(top, clipTop);
    bottom = std::min(bottom, clipBottom);
    const bool winding = record.state.polyFillMode == WINDING;
    std::vector<Crossing> crossings;
    std::vector<std::pair<std::int64_t, std::int64_t>> runs; // [from, to) of rows runsTop..
    std::vector<std::pair<std::int64_t, std::int64_t>> row;
    std::int64_t runsTop = top;
    auto flush = [&](std::int64_t y) {
        for (const auto &[from, to] : runs) {
            (void)BlitInto(record, from, runsTop, to - from, y - runsTop, nullptr, code);
        }
        runs.clear();
    };
    for (std::int64_t y = top; y < bottom; ++y) {
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const POINT &a = points[i];
            const POINT &b = points[(i + 1) % count];
            if (a.y == b.y) {
                continue;
            }
            const bool down = a.y < b.y;
            const POINT &p = down ? a : b;
            const POINT &q = down ? b : a;
            // Pixel centres lie on whole coordinates: row y meets edges with p.y <= y < q.y
            // (a horizontal edge's row belongs to the inside below it).
            if (y < p.y || y >= q.y) {
                continue;
            }
            const std::int64_t dy = static_cast<std::int64_t>(q.y) - p.y;
            const std::int64_t dx = static_cast<std::int64_t>(q.x) - p.x;
            // The crossing xc = p.x + (y - p.y) dx / dy; the first column on or right of it.
            const std::int64_t num = static_cast<std::int64_t>(p.x) * dy + (y - p.y) * dx;
            crossings.push_back({CeilDiv(num, dy), down ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing &l, const Crossing &r) { return l.x < r.x; });
        row.clear();
        int inside = 0;
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            inside = winding ? inside + crossings[i].direction : inside ^ 1;
            const std::int64_t from = crossings[i].x;
            const std::int64_t to = crossings[i + 1].x;
            if (inside != 0 && from < to) {
                if (!row.empty() && row.back().second == from) {
                    row.back().second = to;
                } else {
                    row.emplace_back(from, to);
                }
            }
        }
        // Rows with the same runs as the rows above go out as one rectangle each run.
        if (row != runs) {
            flush(y);
            runs.swap(row);
            runsTop = y;
        }
    }
    flush(bottom);
}

} // namespace

} // namespace platform

BOOL WINAPI Polygon(HDC hdc, const POINT *apt, int cpt) {
    platform::DCRecord *record = platform::LookupDC(hdc);
    if (record == nullptr || apt == nullptr || cpt < 2) {
        return FALSE;
    }
    const auto *brush = platform::LookupObjectOf<platform::BrushObject>(record->state.brush);
    if (brush != nullptr && brush->style != BS_NULL && cpt >= 3) {
        platform::DrawTarget bounds;
        if (platform::ResolveTarget(*record, bounds)) {
            const RECT box = platform::RegionBox(bounds.clip);
            const std::int64_t clipTop = box.top - static_cast<std::int64_t>(bounds.origin.y);
            const std::int64_t clipBottom = box.bottom - static_cast<std::int64_t>(bounds.origin.y);
            platform::FinishTarget(bounds);
            platform::FillInside(*record, apt, cpt, clipTop, clipBottom,
                                 platform::Rop2ToRop3(record->state.rop2));
        }
    }
    platform::LineState line;
    if (platform::BeginLine(*record, line)) {
        for (int i = 0; i < cpt; ++i) {
            const POINT &a = apt[i];
            const POINT &b = apt[(i + 1) % cpt];
            platform::DrawLine(line, a.x, a.y, b.x, b.y);
        }
        platform::FinishTarget(line.target);
    }
    return TRUE;
}
