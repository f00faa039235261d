#include "core/protocol/look_ahead.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include <qlmcfg.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/gc/validate_drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/request_codes.h"
#include "core/protocol/trace.h"
#include "core/regions/region.h"
#include "core/windows/window.h"
#include "os/io.h"

bool LookAheadEnabled = true;
bool ScrollMergeEnabled = true;
int LookAheadCounter = 0;

namespace {

// The geometry bits of ConfigureWindow: x, y, width, height and border width.
constexpr std::uint32_t GeometryBits = 0x1F;
// The PolyFillRectangle scan stops after this many rectangles examined plus removed.
constexpr int FillScanLimit = 101;

// A queued request read in its client's byte order; the bytes are never changed, so a request
// that stays queued runs exactly as it was sent.
struct Peeked {
    const std::uint8_t *bytes;
    bool swapped;

    [[nodiscard]] std::uint8_t Opcode() const { return bytes[0]; }
    [[nodiscard]] std::uint16_t Card16(std::uint32_t offset) const {
        const std::uint16_t value = LoadCard16(bytes + offset);
        return swapped ? ByteSwap16(value) : value;
    }
    [[nodiscard]] std::int16_t Int16(std::uint32_t offset) const {
        return static_cast<std::int16_t>(Card16(offset));
    }
    [[nodiscard]] std::uint32_t Card32(std::uint32_t offset) const {
        const std::uint32_t value = LoadCard32(bytes + offset);
        return swapped ? ByteSwap32(value) : value;
    }
    // The length in 4-byte units (the big-request form included).
    [[nodiscard]] std::uint32_t Units() const {
        const std::uint16_t units = Card16(2);
        return units != 0 ? units : Card32(4);
    }
};

bool Running() {
    return LookAheadEnabled && traceMode == 0;
}

// The next queued request after last (null: after the current one), or none.
std::uint8_t *Next(ClientPtr client, std::uint8_t *last) {
    return PeekNextRequest(last, client);
}

// Counts a MapWindow or ConfigureWindow candidate pair; false on every 101st.
bool CountCandidate() {
    if (LookAheadCounter++ > 100) {
        LookAheadCounter = 0;
        return false;
    }
    return true;
}

bool Intersect(const xRectangle &a, const xRectangle &b) {
    return b.x + b.width > a.x && b.y + b.height > a.y && a.x + a.width > b.x &&
           a.y + a.height > b.y;
}

xRectangle Rect(int x, int y, int width, int height) {
    return xRectangle{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
}

void CopyPiece(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc,
               const CopyAreaParams &copy, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    Region *exposed = gc->ops->CopyArea(source, destination, gc,
                                        copy.sourceX + x - copy.destinationX,
                                        copy.sourceY + y - copy.destinationY, width, height, x, y);
    RegionFree(exposed);
}

} // namespace

void LoadLookAheadOptions() {
    LookAheadEnabled = GetPondInt(CFG_NO_LOOKAHEAD) == 0;
    ScrollMergeEnabled = GetPondInt(CFG_NO_SCROLL_MERGE) == 0;
}

bool LookAheadCancelMapUnmap(ClientPtr client, WindowRecord *window) {
    // A mapped window must end up unmapped: only a pair on an unmapped window has no effect.
    if (!Running() || window->mapped) {
        return false;
    }
    std::uint8_t *next = Next(client, nullptr);
    if (next == nullptr || next[0] != X_UnmapWindow) {
        return false;
    }
    if (!CountCandidate()) {
        return false;
    }
    const Peeked unmap{next, client->swapped};
    if (unmap.Units() != 2 || unmap.Card32(4) != window->drawable.id) {
        return false;
    }
    SkipPeekedRequests(next, client, 1);
    return true;
}

void LookAheadMergeConfigures(ClientPtr client, XID windowId, std::uint32_t *mask,
                              std::uint32_t values[5]) {
    if (!Running() || (*mask & ~GeometryBits) != 0) {
        return;
    }
    std::uint8_t *last = nullptr;
    for (;;) {
        std::uint8_t *next = Next(client, last);
        if (next == nullptr || next[0] != X_ConfigureWindow) {
            return;
        }
        if (!CountCandidate()) {
            return;
        }
        const Peeked configure{next, client->swapped};
        const std::uint32_t nextMask = configure.Card16(8);
        if (configure.Card32(4) != windowId || (nextMask & ~GeometryBits) != 0 ||
            configure.Units() != 3u + static_cast<unsigned>(std::popcount(nextMask))) {
            return;
        }
        std::uint32_t offset = 12;
        for (std::uint32_t bit = 1; bit <= 16; bit <<= 1) {
            if ((nextMask & bit) == 0) {
                continue;
            }
            const std::uint32_t value = configure.Card32(offset);
            offset += 4;
            // The value's place in the list: one per lower bit of the mask.
            const int at = std::popcount(*mask & (bit - 1));
            if ((*mask & bit) == 0) {
                const int count = std::popcount(*mask);
                for (int i = count; i > at; --i) {
                    values[i] = values[i - 1];
                }
                *mask |= bit;
            }
            values[at] = value;
        }
        SkipPeekedRequests(next, client, 1);
        last = next;
    }
}

bool LookAheadCopyArea(ClientPtr client, XID sourceId, XID destinationId, XID gcId,
                       DrawableHeader *source, DrawableHeader *destination, GCRecord *gc,
                       CopyAreaParams *params) {
    if (!Running() || gc->alu != GXcopy || gc->graphicsExposures) {
        return false;
    }
    CopyAreaParams &c = *params;
    std::uint8_t *last = nullptr;
    for (;;) {
        std::uint8_t *next = Next(client, last);
        if (next == nullptr || next[0] != X_CopyArea) {
            return false;
        }
        const Peeked copy{next, client->swapped};
        if (copy.Units() != 7 || copy.Card32(4) != sourceId || copy.Card32(8) != destinationId ||
            copy.Card32(12) != gcId) {
            return false;
        }
        const int nextSourceX = copy.Int16(16);
        const int nextSourceY = copy.Int16(18);
        const xRectangle nextDestination =
            Rect(copy.Int16(20), copy.Int16(22), copy.Card16(24), copy.Card16(26));
        const xRectangle current = Rect(c.destinationX, c.destinationY, c.width, c.height);

        if (source != destination) {
            // The next copy paints over its destination: draw only what lies outside it.
            const xRectangle &n = nextDestination;
            if (!Intersect(current, n)) {
                return false;
            }
            const int top = std::max<int>(current.y, n.y);
            const int bottom = std::min<int>(current.y + current.height, n.y + n.height);
            CopyPiece(source, destination, gc, c, current.x, current.y, current.width,
                      top - current.y);
            CopyPiece(source, destination, gc, c, current.x, bottom, current.width,
                      current.y + current.height - bottom);
            CopyPiece(source, destination, gc, c, current.x, top, n.x - current.x, bottom - top);
            CopyPiece(source, destination, gc, c, n.x + n.width, top,
                      current.x + current.width - (n.x + n.width), bottom - top);
            return true;
        }

        const xRectangle nextSource =
            Rect(nextSourceX, nextSourceY, nextDestination.width, nextDestination.height);
        if (nextDestination.x == current.x && nextDestination.y == current.y &&
            nextDestination.width == current.width && nextDestination.height == current.height &&
            !Intersect(nextSource, current)) {
            // The next copy replaces ours whole and reads nothing ours wrote.
            c.sourceX = nextSourceX;
            c.sourceY = nextSourceY;
        } else if (c.sourceX == c.destinationX && nextDestination.x == c.destinationX &&
                   nextSourceX == nextDestination.x && nextDestination.width == c.width) {
            const int nextHeight = nextDestination.height;
            const int nextDestinationY = nextDestination.y;
            if (c.sourceY + c.height == nextSourceY &&
                c.destinationY + c.height == nextDestinationY) {
                // The band continues downward.
                c.height += nextHeight;
            } else if (!ScrollMergeEnabled) {
                return false;
            } else if (nextHeight == c.height && nextDestinationY == c.destinationY &&
                       nextSourceY == c.sourceY && std::abs(c.sourceY - c.destinationY) < c.height) {
                // Two equal scrolls become one by twice the distance.
                const int d = c.sourceY - c.destinationY;
                if (d >= 0) {
                    c.sourceY += d;
                    c.height -= d;
                } else {
                    c.destinationY -= d;
                    c.height += d;
                }
            } else if (std::abs(c.sourceY - c.destinationY) < c.height &&
                       std::abs(nextSourceY - nextDestinationY) < nextHeight &&
                       std::abs(c.destinationY - nextDestinationY) < nextHeight) {
                const int destinationY = std::min(c.destinationY, nextDestinationY);
                const int bottom =
                    std::max(c.destinationY + c.height, nextDestinationY + nextHeight);
                c.sourceY = std::min(c.sourceY, nextSourceY);
                c.destinationY = destinationY;
                c.height = bottom - destinationY;
            } else {
                return false;
            }
        } else {
            return false;
        }
        SkipPeekedRequests(next, client, 1);
        last = next;
    }
}

void LookAheadCopyPlane(ClientPtr client, XID sourceId, XID destinationId, XID gcId,
                        std::uint32_t plane, DrawableHeader *source, DrawableHeader *destination,
                        GCRecord *gc, CopyAreaParams *params) {
    if (!Running() || source == destination) {
        return;
    }
    std::uint8_t *last = nullptr;
    while (gc->alu == GXcopy && !gc->graphicsExposures) {
        std::uint8_t *next = Next(client, last);
        if (next == nullptr || next[0] != X_CopyPlane) {
            return;
        }
        const Peeked copy{next, client->swapped};
        if (copy.Units() != 8 || copy.Card32(4) != sourceId || copy.Card32(8) != destinationId ||
            copy.Card32(12) != gcId || copy.Card32(28) != plane ||
            copy.Int16(20) != params->destinationX || copy.Int16(22) != params->destinationY ||
            copy.Card16(24) != params->width || copy.Card16(26) != params->height) {
            return;
        }
        params->sourceX = copy.Int16(16);
        params->sourceY = copy.Int16(18);
        SkipPeekedRequests(next, client, 1);
        last = next;
    }
}

int LookAheadPolyFillRect(ClientPtr client, XID drawableId, XID gcId, GCRecord *gc,
                          xRectangle *rectangles, int count) {
    if (!Running() || count == 0) {
        return count;
    }
    std::uint8_t *next = Next(client, nullptr);
    if (next == nullptr || next[0] != X_PolyFillRectangle) {
        return count;
    }
    const Peeked fill{next, client->swapped};
    const std::uint64_t units = fill.Units();
    // The request's own header is 3 units, 4 with the big-request length.
    const std::uint64_t head = fill.Card16(2) != 0 ? 12 : 16;
    if (units < 3 || units * 4 < head || (units * 4 - head) % 8 != 0) {
        return count;
    }
    const std::uint32_t base = static_cast<std::uint32_t>(head) - 12;
    if (fill.Card32(base + 4) != drawableId || fill.Card32(base + 8) == gcId) {
        return count;
    }
    DrawableHeader *nextDrawable = nullptr;
    GCRecord *nextGC = nullptr;
    if (ValidateDrawableAndGC(client, drawableId, fill.Card32(base + 8), &nextDrawable,
                              &nextGC) != 0) {
        return count;
    }
    if (nextGC->alu != GXcopy || nextGC->clientClipType != CT_NONE ||
        gc->clientClipType != CT_NONE || nextGC->planemask != gc->planemask ||
        nextGC->subWindowMode != gc->subWindowMode) {
        return count;
    }
    if (nextGC->fillStyle == FillStippled &&
        (gc->fillStyle != FillStippled || gc->stipple != nextGC->stipple ||
         gc->patOrgX != nextGC->patOrgX || gc->patOrgY != nextGC->patOrgY)) {
        return count;
    }
    const auto nextCount = static_cast<int>((units * 4 - head) / 8);
    auto nextRect = [&fill, base](int i) {
        const std::uint32_t at = base + 12 + static_cast<std::uint32_t>(i) * 8;
        return Rect(fill.Int16(at), fill.Int16(at + 2), fill.Card16(at + 4),
                    fill.Card16(at + 6));
    };
    int examined = 0;
    int removed = 0;
    for (int c = count - 1; c >= 0 && examined + removed <= FillScanLimit; --c) {
        ++examined;
        xRectangle &r = rectangles[c];
        for (int n = nextCount - 1; n >= 0; --n) {
            const xRectangle cover = nextRect(n);
            const int cx2 = r.x + r.width;
            const int cy2 = r.y + r.height;
            const int nx2 = cover.x + cover.width;
            const int ny2 = cover.y + cover.height;
            if (cover.x <= r.x && cover.y <= r.y && nx2 >= cx2 && ny2 >= cy2) {
                for (int i = c; i + 1 < count; ++i) {
                    rectangles[i] = rectangles[i + 1];
                }
                --count;
                ++removed;
                break;
            }
            if (!Intersect(r, cover)) {
                continue;
            }
            if (cover.x <= r.x && nx2 >= cx2) {
                if (cover.y > r.y && ny2 >= cy2) {
                    r.height = static_cast<std::uint16_t>(cover.y - r.y);
                } else if (cover.y <= r.y && cy2 > ny2) {
                    r.height = static_cast<std::uint16_t>(cy2 - ny2);
                    r.y = static_cast<std::int16_t>(ny2);
                }
            }
            const int top = r.y;
            const int bottom = r.y + r.height;
            if (cover.y <= top && ny2 >= bottom) {
                if (cover.x > r.x && nx2 >= r.x + r.width) {
                    r.width = static_cast<std::uint16_t>(cover.x - r.x);
                } else if (cover.x <= r.x && r.x + r.width > nx2) {
                    r.width = static_cast<std::uint16_t>(r.x + r.width - nx2);
                    r.x = static_cast<std::int16_t>(nx2);
                }
            }
        }
    }
    return count;
}
