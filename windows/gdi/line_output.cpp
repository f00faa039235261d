// The line output and its batch: one static store of 1632 bytes, cut into polylines. On 32-bit
// Windows it holds 204 points of 32-bit coordinates drawn by PolyPolyline; under Win32s, 408
// points of 16-bit coordinates handed to the thunk library, whose PolyPolyline takes them as
// they stand. The first call of any slot installs the set for the platform, which never
// changes afterwards.
#include "windows/gdi/line_output.h"

#include <qlmcfg.h>

#include "os/alloc.h"
#include "windows/gdi/drawing_settings.h"
#include "windows/host/win32s_thunk.h"
#include "windows/host/winmain.h"

namespace {

struct LineBatchStore {
    union {
        POINT wide[LineBatchPoints];
        POINTS narrow[2 * LineBatchPoints];
    } points;
    union {
        DWORD wide[LineBatchPoints];
        WORD narrow[2 * LineBatchPoints];
    } counts;
    int used = 0;      // points
    int polylines = 0; // entries of counts
};
static_assert(sizeof(LineBatchStore::points) == 1632);

LineBatchStore store;

bool Batching() {
    return PerfSetting(CFG_PERF_LINE_BATCH) == 3;
}

// The two layouts of the batch: 32-bit points flushed by PolyPolyline, 16-bit points flushed
// through the thunk library.
struct WideBatch {
    static constexpr int kCapacity = LineBatchPoints;
    static void Put(int at, int x, int y) { store.points.wide[at] = POINT{x, y}; }
    static void PutCount(int at, int count) { store.counts.wide[at] = static_cast<DWORD>(count); }
    static void Draw(HDC dc) {
        (void)PolyPolyline(dc, store.points.wide, store.counts.wide,
                           static_cast<DWORD>(store.polylines));
    }
};

struct NarrowBatch {
    static constexpr int kCapacity = 2 * LineBatchPoints;
    // 16-bit GDI keeps the low 16 bits of a coordinate.
    static void Put(int at, int x, int y) {
        store.points.narrow[at] = POINTS{static_cast<SHORT>(x), static_cast<SHORT>(y)};
    }
    static void PutCount(int at, int count) { store.counts.narrow[at] = static_cast<WORD>(count); }
    static void Draw(HDC dc) {
        (void)ThunkPolyPolyline(dc, store.points.narrow, store.counts.narrow,
                                static_cast<DWORD>(store.polylines));
    }
};

template <typename B> void Flush(HDC dc) {
    if (store.polylines > 0) {
        B::Draw(dc);
    }
    store.used = 0;
    store.polylines = 0;
}

template <typename B> void Append(const POINT *points, int count) {
    for (int i = 0; i < count; ++i) {
        B::Put(store.used + i, points[i].x, points[i].y);
    }
    store.used += count;
    B::PutCount(store.polylines++, count);
}

template <typename B> void BatchLineOut(HDC dc, int x1, int y1, int x2, int y2) {
    if (!Batching()) {
        (void)MoveToEx(dc, x1, y1, nullptr);
        (void)LineTo(dc, x2, y2);
        return;
    }
    if (store.used > B::kCapacity - 2 && store.polylines > 0) {
        Flush<B>(dc);
    }
    const POINT line[2] = {
        {x1, y1},
        {x2, y2}
    };
    Append<B>(line, 2);
}

template <typename B> void BatchRectOutlineOut(HDC dc, int x, int y, int width, int height) {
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
    if (store.used > B::kCapacity - 5) {
        Flush<B>(dc);
    }
    Append<B>(outline, 5);
}

// Without batching the polyline is drawn as 32-bit points on either platform.
void UnbatchedPolyline(HDC dc, const xPoint *points, int count, int xOffset, int yOffset) {
    static POINT local[LineBatchPoints];
    POINT *list = local;
    if (count > LineBatchPoints) {
        list = static_cast<POINT *>(ServerAlloc(static_cast<long>(count) * sizeof(POINT)));
        if (list == nullptr) {
            return;
        }
    }
    for (int i = 0; i < count; ++i) {
        list[i] = POINT{points[i].x + xOffset, points[i].y + yOffset};
    }
    (void)Polyline(dc, list, count);
    if (list != local) {
        ServerFree(list);
    }
}

template <typename B>
void BatchPolylineOut(HDC dc, const xPoint *points, int count, int xOffset, int yOffset) {
    if (count < 2) {
        return;
    }
    if (!Batching()) {
        UnbatchedPolyline(dc, points, count, xOffset, yOffset);
        return;
    }
    auto append = [&](int first, int n) {
        for (int i = 0; i < n; ++i) {
            B::Put(store.used + i, points[first + i].x + xOffset, points[first + i].y + yOffset);
        }
        store.used += n;
        B::PutCount(store.polylines++, n);
    };
    if (store.used + count > B::kCapacity) {
        Flush<B>(dc);
    }
    int next = 0;
    // Whole pieces: the last point sent starts the next piece.
    while (count - next > B::kCapacity) {
        append(next, B::kCapacity);
        Flush<B>(dc);
        next += B::kCapacity - 1;
    }
    append(next, count - next);
}

template <typename B> void BatchFlushLineOut(HDC dc) {
    Flush<B>(dc);
}

template <typename B>
constexpr LineOutputTable kLineOutputSet = {BatchLineOut<B>, BatchRectOutlineOut<B>,
                                            BatchPolylineOut<B>, BatchFlushLineOut<B>};

void SelectLineOutput() {
    LineOutput = Win32sPlatform ? kLineOutputSet<NarrowBatch> : kLineOutputSet<WideBatch>;
}

void SelectLineOut(HDC dc, int x1, int y1, int x2, int y2) {
    SelectLineOutput();
    LineOutput.LineOut(dc, x1, y1, x2, y2);
}

void SelectRectOutlineOut(HDC dc, int x, int y, int width, int height) {
    SelectLineOutput();
    LineOutput.RectOutlineOut(dc, x, y, width, height);
}

void SelectPolylineOut(HDC dc, const xPoint *points, int count, int xOffset, int yOffset) {
    SelectLineOutput();
    LineOutput.PolylineOut(dc, points, count, xOffset, yOffset);
}

void SelectFlushLineOut(HDC dc) {
    SelectLineOutput();
    LineOutput.FlushLineOut(dc);
}

constexpr LineOutputTable kSelectors = {SelectLineOut, SelectRectOutlineOut, SelectPolylineOut,
                                        SelectFlushLineOut};

} // namespace

LineOutputTable LineOutput = kSelectors;

void ResetLineOutput() {
    LineOutput = kSelectors;
    store.used = 0;
    store.polylines = 0;
}
