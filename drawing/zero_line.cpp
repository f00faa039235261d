// Zero-width lines: Bresenham stepping with runs merged into spans, clipping by closed-form
// equations, the last-pixel rule, and dash stepping.
#include "drawing/zero_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/wide_line.h"
#include "os/alloc.h"

namespace {

// The spans of one segment: at most one per scan line, in drawing order.
struct SpanBuffer {
    xPoint *points;
    int *widths;
    int capacity;
    int count;
    bool fresh; // the next pixel starts the segment
};

void Flush(DrawableHeader *drawable, GCRecord *gc, SpanBuffer *buffer) {
    if (buffer->count > 0) {
        gc->ops->FillSpans(drawable, gc, buffer->count, buffer->points, buffer->widths, false);
    }
    buffer->count = 0;
}

void OutputPixel(DrawableHeader *drawable, GCRecord *gc, SpanBuffer *buffer, int x, int y) {
    if (!buffer->fresh && buffer->count > 0 && buffer->points[buffer->count - 1].y == y) {
        xPoint &p = buffer->points[buffer->count - 1];
        ++buffer->widths[buffer->count - 1];
        if (x < p.x) {
            p.x = static_cast<std::int16_t>(x);
        }
        return;
    }
    if (buffer->count == buffer->capacity) {
        // Cannot happen for pixels inside the box; kept so that nothing is written past it.
        Flush(drawable, gc, buffer);
    }
    buffer->fresh = false;
    buffer->points[buffer->count] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    buffer->widths[buffer->count] = 1;
    ++buffer->count;
}

// A box limit compared with 32767 as an unsigned number.
int LimitBox(int v) {
    return static_cast<std::uint32_t>(v) > 32767u ? 32767 : v;
}

} // namespace

int ZeroLineOutcode(int x, int y, int xleft, int ytop, int xright, int ybottom) {
    int code = 0;
    if (x < xleft) {
        code |= OUT_LEFT;
    }
    if (x > xright) {
        code |= OUT_RIGHT;
    }
    if (y < ytop) {
        code |= OUT_ABOVE;
    }
    if (y > ybottom) {
        code |= OUT_BELOW;
    }
    return code;
}

