// The line output and its batch: one static store of 204 points, cut into polylines.
#include "windows/gdi/line_output.h"

#include <qlmcfg.h>

#include "os/alloc.h"
#include "windows/gdi/drawing_settings.h"

namespace {

struct LineBatch {
    POINT points[LineBatchPoints];
    DWORD counts[LineBatchPoints];
    int used = 0;      // points
    int polylines = 0; // entries of counts
};

LineBatch batch;

bool Batching() {
    return PerfSetting(CFG_PERF_LINE_BATCH) == 3;
}

void Flush(HDC dc) {
    if (batch.polylines > 0) {
        (void)PolyPolyline(dc, batch.points, batch.counts, static_cast<DWORD>(batch.polylines));
    }
    batch.used = 0;
    batch.polylines = 0;
}

void Append(const POINT *points, int count) {
    for (int i = 0; i < count; ++i) {
        batch.points[batch.used + i] = points[i];
    }
    batch.used += count;
    batch.counts[batch.polylines++] = static_cast<DWORD>(count);
}

void BatchLineOut(HDC dc, int x1, int y1, int x2, int y2) {
    if (!Batching()) {
        (void)MoveToEx(dc, x1, y1, nullptr);
        (void)LineTo(dc, x2, y2);
        return;
    }
    if (batch.used > LineBatchPoints - 2 && batch.polylines > 0) {
        Flush(dc);
    }
    const POINT line[2] = {
        {x1, y1},
        {x2, y2}
    };
    Append(line, 2);
}

void BatchRectOutlineOut(HDC dc, int x, int y, int width, int height) {
    const POINT outline[5] = {
        {x,         y         },
        {x + width, y         },
        {x + width, y + height},
        {x,         y + height},
        {x,         y         },
    };
    if (!Batching()) {
        (void)MoveToEx(dc, outline[0].x, outline[0].y, nullptr);
        for (int i = 1; i < 5; ++i) {
            (void)LineTo(dc, outline[i].x, outline[i].y);
        }
        return;
    }
    if (batch.used > LineBatchPoints - 5) {
        Flush(dc);
    }
    Append(outline, 5);
}

void BatchPolylineOut(HDC dc, const xPoint *points, int count, int xOffset, int yOffset) {
    if (count < 2) {
        return;
    }
    auto at = [&](int i) { return POINT{points[i].x + xOffset, points[i].y + yOffset}; };
    if (!Batching()) {
        static POINT local[LineBatchPoints];
        POINT *list = local;
        if (count > LineBatchPoints) {
            list = static_cast<POINT *>(ServerAlloc(static_cast<long>(count) * sizeof(POINT)));
            if (list == nullptr) {
                return;
            }
        }
        for (int i = 0; i < count; ++i) {
            list[i] = at(i);
        }
        (void)Polyline(dc, list, count);
        if (list != local) {
            ServerFree(list);
        }
        return;
    }
    if (batch.used + count > LineBatchPoints) {
        Flush(dc);
    }
    int next = 0;
    // Whole pieces: the last point sent starts the next piece.
    while (count - next > LineBatchPoints) {
        POINT piece[LineBatchPoints];
        for (int i = 0; i < LineBatchPoints; ++i) {
            piece[i] = at(next + i);
        }
        Append(piece, LineBatchPoints);
        Flush(dc);
        next += LineBatchPoints - 1;
    }
    POINT rest[LineBatchPoints];
    const int n = count - next;
    for (int i = 0; i < n; ++i) {
        rest[i] = at(next + i);
    }
    Append(rest, n);
}

void BatchFlushLineOut(HDC dc) {
    Flush(dc);
}

} // namespace

LineOutputTable LineOutput = {BatchLineOut, BatchRectOutlineOut, BatchPolylineOut,
                              BatchFlushLineOut};