int ClipZeroWidthLine(int xleft, int ytop, int xright, int ybottom, int *x1, int *y1, int *x2,
                      int *y2, unsigned adx, unsigned ady, int *clip1, int *clip2, unsigned octant,
                      unsigned bias, int outcode1, int outcode2) {
    // Coordinates reach beyond 16 bits once the drawable origin is added, so the products of
    // the equations are formed in 64 bits (equal to the 32-bit results wherever those fit).
    std::int64_t px1 = *x1, py1 = *y1, px2 = *x2, py2 = *y2;
    std::int64_t ox1 = px1, oy1 = py1, ox2 = px2, oy2 = py2;
    int c1 = 0;
    int c2 = 0;
    bool swapped = false;
    const bool xMajor = (octant & YMAJOR) == 0;
    const std::uint64_t b = bias;
    const std::uint64_t dx = adx;
    const std::uint64_t dy = ady;
    while (true) {
        if ((outcode1 & outcode2) != 0) {
            if (swapped) {
                std::swap(outcode1, outcode2);
            }
            *clip1 = outcode1;
            *clip2 = outcode2;
            return -1;
        }
        if ((outcode1 | outcode2) == 0) {
            if (swapped) {
                std::swap(px1, px2);
                std::swap(py1, py2);
                std::swap(c1, c2);
            }
            *x1 = static_cast<int>(px1);
            *y1 = static_cast<int>(py1);
            *x2 = static_cast<int>(px2);
            *y2 = static_cast<int>(py2);
            *clip1 = c1;
            *clip2 = c2;
            return 1;
        }
        if (outcode1 == 0) {
            std::swap(px1, px2);
            std::swap(py1, py2);
            std::swap(ox1, ox2);
            std::swap(oy1, oy2);
            std::swap(outcode1, outcode2);
            std::swap(c1, c2);
            swapped = !swapped;
        }
        c1 |= outcode1;
        // The first outcode bit in the order left, above, right, below decides the edge.
        const bool yDecreasing = (octant & YDECREASING) != 0;
        const bool xDecreasing = (octant & XDECREASING) != 0;
        int side = OUT_BELOW;
        for (int bit : {OUT_LEFT, OUT_ABOVE, OUT_RIGHT}) {
            if ((outcode1 & bit) != 0) {
                side = bit;
                break;
            }
        }
        const bool vertical = side == OUT_LEFT || side == OUT_RIGHT; // a left or right clip
        const bool lowSide = side == OUT_LEFT || side == OUT_ABOVE;
        std::int64_t edge;
        std::int64_t nearU;
        std::int64_t farU;
        if (vertical) {
            edge = side == OUT_LEFT ? xleft : xright;
            px1 = edge;
            nearU = lowSide ? edge - ox1 : ox1 - edge;
            farU = lowSide ? ox2 - edge : edge - ox2;
        } else {
            edge = side == OUT_ABOVE ? ytop : ybottom;
            py1 = edge;
            nearU = lowSide ? edge - oy1 : oy1 - edge;
            farU = lowSide ? oy2 - edge : edge - oy2;
        }
        const bool near = nearU <= 32767;
        const std::uint64_t u = static_cast<std::uint64_t>(near ? nearU : farU);
        const std::int64_t anchor = vertical ? (near ? oy1 : oy2) : (near ? ox1 : ox2);
        const bool decreasing = vertical ? yDecreasing : xDecreasing;
        bool negate = near ? decreasing : !decreasing;
        if (swapped) {
            negate = !negate;
        }
        std::uint64_t t;
        if (vertical) {
            if (xMajor) {
                // 1, 2, 2B, 1B
                const bool one = near != swapped;
                t = one ? (2 * u * dy + dx - b) / (2 * dx) : (2 * u * dy + dx + b - 1) / (2 * dx);
            } else if (near) {
                t = !swapped ? (2 * u * dy - dy + b - 1) / (2 * dx) + 1
                             : (2 * u * dy - dy - b) / (2 * dx) + 1;
            } else {
                t = !swapped ? (2 * u * dy + dy - b) / (2 * dx)
                             : (2 * u * dy + dy + b - 1) / (2 * dx);
            }
        } else {
            if (!xMajor) {
                // 7, 8, 8B, 7B
                const bool seven = near != swapped;
                t = seven ? (2 * u * dx + dy - b) / (2 * dy) : (2 * u * dx + dy + b - 1) / (2 * dy);
            } else if (near) {
                t = !swapped ? (2 * u * dx - dx + b - 1) / (2 * dy) + 1
                             : (2 * u * dx - dx - b) / (2 * dy) + 1;
            } else {
                t = !swapped ? (2 * u * dx + dx - b) / (2 * dy)
                             : (2 * u * dx + dx + b - 1) / (2 * dy);
            }
        }
        std::int64_t st = static_cast<std::int64_t>(t);
        if (negate) {
            st = -st;
        }
        if (vertical) {
            py1 = anchor + st;
        } else {
            px1 = anchor + st;
        }
        outcode1 = ZeroLineOutcode(static_cast<int>(px1), static_cast<int>(py1), xleft, ytop,
                                   xright, ybottom);
    }
}

void miZeroWidthLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    if (count <= 0) {
        return;
    }
    int xleft = 0;
    int ytop = 0;
    int xright = drawable->width - 1;
    int ybottom = drawable->height - 1;
    int xorg = 0;
    int yorg = 0;
    if (gc->translate != 0) {
        xorg = drawable->x;
        yorg = drawable->y;
        xleft = xorg;
        ytop = yorg;
        xright = xorg + drawable->width - 1;
        ybottom = yorg + drawable->height - 1;
    }
    xright = LimitBox(xright);
    ybottom = LimitBox(ybottom);
    const long spans =
        std::max(static_cast<long>(xright) - xleft + 1, static_cast<long>(ybottom) - ytop + 1);
    if (spans <= 0) {
        return;
    }
    SpanBuffer buffer{};
    buffer.points = static_cast<xPoint *>(ServerAlloc(spans * static_cast<long>(sizeof(xPoint))));
    buffer.widths = static_cast<int *>(ServerAlloc(spans * static_cast<long>(sizeof(int))));
    if (buffer.points == nullptr || buffer.widths == nullptr) {
        ServerFree(buffer.points);
        ServerFree(buffer.widths);
        return;
    }
    buffer.capacity = static_cast<int>(spans);

    const int firstX = points[0].x + xorg;
    const int firstY = points[0].y + yorg;
    int x2 = firstX;
    int y2 = firstY;
    int oc2 = ZeroLineOutcode(x2, y2, xleft, ytop, xright, ybottom);
    int x = x2;
    int y = y2;
    int clip2 = 0;
    for (int i = 1; i < count; ++i) {
        Flush(drawable, gc, &buffer);
        const int x1 = x2;
        const int y1 = y2;
        const int oc1 = oc2;
        if (mode == CoordModePrevious) {
            x2 = points[i].x + x1;
            y2 = points[i].y + y1;
        } else {
            x2 = points[i].x + xorg;
            y2 = points[i].y + yorg;
        }
        oc2 = ZeroLineOutcode(x2, y2, xleft, ytop, xright, ybottom);
        unsigned octant = 0;
        int adx = x2 - x1;
        int signdx = 1;
        if (adx < 0) {
            adx = -adx;
            signdx = -1;
            octant |= XDECREASING;
        }
        int ady = y2 - y1;
        int signdy = 1;
        if (ady < 0) {
            ady = -ady;
            signdy = -1;
            octant |= YDECREASING;
        }
        const bool xMajor = adx > ady;
        std::int64_t e1;
        std::int64_t e2;
        std::int64_t e;
        int length;
        if (xMajor) {
            e1 = 2 * static_cast<std::int64_t>(ady);
            e2 = e1 - 2 * static_cast<std::int64_t>(adx);
            e = e1 - adx;
            length = adx;
        } else {
            octant |= YMAJOR;
            e1 = 2 * static_cast<std::int64_t>(adx);
            e2 = e1 - 2 * static_cast<std::int64_t>(ady);
            e = e1 - ady;
            length = ady;
        }
        int nx1 = x1;
        int ny1 = y1;
        int nx2 = x2;
        int ny2 = y2;
        int clip1 = 0;
        clip2 = 0;
        if ((oc1 | oc2) != 0) {
            if (ClipZeroWidthLine(xleft, ytop, xright, ybottom, &nx1, &ny1, &nx2, &ny2,
                                  static_cast<unsigned>(adx), static_cast<unsigned>(ady), &clip1,
                                  &clip2, octant, 0, oc1, oc2) == -1) {
                continue;
            }
            length = xMajor ? std::abs(nx2 - nx1) : std::abs(ny2 - ny1);
            if (clip2 != 0) {
                ++length;
            }
            if (clip1 != 0) {
                const std::int64_t cdx = std::abs(nx1 - x1);
                const std::int64_t cdy = std::abs(ny1 - y1);
                e += xMajor ? cdy * e2 + (cdx - cdy) * e1 : cdx * e2 + (cdy - cdx) * e1;
            }
        }
        x = nx1;
        y = ny1;
        const std::int64_t e3 = e2 - e1;
        e -= e1;
        buffer.fresh = true;
        for (int step = 0; step < length; ++step) {
            OutputPixel(drawable, gc, &buffer, x, y);
            e += e1;
            if (xMajor) {
                if (e >= 0) {
                    y += signdy;
                    e += e3;
                }
                x += signdx;
            } else {
                if (e >= 0) {
                    x += signdx;
                    e += e3;
                }
                y += signdy;
            }
        }
    }
    if (count > 1 && clip2 == 0 && gc->capStyle != CapNotLast &&
        (x2 != firstX || y2 != firstY || count == 2)) {
        if (buffer.count == 0) {
            buffer.fresh = true;
        }
        OutputPixel(drawable, gc, &buffer, x, y);
    }
    Flush(drawable, gc, &buffer);
    ServerFree(buffer.points);
    ServerFree(buffer.widths);
}

void ZeroWidthDashedLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count,
                          xPoint *points) {
    gc->lineWidth = 1;
    miWideDashedLines(drawable, gc, mode, count, points);
    gc->lineWidth = 0;
}

void StepDash(int distance, int *index, const std::uint8_t *dash, int count, int *offset) {
    if (count <= 0) {
        return;
    }
    int i = *index;
    int o = *offset;
    if (distance < dash[i] - o) {
        *offset = o + distance;
        return;
    }
    distance -= dash[i] - o;
    if (++i == count) {
        i = 0;
    }
    int total = 0;
    for (int k = 0; k < count; ++k) {
        total += dash[k];
    }
    if (total > 0 && distance >= total) {
        distance %= total;
    }
    while (distance >= dash[i]) {
        distance -= dash[i];
        if (++i == count) {
            i = 0;
        }
    }
    *index = i;
    *offset = distance;
}
