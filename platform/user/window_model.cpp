// The window model: where windows are, which is on top, which is active and has the focus,
// and what of each shows. Every change of geometry, stacking or visibility goes through
// ApplyWindowPos, which works out again what the windows in the part of the screen it touched
// show and adds the newly uncovered parts to the update regions (the pixels of a window that
// moves go with it). What each window shows is kept between changes.
#include "platform/user/window_model.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/gdi/display.h"
#include "platform/gdi/surface.h"
#include "platform/user/message_queue.h"
#include "platform/user/non_client.h"
#include "platform/user/save_bits.h"
#include "platform/user/window.h"
#include "platform/user/window_dc.h"

namespace platform {

namespace {

constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
constexpr int kCaption = 19;
constexpr int kScrollBar = 16;

std::vector<HWND> zOrder;    // top-level windows, top first
int ownedTopLevels = 0;      // top-level windows in zOrder that have an owner
bool zOrderUnsorted = false; // a style was set directly: the order's rules may not hold
HWND activeWindow = nullptr;
HWND focusWindow = nullptr;
std::set<HWND> hiddenWithOwner; // owned windows hidden because their owner was minimised
int defaultPlacements = 0;      // CW_USEDEFAULT windows placed so far, for the cascade

RECT ScreenRect() {
    DisplayMode mode = CurrentDisplayMode();
    return RECT{0, 0, mode.width, mode.height};
}

bool IsTopLevel(const WindowRecord *window) {
    return window->parent == nullptr;
}

bool IsMinimised(const WindowRecord *window) {
    return (window->style & WS_MINIMIZE) != 0;
}

// The border thickness without the caption: what a maximised window hides beyond the screen.
int BorderThickness(DWORD style) {
    if ((style & WS_THICKFRAME) != 0) {
        return kThickFrame;
    }
    if ((style & WS_DLGFRAME) != 0) {
        return kDialogFrame;
    }
    if ((style & WS_BORDER) != 0) {
        return kBorder;
    }
    return 0;
}

// The window's client rectangle relative to its window rectangle's corner.
RECT ClientInWindow(const WindowRecord *window) {
    int width = window->rect.right - window->rect.left;
    int height = window->rect.bottom - window->rect.top;
    if (IsTopLevel(window) && IsMinimised(window)) {
        // A minimised window's client area is its icon on the small caption.
        return IconicIconSquare(width, height);
    }
    RECT insets = FrameInsets(window->style, window->exStyle);
    RECT client{insets.left, insets.top, width - insets.right, height - insets.bottom};
    if ((window->style & WS_VSCROLL) != 0) {
        client.right -= kScrollBar;
    }
    if ((window->style & WS_HSCROLL) != 0) {
        client.bottom -= kScrollBar;
    }
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

// The screen position of the parent's client origin (0, 0 for a top-level window).
POINT ParentOrigin(const WindowRecord *window) {
    if (window->parent == nullptr) {
        return POINT{0, 0};
    }
    RECT parentClient = ClientScreenRect(window->parent);
    return POINT{parentClient.left, parentClient.top};
}

RECT Offset(RECT r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

bool IsShown(HWND hwnd) {
    return IsWindowVisible(hwnd) != FALSE;
}

// The default maximised placement of a top-level window and its limits.
MINMAXINFO DefaultMinMax(const WindowRecord *window) {
    RECT screen = ScreenRect();
    int border = BorderThickness(window->style);
    MINMAXINFO info{};
    info.ptMaxSize = POINT{screen.right + 2 * border, screen.bottom + 2 * border};
    info.ptMaxPosition = POINT{-border, -border};
    RECT insets = FrameInsets(window->style, window->exStyle);
    info.ptMinTrackSize = POINT{insets.left + insets.right + 100, insets.top + insets.bottom};
    info.ptMaxTrackSize = POINT{screen.right + 2 * border + 12, screen.bottom + 2 * border + 12};
    return info;
}

MINMAXINFO AskMinMax(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    MINMAXINFO info = DefaultMinMax(window);
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

// The rectangle a top-level takes maximised, as the window's limits give it; false when the
// window went while it was asked.
bool MaximisedPlace(HWND hwnd, RECT &place) {
    MINMAXINFO info = AskMinMax(hwnd);
    if (LookupWindow(hwnd) == nullptr) {
        return false;
    }
    place = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y,
                 info.ptMaxPosition.x + info.ptMaxSize.x, info.ptMaxPosition.y + info.ptMaxSize.y};
    return true;
}

// What a shown window shows, in screen coordinates, kept between changes. A change works out
// again only the windows that meet the part of the screen it touched (see Rework), so its cost
// follows the windows it overlaps, not all windows.
struct ShownParts {
    RectSet inside;  // the part of the window rectangle that shows
    RectSet client;  // the part a DC of the client area draws on (children cut out when the
                     // window has WS_CLIPCHILDREN)
    RECT outer;      // the window and client rectangles the parts were worked out with
    RECT clientRect;
    std::size_t insideCompactAt = 16; // rectangles at which each region is merged again
    std::size_t clientCompactAt = 16;
};

std::unordered_map<HWND, ShownParts> shownParts; // shown windows only
RECT partsScreen{};                              // the screen the parts were worked out for
bool partsBuilt = false;
RectSet staleArea; // screen area changed behind the model's back (a style set directly)
bool reworkWholeScreen = false; // test driver: every change works out all, with no shortcut

// What a window showed before a change within the area the change touched (nothing when it
// did not show), and whether it shows anything there now: only there can it show more.
struct Visit {
    HWND hwnd;
    ShownParts before;
    bool showsInArea = false;
};

bool Meets(const RECT &rect, const RectSet &area) {
    for (const RECT &r : area.Rects()) {
        if (rect.left < r.right && r.left < rect.right && rect.top < r.bottom &&
            r.top < rect.bottom) {
            return true;
        }
    }
    return false;
}

// Whether any pixel of set lies in area (area is a few rectangles).
bool Meets(const RectSet &set, const RectSet &area) {
    return std::any_of(set.Rects().begin(), set.Rects().end(),
                       [&](const RECT &r) { return Meets(r, area); });
}

RectSet Within(const RECT &rect, const RectSet &area) {
    RectSet part = area;
    part.Intersect(rect);
    return part;
}

// What of set lies in area (set may be large, area is a few rectangles).
RectSet Within(const RectSet &set, const RectSet &area) {
    RectSet part;
    RECT bounds = area.Bounds();
    for (const RECT &r : set.Rects()) {
        if (RectEmpty(RectIntersection(r, bounds))) {
            continue;
        }
        for (const RECT &a : area.Rects()) {
            RECT overlap = RectIntersection(r, a);
            if (!RectEmpty(overlap)) {
                part.AddDisjoint(overlap);
            }
        }
    }
    return part;
}

// Replaces what a region shows within area (what it shows now lies in area); before gets
// (when given) what it showed there. The pieces left by the cuts are merged again once they
// have doubled, so that a window under many changes keeps a region of few rectangles.
void ReplaceWithin(RectSet &region, std::size_t &compactAt, const RectSet &area,
                   const RectSet &now, RectSet *before) {
    if (reworkWholeScreen) {
        // The test driver's reference: the plain operations.
        if (before != nullptr) {
            *before = Within(region, area);
        }
        region.Subtract(area);
    } else {
        region.Subtract(area, before);
    }
    region.AddDisjoint(now);
    if (region.Rects().size() > compactAt) {
        // Bands may cut some shapes more finely than the pieces were: kept only when fewer.
        RectSet merged = region;
        merged.Coalesce();
        if (merged.Rects().size() < region.Rects().size()) {
            region = std::move(merged);
        }
        compactAt = std::max<std::size_t>(16, 2 * region.Rects().size());
    }
}

// Forgets what a window and its descendants show (they are hidden or gone).
void DropParts(HWND hwnd) {
    shownParts.erase(hwnd);
    for (HWND child : ChildWindows(hwnd)) {
        DropParts(child);
    }
}

// Works out again, within area, what a shown window and its descendants show; inside is the
// part of area the window may show in (already cut by its ancestors and the windows above).
// Outside area what they show stays as it was.
void ReworkTree(HWND hwnd, const RectSet &inside, const RectSet &area,
                std::vector<Visit> *visits) {
    // Its visit comes before its children's; what it showed is filled in at the end.
    std::size_t visit = visits != nullptr ? visits->size() : 0;
    if (visits != nullptr) {
        visits->push_back(Visit{hwnd, {}, !inside.Empty()});
    }
    RECT outer = WindowScreenRect(hwnd);
    RECT client = ClientScreenRect(hwnd);
    RectSet visible = inside;
    visible.Intersect(client);
    // Children: newest on top; each is cut by the ones above it. Every child is looked at,
    // whatever its place: one that moved with its parent is in area where it was and is.
    std::vector<HWND> children = ChildWindows(hwnd);
    RectSet covered;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!IsShown(*it)) {
            DropParts(*it);
            continue;
        }
        RECT childRect = WindowScreenRect(*it);
        RectSet childInside = visible;
        childInside.Subtract(covered);
        childInside.Intersect(childRect);
        ReworkTree(*it, childInside, area, visits);
        covered.Add(Within(childRect, area));
    }
    const WindowRecord *window = LookupWindow(hwnd);
    RectSet own = visible;
    if (window != nullptr && (window->style & WS_CLIPCHILDREN) != 0) {
        own.Subtract(covered);
    }
    ShownParts &parts = shownParts[hwnd];
    // Only what it showed in area is compared with what shows now: the rest is unchanged.
    ShownParts *before = visits != nullptr ? &(*visits)[visit].before : nullptr;
    if (before != nullptr) {
        before->outer = parts.outer;
        before->clientRect = parts.clientRect;
    }
    ReplaceWithin(parts.inside, parts.insideCompactAt, area, inside,
                  before != nullptr ? &before->inside : nullptr);
    ReplaceWithin(parts.client, parts.clientCompactAt, area, own,
                  before != nullptr ? &before->client : nullptr);
    parts.outer = outer;
    parts.clientRect = client;
}

// Where each top-level window stands in the Z order, as a key that grows from the top down:
// the places of the windows a change meets are compared without walking the order, and
// GetWindow steps through it in one look-up. A window that moves takes a key between its new
// neighbours'; only when they leave no room between them are all keys given again.
constexpr long long kKeySpacing = 1LL << 32;
std::unordered_map<HWND, long long> zKeyOf;
std::map<long long, HWND> zByKey;

void RekeyAll() {
    zKeyOf.clear();
    zByKey.clear();
    long long key = 0;
    for (HWND hwnd : zOrder) {
        zKeyOf[hwnd] = key;
        zByKey.emplace(key, hwnd);
        key += kKeySpacing;
    }
}

void DropKey(HWND hwnd) {
    auto key = zKeyOf.find(hwnd);
    if (key != zKeyOf.end()) {
        zByKey.erase(key->second);
        zKeyOf.erase(key);
    }
}

// Gives zOrder[place] a key between its neighbours' (which have theirs).
void KeyAt(std::size_t place) {
    HWND hwnd = zOrder[place];
    DropKey(hwnd);
    bool hasAbove = place > 0;
    bool hasBelow = place + 1 < zOrder.size();
    long long above = hasAbove ? zKeyOf.at(zOrder[place - 1]) : 0;
    long long below = hasBelow ? zKeyOf.at(zOrder[place + 1]) : 0;
    long long key = 0;
    if (hasAbove && hasBelow) {
        if (below - above < 2) {
            RekeyAll();
            return;
        }
        key = above + (below - above) / 2;
    } else if (hasBelow) {
        if (below < std::numeric_limits<long long>::min() / 2) {
            RekeyAll();
            return;
        }
        key = below - kKeySpacing;
    } else if (hasAbove) {
        if (above > std::numeric_limits<long long>::max() / 2) {
            RekeyAll();
            return;
        }
        key = above + kKeySpacing;
    }
    zKeyOf[hwnd] = key;
    zByKey.emplace(key, hwnd);
}

// The top-level window just above or below one in the Z order (null at either end or for a
// window not in it).
HWND ZNeighbour(HWND hwnd, bool below) {
    auto key = zKeyOf.find(hwnd);
    if (key == zKeyOf.end()) {
        return nullptr;
    }
    auto at = zByKey.find(key->second);
    if (below) {
        ++at;
        return at != zByKey.end() ? at->second : nullptr;
    }
    return at != zByKey.begin() ? std::prev(at)->second : nullptr;
}

// The screen cut into square cells, each listing the top-level windows whose rectangle meets
// it: the windows a change or a point can concern are found without looking at all of them.
// Windows are listed whatever their state (hidden, minimised); the parts of rectangles off the
// screen are in no cell. Each listing holds the window's rectangle, so that the windows of a
// cell that miss what is asked about are passed over without looking them up.
class TopLevelGrid {
  public:
    static constexpr int kCell = 64;

    struct Listing {
        HWND hwnd;
        RECT rect;
    };

    // Empties the grid for a screen of this size.
    void Reset(const RECT &newScreen) {
        screen = newScreen;
        columns = std::max<LONG>(1, (screen.right + kCell - 1) / kCell);
        rows = std::max<LONG>(1, (screen.bottom + kCell - 1) / kCell);
        cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), {});
        spans.clear();
    }

    [[nodiscard]] const RECT &Screen() const { return screen; }

    // Lists a window under the cells its rectangle meets now (dropping its old ones).
    void Place(HWND hwnd, const RECT &rect) {
        Span span = SpanOf(rect);
        auto old = spans.find(hwnd);
        if (old != spans.end()) {
            if (old->second.span == span) {
                if (std::memcmp(&old->second.rect, &rect, sizeof(RECT)) != 0) {
                    old->second.rect = rect;
                    ForEachCell(span, [&](std::vector<Listing> &cell) {
                        for (Listing &listing : cell) {
                            if (listing.hwnd == hwnd) {
                                listing.rect = rect;
                            }
                        }
                    });
                }
                return;
            }
            Unlist(hwnd, old->second.span);
        }
        spans[hwnd] = Placed{span, rect};
        ForEachCell(span, [&](std::vector<Listing> &cell) { cell.push_back({hwnd, rect}); });
    }

    void Remove(HWND hwnd) {
        auto old = spans.find(hwnd);
        if (old != spans.end()) {
            Unlist(hwnd, old->second.span);
            spans.erase(old);
        }
    }

    // Adds to out the windows whose rectangle meets rect (some more than once).
    void Collect(const RECT &rect, std::vector<HWND> &out) {
        ForEachCell(SpanOf(rect), [&](std::vector<Listing> &cell) {
            for (const Listing &listing : cell) {
                if (listing.rect.left < rect.right && rect.left < listing.rect.right &&
                    listing.rect.top < rect.bottom && rect.top < listing.rect.bottom) {
                    out.push_back(listing.hwnd);
                }
            }
        });
    }

    // How many cells rect meets.
    [[nodiscard]] long CellCount(const RECT &rect) const {
        Span span = SpanOf(rect);
        return span.Empty() ? 0 : (span.right - span.left) * (span.bottom - span.top);
    }

    [[nodiscard]] long TotalCells() const { return columns * rows; }

    // Whether a window is listed exactly under the cells of rect, with rect (test checks).
    [[nodiscard]] bool ListedAt(HWND hwnd, const RECT &rect) const {
        auto placed = spans.find(hwnd);
        if (placed == spans.end() || !(placed->second.span == SpanOf(rect)) ||
            std::memcmp(&placed->second.rect, &rect, sizeof(RECT)) != 0) {
            return false;
        }
        bool all = true;
        const_cast<TopLevelGrid *>(this)->ForEachCell(
            placed->second.span, [&](std::vector<Listing> &cell) {
                all = all && std::count_if(cell.begin(), cell.end(), [&](const Listing &l) {
                                 return l.hwnd == hwnd &&
                                        std::memcmp(&l.rect, &rect, sizeof(RECT)) == 0;
                             }) == 1;
            });
        return all;
    }

    [[nodiscard]] std::size_t Listed() const { return spans.size(); }

  private:
    // Cells [left, right) x [top, bottom).
    struct Span {
        long left = 0;
        long top = 0;
        long right = 0;
        long bottom = 0;
        [[nodiscard]] bool Empty() const { return left >= right || top >= bottom; }
        bool operator==(const Span &) const = default;
    };

    struct Placed {
        Span span;
        RECT rect;
    };

    [[nodiscard]] Span SpanOf(const RECT &rect) const {
        RECT on = RectIntersection(rect, screen);
        if (RectEmpty(on)) {
            return Span{};
        }
        return Span{on.left / kCell, on.top / kCell,
                    std::min<long>(columns, (on.right - 1) / kCell + 1),
                    std::min<long>(rows, (on.bottom - 1) / kCell + 1)};
    }

    template <typename Visit>
    void ForEachCell(const Span &span, Visit visit) {
        for (long row = span.top; row < span.bottom; ++row) {
            for (long column = span.left; column < span.right; ++column) {
                visit(cells[static_cast<std::size_t>(row * columns + column)]);
            }
        }
    }

    void Unlist(HWND hwnd, const Span &span) {
        ForEachCell(span, [&](std::vector<Listing> &cell) {
            auto at = std::find_if(cell.begin(), cell.end(),
                                   [&](const Listing &l) { return l.hwnd == hwnd; });
            if (at != cell.end()) {
                *at = cell.back();
                cell.pop_back();
            }
        });
    }

    RECT screen{};
    long columns = 1;
    long rows = 1;
    std::vector<std::vector<Listing>> cells{1};
    std::unordered_map<HWND, Placed> spans;
};

TopLevelGrid topLevelGrid;

// The grid, listed again from the windows when the screen changed size.
TopLevelGrid &Grid() {
    RECT screen = ScreenRect();
    const RECT &listed = topLevelGrid.Screen();
    if (screen.right != listed.right || screen.bottom != listed.bottom) {
        topLevelGrid.Reset(screen);
        for (HWND hwnd : zOrder) {
            if (const WindowRecord *window = LookupWindow(hwnd)) {
                topLevelGrid.Place(hwnd, window->rect);
            }
        }
    }
    return topLevelGrid;
}

// Lists a top-level window where its rectangle is now.
void IndexTopLevel(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window != nullptr && IsTopLevel(window)) {
        Grid().Place(hwnd, window->rect);
    }
}

// The top-level windows that may meet area (on the screen), and always, when it is one,
// changed: from the top of the Z order down. Some may not meet it; none that does is missing.
std::vector<HWND> TopLevelsMeeting(const RectSet &area, HWND changed) {
    TopLevelGrid &grid = Grid();
    long cells = 0;
    for (const RECT &r : area.Rects()) {
        cells += grid.CellCount(r);
    }
    if (cells * 4 > grid.TotalCells() * 3) {
        return zOrder; // most of the screen: every window is as cheap to look at
    }
    std::vector<HWND> found;
    for (const RECT &r : area.Rects()) {
        grid.Collect(r, found);
    }
    if (zKeyOf.contains(changed)) {
        found.push_back(changed);
    }
    std::vector<std::pair<long long, HWND>> ordered;
    ordered.reserve(found.size());
    for (HWND hwnd : found) {
        auto key = zKeyOf.find(hwnd);
        if (key != zKeyOf.end()) {
            ordered.emplace_back(key->second, hwnd);
        }
    }
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    found.clear();
    for (const auto &entry : ordered) {
        found.push_back(entry.second);
    }
    return found;
}

// Whether a shown top-level window's kept parts hold nothing in area and were worked out
// for where it and its client area are now.
bool KeepsNothingIn(HWND hwnd, const WindowRecord &window, const RectSet &area) {
    auto kept = shownParts.find(hwnd);
    if (kept == shownParts.end() || !IsShown(hwnd)) {
        return false;
    }
    const ShownParts &parts = kept->second;
    RECT client = Offset(ClientInWindow(&window), window.rect.left, window.rect.top);
    return std::memcmp(&parts.outer, &window.rect, sizeof(RECT)) == 0 &&
           std::memcmp(&parts.clientRect, &client, sizeof(RECT)) == 0 &&
           !Meets(parts.inside, area);
}

// Works out again what every window shows within area (screen coordinates). Only what shows
// in area can have changed: it holds every place a window was or is at that moved, was
// resized, restacked, shown, hidden or restyled. changed (a top-level window, or null) is
// looked at even when its rectangle is now empty. visits gets the windows looked at with
// what they showed before, top-level windows from the top down and each before its children
// (newest first); desktopGained what the desktop shows now and did not.
void Rework(RectSet area, HWND changed, std::vector<Visit> *visits, RectSet *desktopGained) {
    RECT screen = ScreenRect();
    area.Intersect(screen);
    if (area.Empty()) {
        return;
    }
    // Within area: what the shown top-level windows above leave uncovered. Once they cover it
    // all, the windows below only lose what they showed there.
    RectSet uncovered = area;
    RectSet wasCovered; // within area: what top-level windows showed before (all disjoint)
    for (HWND hwnd : TopLevelsMeeting(area, changed)) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (window == nullptr) {
            continue;
        }
        RECT outer = window->rect; // a top-level window's rectangle is in screen coordinates
        if (hwnd != changed && !Meets(outer, area)) {
            continue;
        }
        if (hwnd != changed && !reworkWholeScreen && !Meets(outer, uncovered) &&
            KeepsNothingIn(hwnd, *window, area)) {
            // Covered within area by the windows above and showing nothing there before: it
            // and its descendants (which show only inside it) show there what they showed,
            // nothing, and keep their parts. Below a window that covers the change, only the
            // windows that lose something are worked out again.
            continue;
        }
        if (!IsShown(hwnd)) {
            auto old = shownParts.find(hwnd);
            if (desktopGained != nullptr && old != shownParts.end()) {
                wasCovered.AddDisjoint(Within(old->second.inside, area));
            }
            DropParts(hwnd);
            continue;
        }
        RectSet inside = Within(outer, uncovered);
        if (desktopGained != nullptr && visits != nullptr) {
            // Its visit holds what it showed in area before.
            std::size_t visit = visits->size();
            ReworkTree(hwnd, inside, area, visits);
            wasCovered.AddDisjoint((*visits)[visit].before.inside);
        } else {
            if (desktopGained != nullptr) {
                auto old = shownParts.find(hwnd);
                if (old != shownParts.end()) {
                    wasCovered.AddDisjoint(Within(old->second.inside, area));
                }
            }
            ReworkTree(hwnd, inside, area, visits);
        }
        uncovered.Subtract(outer);
    }
    if (desktopGained != nullptr) {
        // The desktop shows what no window covers: it gains what was covered and is not.
        *desktopGained = Within(wasCovered, uncovered);
    }
}

RectSet WholeArea() {
    constexpr LONG kFar = 0x3FFFFFFF;
    return RectSet(RECT{-kFar, -kFar, kFar, kFar});
}

// Brings the kept parts up to date with what changed without the model (the first use, a
// new screen size, styles set directly); nothing is exposed by it.
void EnsureParts() {
    RECT screen = ScreenRect();
    if (!partsBuilt || screen.right != partsScreen.right || screen.bottom != partsScreen.bottom) {
        shownParts.clear();
        staleArea.Clear();
        partsScreen = screen;
        partsBuilt = true;
        Rework(WholeArea(), nullptr, nullptr, nullptr);
        return;
    }
    if (!staleArea.Empty()) {
        RectSet area = std::move(staleArea);
        staleArea.Clear();
        Rework(area, nullptr, nullptr, nullptr);
    }
}

// The top-level windows whose place in the Z order among the shown ones differs between two
// orders: every shown window but a longest run kept in the same order.
std::vector<HWND> Reordered(const std::vector<HWND> &before, const std::vector<HWND> &after) {
    std::unordered_map<HWND, int> oldPlace;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (IsShown(before[i])) {
            oldPlace[before[i]] = static_cast<int>(i);
        }
    }
    std::vector<HWND> shown;
    std::vector<int> places;
    for (HWND hwnd : after) {
        auto place = oldPlace.find(hwnd);
        if (place != oldPlace.end() && IsShown(hwnd)) {
            shown.push_back(hwnd);
            places.push_back(place->second);
        }
    }
    // Longest increasing run of old places, with the links to recover it.
    std::vector<int> tails; // index into places of the smallest tail of each run length
    std::vector<int> previous(places.size(), -1);
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), places[i],
                                   [&](int index, int value) { return places[index] < value; });
        if (at != tails.begin()) {
            previous[i] = *(at - 1);
        }
        if (at == tails.end()) {
            tails.push_back(static_cast<int>(i));
        } else {
            *at = static_cast<int>(i);
        }
    }
    std::vector<bool> kept(places.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[i]) {
        kept[i] = true;
    }
    std::vector<HWND> moved;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!kept[i]) {
            moved.push_back(shown[i]);
        }
    }
    return moved;
}

// Marks as changed the places of the shown windows that a change of the Z order moved. mover
// is the window the change was for, whose places the caller marks when they matter: when it
// alone moved (a raise, a new window placed at the top), nothing is.
void NoteReordered(const std::vector<HWND> &before, HWND mover, RectSet &area) {
    if (before == zOrder) {
        return;
    }
    auto same = [&] {
        std::size_t i = 0;
        std::size_t j = 0;
        for (;;) {
            while (i < before.size() && before[i] == mover) {
                ++i;
            }
            while (j < zOrder.size() && zOrder[j] == mover) {
                ++j;
            }
            if (i == before.size() || j == zOrder.size()) {
                return i == before.size() && j == zOrder.size();
            }
            if (before[i++] != zOrder[j++]) {
                return false;
            }
        }
    };
    if (same()) {
        return;
    }
    for (HWND hwnd : Reordered(before, zOrder)) {
        area.Add(WindowScreenRect(hwnd));
    }
}

void AddToUpdate(HWND hwnd, const RectSet &area, bool erase) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || area.Empty()) {
        return;
    }
    window->update.Add(area);
    NoteUpdateGrown(hwnd);
    window->erase = window->erase || erase;
    NotePaintPending();
    NoteClientChangeUnderSavedBits(hwnd, area);
}

// A window's client part in client coordinates, and its frame part in window coordinates:
// all of them, or what lies in area (screen coordinates).
RectSet ClientPart(const ShownParts &parts, const RectSet *area = nullptr) {
    RectSet part = area != nullptr ? Within(parts.client, *area) : parts.client;
    part.Offset(-parts.clientRect.left, -parts.clientRect.top);
    return part;
}

RectSet FramePart(const ShownParts &parts, const RectSet *area = nullptr) {
    RectSet part = area != nullptr ? Within(parts.inside, *area) : parts.inside;
    part.Subtract(parts.clientRect);
    part.Offset(-parts.outer.left, -parts.outer.top);
    return part;
}

// Adds to each window's update region what it shows now and did not before (relative to the
// window: the pixels of a window that moves go with it), marks the frames that show more, and
// paints what the desktop shows more. A window whose client area was resized (fresh) shows
// everything anew; one whose frame was (freshFrame) its whole frame. Returns the windows that
// got any of it, in the order the visits came: top-level windows from the top down, each
// before its children. area is what the change touched: outside it what the windows show is
// as it was (a window that moved shows only inside it, where it was and is).
std::vector<HWND> ExposeNewlyVisible(const std::vector<Visit> &visits, const RectSet &area,
                                     const RectSet &desktopGained, HWND fresh,
                                     HWND freshFrame) {
    PaintDesktop(desktopGained);
    std::vector<HWND> exposed;
    for (const Visit &visit : visits) {
        if (!visit.showsInArea && visit.hwnd != fresh && visit.hwnd != freshFrame &&
            !reworkWholeScreen) {
            continue; // it shows nothing in area now, and elsewhere what it showed
        }
        auto now = shownParts.find(visit.hwnd);
        WindowRecord *window = LookupWindow(visit.hwnd);
        if (now == shownParts.end() || window == nullptr) {
            continue;
        }
        RectSet gained = visit.hwnd == fresh ? ClientPart(now->second)
                                             : ClientPart(now->second, &area);
        RectSet frame = visit.hwnd == fresh || visit.hwnd == freshFrame
                            ? FramePart(now->second)
                            : FramePart(now->second, &area);
        if (visit.hwnd != fresh) {
            gained.Subtract(ClientPart(visit.before));
            if (visit.hwnd != freshFrame) {
                frame.Subtract(FramePart(visit.before));
            }
        }
        if (gained.Empty() && frame.Empty()) {
            continue;
        }
        AddToUpdate(visit.hwnd, gained, true);
        window->frameUpdate = window->frameUpdate || !frame.Empty();
        exposed.push_back(visit.hwnd);
    }
    return exposed;
}

// The part of a window that shows, worked out from nothing (no kept parts).
RectSet VisibleFromScratch(HWND hwnd, bool clientOnly) {
    if (!IsShown(hwnd)) {
        return RectSet();
    }
    RectSet region(ScreenRect());
    region.Intersect(clientOnly ? ClientScreenRect(hwnd) : WindowScreenRect(hwnd));
    // Ancestors' client areas, and whatever lies above each level.
    HWND level = hwnd;
    for (;;) {
        const WindowRecord *window = LookupWindow(level);
        if (window == nullptr) {
            return RectSet();
        }
        if (window->parent == nullptr) {
            for (HWND above : zOrder) {
                if (above == level) {
                    break;
                }
                if (IsShown(above)) {
                    region.Subtract(WindowScreenRect(above));
                }
            }
            break;
        }
        region.Intersect(ClientScreenRect(window->parent));
        std::vector<HWND> siblings = ChildWindows(window->parent);
        auto self = std::find(siblings.begin(), siblings.end(), level);
        for (auto it = self + 1; it < siblings.end(); ++it) {
            if (IsShown(*it)) {
                region.Subtract(WindowScreenRect(*it));
            }
        }
        level = window->parent;
    }
    const WindowRecord *window = LookupWindow(hwnd);
    if (clientOnly && (window->style & WS_CLIPCHILDREN) != 0) {
        for (HWND child : ChildWindows(hwnd)) {
            if (IsShown(child)) {
                region.Subtract(WindowScreenRect(child));
            }
        }
    }
    return region;
}

// What a window move does to the screen: the pixels of the part that showed go with the
// window, as far as they show at the new place.
void CarryPixels(const RectSet &shownBefore, const RectSet &shownAfter, int dx, int dy) {
    if ((dx == 0 && dy == 0) || shownBefore.Empty()) {
        return;
    }
    RectSet carried = shownBefore;
    carried.Offset(dx, dy);
    carried.Intersect(shownAfter);
    Surface &screen = ScreenSurface();
    carried.Intersect(RECT{0, 0, screen.width, screen.height});
    std::size_t pixelBytes = static_cast<std::size_t>(BytesPerPixel(screen.format));
    std::vector<std::uint8_t> copy;
    // Every piece is read before any is written, as the pieces may overlap their sources.
    for (const RECT &r : carried.Rects()) {
        std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * pixelBytes;
        for (LONG y = r.top; y < r.bottom; ++y) {
            const std::uint8_t *from = screen.Row(y - dy) + (r.left - dx) * pixelBytes;
            copy.insert(copy.end(), from, from + rowBytes);
        }
    }
    std::size_t offset = 0;
    for (const RECT &r : carried.Rects()) {
        std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * pixelBytes;
        for (LONG y = r.top; y < r.bottom; ++y) {
            std::memcpy(screen.Row(y) + r.left * pixelBytes, copy.data() + offset, rowBytes);
            offset += rowBytes;
        }
    }
}

// What Windows sends at once to the windows a change uncovered: WM_NCPAINT for a frame that
// shows more, then WM_ERASEBKGND for a client area that does. WM_PAINT follows from the queue.
void SendUncoveredPaints(const std::vector<HWND> &windows) {
    for (HWND hwnd : windows) {
        WindowRecord *window = LookupWindow(hwnd);
        if (window == nullptr || !IsShown(hwnd)) {
            continue;
        }
        if (window->frameUpdate) {
            SendMessageA(hwnd, WM_NCPAINT, 1, 0);
            if ((window = LookupWindow(hwnd)) == nullptr) {
                continue;
            }
            window->frameUpdate = false;
        }
        if (window->erase && !window->update.Empty()) {
            HDC dc = GetDC(hwnd);
            LRESULT erased = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(hwnd, dc);
            if (erased != 0 && (window = LookupWindow(hwnd)) != nullptr) {
                window->erase = false;
            }
        }
    }
}

// Owned windows stay above their owners; topmost windows above the others.
void SortZOrderFully() {
    std::stable_partition(zOrder.begin(), zOrder.end(), [](HWND hwnd) {
        const WindowRecord *window = LookupWindow(hwnd);
        return window != nullptr && (window->exStyle & WS_EX_TOPMOST) != 0;
    });
    for (std::size_t pass = 0; pass < zOrder.size() + 1; ++pass) {
        bool moved = false;
        for (std::size_t i = 0; i < zOrder.size(); ++i) {
            const WindowRecord *window = LookupWindow(zOrder[i]);
            if (window == nullptr || window->owner == nullptr) {
                continue;
            }
            auto owner = std::find(zOrder.begin(), zOrder.end(), window->owner);
            auto index = static_cast<std::size_t>(owner - zOrder.begin());
            if (owner != zOrder.end() && index < i) {
                HWND ownedWindow = zOrder[i];
                zOrder.erase(zOrder.begin() + static_cast<std::ptrdiff_t>(i));
                zOrder.insert(zOrder.begin() + static_cast<std::ptrdiff_t>(index), ownedWindow);
                moved = true;
            }
        }
        if (!moved) {
            break;
        }
    }
    RekeyAll();
    zOrderUnsorted = false;
}

// Keeps the order rules after one window was put at place (the others kept theirs). When the
// window's new neighbours show that the rules still hold, as for most raises and new windows,
// only its key changes and false is returned; otherwise the whole order is sorted again, and
// before gets the order as it was before the move (oldPlace: where the window was, past the
// end when it was not there): others may have moved, the caller marks their places.
bool SortZOrder(HWND hwnd, std::size_t place, std::size_t oldPlace, std::vector<HWND> &before,
                bool *moved = nullptr) {
    const WindowRecord *window = LookupWindow(hwnd);
    auto topmost = [](HWND other) {
        const WindowRecord *record = LookupWindow(other);
        return record != nullptr && (record->exStyle & WS_EX_TOPMOST) != 0;
    };
    bool keeps = !zOrderUnsorted && !reworkWholeScreen && ownedTopLevels == 0 && window != nullptr;
    if (keeps && topmost(hwnd)) {
        keeps = place == 0 || topmost(zOrder[place - 1]);
    } else if (keeps) {
        keeps = place + 1 == zOrder.size() || !topmost(zOrder[place + 1]);
    }
    if (moved != nullptr) {
        *moved = !keeps || place != oldPlace;
    }
    if (keeps) {
        KeyAt(place);
        return false;
    }
    before = zOrder;
    before.erase(before.begin() + static_cast<std::ptrdiff_t>(place));
    if (oldPlace <= before.size()) {
        before.insert(before.begin() + static_cast<std::ptrdiff_t>(oldPlace), hwnd);
    }
    SortZOrderFully();
    return true;
}

// Puts a top-level window at its new place in the Z order; returns and fills before as
// SortZOrder does. moved tells whether the order may have changed at all.
bool Restack(HWND hwnd, HWND insertAfter, std::vector<HWND> &before, bool &moved) {
    auto it = std::find(zOrder.begin(), zOrder.end(), hwnd);
    moved = false;
    if (it == zOrder.end()) {
        return false;
    }
    auto oldPlace = static_cast<std::size_t>(it - zOrder.begin());
    WindowRecord *window = LookupWindow(hwnd);
    // Its new place, counted in the order without it: the top, the bottom, or just below
    // insertAfter (the top when insertAfter is not in the order).
    std::size_t place = 0;
    if (insertAfter == HWND_TOPMOST) {
        window->exStyle |= WS_EX_TOPMOST;
    } else if (insertAfter == HWND_NOTOPMOST) {
        window->exStyle &= ~WS_EX_TOPMOST;
    } else if (insertAfter == HWND_BOTTOM) {
        window->exStyle &= ~WS_EX_TOPMOST;
        place = zOrder.size() - 1;
    } else if (insertAfter != HWND_TOP && insertAfter != hwnd) {
        auto after = std::find(zOrder.begin(), zOrder.end(), insertAfter);
        if (after != zOrder.end()) {
            auto at = static_cast<std::size_t>(after - zOrder.begin());
            place = at < oldPlace ? at + 1 : at;
        }
    }
    // Only the windows between its old and new places move (a raise near the top of a long
    // order moves few).
    auto begin = zOrder.begin();
    auto from = static_cast<std::ptrdiff_t>(oldPlace);
    auto to = static_cast<std::ptrdiff_t>(place);
    if (place < oldPlace) {
        std::rotate(begin + to, begin + from, begin + from + 1);
    } else if (place > oldPlace) {
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    }
    return SortZOrder(hwnd, place, oldPlace, before, &moved);
}

// The window to activate when the active one goes: the highest shown, enabled, not
// minimised top-level window other than the one going.
HWND NextToActivate(HWND going) {
    for (HWND hwnd : zOrder) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (hwnd != going && window != nullptr && IsShown(hwnd) && !IsMinimised(window) &&
            (window->style & WS_DISABLED) == 0) {
            return hwnd;
        }
    }
    return nullptr;
}

void SendFocusChange(HWND from, HWND to) {
    focusWindow = to;
    if (from != nullptr && IsWindow(from)) {
        SendMessageA(from, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    }
    if (to != nullptr && IsWindow(to) && focusWindow == to) {
        SendMessageA(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(from), 0);
    }
}

// Whether the keyboard focus is the window or one of its descendants.
bool FocusWithin(HWND hwnd) {
    return focusWindow != nullptr && (focusWindow == hwnd || IsDescendantWindow(hwnd, focusWindow));
}

int ProgramOf(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    return window != nullptr ? window->program : -1;
}

void SendActivateApp(int program, BOOL active) {
    if (program < 0) {
        return;
    }
    for (HWND hwnd : std::vector<HWND>(zOrder)) {
        if (ProgramOf(hwnd) == program) {
            SendMessageA(hwnd, WM_ACTIVATEAPP, static_cast<WPARAM>(active), 0);
        }
    }
}

WPARAM SizeType(const WindowRecord *window) {
    if ((window->style & WS_MINIMIZE) != 0) {
        return SIZE_MINIMIZED;
    }
    if ((window->style & WS_MAXIMIZE) != 0) {
        return SIZE_MAXIMIZED;
    }
    return SIZE_RESTORED;
}

} // namespace

RECT FrameInsets(DWORD style, DWORD) {
    int border = BorderThickness(style);
    RECT insets{border, border, border, border};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        insets.top += kCaption;
    }
    return insets;
}

RECT WindowScreenRect(HWND hwnd) {
    if (hwnd == GetDesktopWindow()) {
        return ScreenRect();
    }
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return RECT{0, 0, 0, 0};
    }
    POINT origin = ParentOrigin(window);
    return Offset(window->rect, origin.x, origin.y);
}

RECT ClientScreenRect(HWND hwnd) {
    if (hwnd == GetDesktopWindow()) {
        return ScreenRect();
    }
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return RECT{0, 0, 0, 0};
    }
    RECT rect = WindowScreenRect(hwnd);
    RECT client = ClientInWindow(window);
    return Offset(client, rect.left, rect.top);
}

const std::vector<HWND> &ZOrder() {
    return zOrder;
}

HWND TopLevelOf(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    while (window != nullptr && window->parent != nullptr) {
        hwnd = window->parent;
        window = LookupWindow(hwnd);
    }
    return hwnd;
}

bool AnyOwnedWindow() {
    return ownedTopLevels > 0;
}

std::vector<HWND> TopLevelsAt(POINT point) {
    auto contains = [&](HWND hwnd) {
        const WindowRecord *window = LookupWindow(hwnd);
        return window != nullptr && IsShown(hwnd) && point.x >= window->rect.left &&
               point.x < window->rect.right && point.y >= window->rect.top &&
               point.y < window->rect.bottom;
    };
    std::vector<HWND> found;
    TopLevelGrid &grid = Grid();
    RECT pixel{point.x, point.y, point.x + 1, point.y + 1};
    if (grid.CellCount(pixel) == 0) {
        // Off the screen: no cell lists the windows there.
        std::copy_if(zOrder.begin(), zOrder.end(), std::back_inserter(found), contains);
        return found;
    }
    std::vector<HWND> listed;
    grid.Collect(pixel, listed);
    std::vector<std::pair<long long, HWND>> ordered;
    for (HWND hwnd : listed) {
        auto key = zKeyOf.find(hwnd);
        if (key != zKeyOf.end() && contains(hwnd)) {
            ordered.emplace_back(key->second, hwnd);
        }
    }
    std::sort(ordered.begin(), ordered.end());
    for (const auto &entry : ordered) {
        found.push_back(entry.second);
    }
    return found;
}

RectSet VisibleScreenRegion(HWND hwnd, bool clientOnly) {
    if (hwnd == GetDesktopWindow()) {
        return VisibleScreenRegionFromScratch(hwnd, clientOnly);
    }
    EnsureParts();
    auto parts = shownParts.find(hwnd);
    if (parts == shownParts.end()) {
        // Shown windows all have parts; any other shows nothing.
        return IsShown(hwnd) ? VisibleFromScratch(hwnd, clientOnly) : RectSet();
    }
    return clientOnly ? parts->second.client : parts->second.inside;
}

RectSet VisibleScreenRegionFromScratch(HWND hwnd, bool clientOnly) {
    if (hwnd == GetDesktopWindow()) {
        RectSet desktop(ScreenRect());
        for (HWND above : zOrder) {
            if (IsShown(above)) {
                desktop.Subtract(WindowScreenRect(above));
            }
        }
        return desktop;
    }
    return VisibleFromScratch(hwnd, clientOnly);
}

void NoteWindowStyleChange(HWND hwnd) {
    // WS_EX_TOPMOST set or cleared directly: the next restack sorts the whole order.
    zOrderUnsorted = true;
    if (LookupWindow(hwnd) == nullptr) {
        return;
    }
    if (partsBuilt) {
        staleArea.Add(WindowScreenRect(hwnd));
    }
    NoteChangeUnderSavedBits(RectSet(WindowScreenRect(hwnd)), hwnd);
}

void ReworkWholeScreenForTest(bool on) {
    reworkWholeScreen = on;
}

std::string WindowModelIndexProblemForTest() {
    if (zKeyOf.size() != zOrder.size() || zByKey.size() != zOrder.size()) {
        return "keys for " + std::to_string(zKeyOf.size()) + "/" + std::to_string(zByKey.size()) +
               " windows, " + std::to_string(zOrder.size()) + " in the Z order";
    }
    for (std::size_t i = 0; i < zOrder.size(); ++i) {
        auto key = zKeyOf.find(zOrder[i]);
        if (key == zKeyOf.end() || zByKey[key->second] != zOrder[i]) {
            return "Z order place " + std::to_string(i) + " has no key";
        }
        if (i > 0 && zKeyOf[zOrder[i - 1]] >= key->second) {
            return "the keys do not grow down the Z order at place " + std::to_string(i);
        }
    }
    if (topLevelGrid.Listed() != zOrder.size()) {
        return "the grid lists " + std::to_string(topLevelGrid.Listed()) + " windows, not " +
               std::to_string(zOrder.size());
    }
    for (HWND hwnd : zOrder) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (window == nullptr || !Grid().ListedAt(hwnd, window->rect)) {
            return "a window is not listed where it is";
        }
    }
    if (!zOrderUnsorted && ownedTopLevels == 0) {
        // What a raise that changes one key relies on (with owned windows the order is always
        // sorted in full).
        auto topmost = [](HWND hwnd) {
            return (LookupWindow(hwnd)->exStyle & WS_EX_TOPMOST) != 0;
        };
        if (!std::is_partitioned(zOrder.begin(), zOrder.end(), topmost)) {
            return "a topmost window is below another";
        }
    }
    int owned = 0;
    for (HWND hwnd : zOrder) {
        owned += LookupWindow(hwnd)->owner != nullptr ? 1 : 0;
    }
    if (owned != ownedTopLevels) {
        return "owned windows counted wrong";
    }
    return "";
}

void ChooseDefaultPlacement(int *x, int *y, int *width, int *height) {
    // A cascade of places, three quarters of the screen in size.
    RECT screen = ScreenRect();
    if (*x == CW_USEDEFAULT) {
        int step = 26 * (defaultPlacements++ % 8);
        *x = step;
        *y = step;
    }
    if (*width == CW_USEDEFAULT) {
        *width = screen.right * 3 / 4;
        *height = screen.bottom * 3 / 4;
    }
}

void PlaceNewWindow(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    window->program = 0;
    window->erase = false;
    window->frameUpdate = false;
    window->captionActive = false;
    window->scrollBars[0] = {0, 100, 0};
    window->scrollBars[1] = {0, 100, 0};
    window->systemMenu = nullptr;
    window->normalRect = window->rect;
    window->restoreMaximised = false;
    NoteWindowLayoutChange();
    if (IsTopLevel(window)) {
        zOrder.insert(zOrder.begin(), hwnd);
        if (window->owner != nullptr) {
            ++ownedTopLevels;
        }
        std::vector<HWND> before;
        if (SortZOrder(hwnd, 0, zOrder.size(), before) && partsBuilt) {
            // The new window is hidden: only others that moved matter.
            NoteReordered(before, hwnd, staleArea);
        }
        IndexTopLevel(hwnd);
    }
}

MINMAXINFO SendCreationMinMax(HWND hwnd) {
    return AskMinMax(hwnd);
}

void FinishCreation(HWND hwnd, DWORD style) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return;
    }
    if (IsTopLevel(window) && (style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0) {
        window->normalRect = window->rect;
        if ((style & WS_MINIMIZE) != 0) {
            window->style = (window->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            window->rect = IconicPlace(hwnd);
        } else {
            MINMAXINFO info = AskMinMax(hwnd);
            if ((window = LookupWindow(hwnd)) == nullptr) {
                return;
            }
            window->rect = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y,
                                info.ptMaxPosition.x + info.ptMaxSize.x,
                                info.ptMaxPosition.y + info.ptMaxSize.y};
        }
    }
    NoteWindowLayoutChange();
    IndexTopLevel(hwnd);
    RECT client = ClientInWindow(window);
    SendMessageA(hwnd, WM_SIZE, SizeType(window),
                 MAKELPARAM(static_cast<WORD>(client.right - client.left),
                            static_cast<WORD>(client.bottom - client.top)));
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return;
    }
    client = ClientInWindow(window);
    SendMessageA(hwnd, WM_MOVE, 0,
                 MAKELPARAM(static_cast<WORD>(window->rect.left + client.left),
                            static_cast<WORD>(window->rect.top + client.top)));
    if ((style & WS_VISIBLE) != 0 && IsWindow(hwnd)) {
        ShowWindow(hwnd, (style & WS_MINIMIZE) != 0   ? SW_SHOWMINIMIZED
                         : (style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED
                                                      : SW_SHOW);
    }
}

void ForgetWindow(HWND hwnd) {
    NoteWindowLayoutChange();
    // A window goes hidden (DestroyWindow hides it first); one that still showed leaves its
    // place to be worked out again.
    auto parts = shownParts.find(hwnd);
    if (parts != shownParts.end()) {
        staleArea.Add(parts->second.outer);
        shownParts.erase(parts);
    }
    auto place = std::find(zOrder.begin(), zOrder.end(), hwnd);
    if (place != zOrder.end()) {
        zOrder.erase(place);
        const WindowRecord *window = LookupWindow(hwnd);
        if (window != nullptr && window->owner != nullptr) {
            --ownedTopLevels;
        }
        DropKey(hwnd);
        topLevelGrid.Remove(hwnd);
    }
    hiddenWithOwner.erase(hwnd);
    DropBitsUnder(hwnd);
    if (focusWindow == hwnd) {
        focusWindow = nullptr;
    }
    if (activeWindow == hwnd) {
        activeWindow = nullptr;
    }
}

BOOL ApplyWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags,
                    const DWORD *newStyle) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool wasShown = IsShown(hwnd);
    RECT oldClient = ClientInWindow(window);
    RECT oldRect = window->rect;
    DWORD oldStyle = window->style;
    if ((flags & SWP_SHOWWINDOW) != 0 && (window->style & WS_VISIBLE) == 0) {
        SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
    } else if ((flags & SWP_HIDEWINDOW) != 0 && (window->style & WS_VISIBLE) != 0) {
        SendMessageA(hwnd, WM_SHOWWINDOW, FALSE, 0);
    }
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return FALSE;
    }
    // The window sees the change first and may alter it.
    WINDOWPOS change{hwnd, insertAfter, x, y, cx, cy, flags};
    if ((flags & SWP_NOMOVE) != 0) {
        change.x = window->rect.left;
        change.y = window->rect.top;
    }
    if ((flags & SWP_NOSIZE) != 0) {
        change.cx = window->rect.right - window->rect.left;
        change.cy = window->rect.bottom - window->rect.top;
    }
    SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&change));
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return FALSE;
    }
    x = change.x;
    y = change.y;
    cx = change.cx;
    cy = change.cy;
    flags = change.flags;
    insertAfter = change.hwndInsertAfter;
    EnsureParts();
    RectSet shownBefore = VisibleScreenRegion(hwnd, false);
    RECT outerBefore = WindowScreenRect(hwnd);
    // What the change touches: where the window (with its descendants) was and is, and where
    // any top-level window the restacking moved past others stands.
    RectSet changedArea(outerBefore);
    HWND changedTop = TopLevelOf(hwnd);
    RECT rect = window->rect;
    if ((flags & SWP_NOMOVE) == 0) {
        rect = Offset(rect, x - rect.left, y - rect.top);
    }
    if ((flags & SWP_NOSIZE) == 0) {
        rect.right = rect.left + std::max(cx, 0);
        rect.bottom = rect.top + std::max(cy, 0);
    }
    window->rect = rect;
    NoteWindowLayoutChange();
    if (newStyle != nullptr) {
        window->style = (*newStyle & ~WS_VISIBLE) | (window->style & WS_VISIBLE);
    }
    if ((flags & SWP_SHOWWINDOW) != 0) {
        window->style |= WS_VISIBLE;
    } else if ((flags & SWP_HIDEWINDOW) != 0) {
        window->style &= ~WS_VISIBLE;
    }
    IndexTopLevel(hwnd);
    bool restacked = false;
    if ((flags & SWP_NOZORDER) == 0 && IsTopLevel(window)) {
        // Only when others moved with it do their places need working out again.
        std::vector<HWND> zBefore;
        if (Restack(hwnd, insertAfter, zBefore, restacked)) {
            NoteReordered(zBefore, hwnd, changedArea);
        }
    }
    NoteWindowLayoutChange();
    RECT outerAfter = WindowScreenRect(hwnd);
    changedArea.Add(outerAfter);
    if (!restacked && std::memcmp(&outerBefore, &outerAfter, sizeof(RECT)) == 0 &&
        window->style == oldStyle && IsShown(hwnd) == wasShown &&
        (flags & SWP_FRAMECHANGED) == 0) {
        // Nothing that shows changed (a raise of the window on top, a move to where it is):
        // there is nothing to work out again or expose.
        changedArea.Clear();
    }
    if (reworkWholeScreen) {
        changedArea = WholeArea();
    }
    // A window that keeps the pixels under it (a menu) takes them as it starts to show and
    // puts them back as it hides; a change of anything else there spoils what it kept.
    const bool keepsPixels = SavesBitsUnder(hwnd);
    const bool shownAfter = IsShown(hwnd);
    if (keepsPixels && !wasShown && shownAfter) {
        SaveBitsUnder(hwnd, outerAfter);
    } else if (keepsPixels && shownAfter &&
               std::memcmp(&outerBefore, &outerAfter, sizeof(RECT)) != 0) {
        DropBitsUnder(hwnd);
    }
    NoteChangeUnderSavedBits(changedArea, hwnd);
    std::vector<HWND> uncovered;
    if ((flags & SWP_NOREDRAW) != 0) {
        DropBitsUnder(hwnd);
        Rework(changedArea, changedTop, nullptr, nullptr);
    } else {
        std::vector<Visit> visits;
        RectSet desktopGained;
        Rework(changedArea, changedTop, &visits, &desktopGained);
        if ((flags & SWP_NOCOPYBITS) == 0) {
            CarryPixels(shownBefore, VisibleScreenRegion(hwnd, false),
                        outerAfter.left - outerBefore.left, outerAfter.top - outerBefore.top);
        }
        // What the pixels put back show needs no paint.
        RectSet exposeArea = changedArea;
        if (keepsPixels && wasShown && !shownAfter) {
            RectSet putBack = PutBackBitsUnder(hwnd, shownBefore);
            exposeArea.Subtract(putBack);
            desktopGained.Subtract(putBack);
        }
        // Pixels of a resized window's client area are not kept: a window that grows or whose
        // frame changed paints the whole of it again.
        RECT newClient = ClientInWindow(window);
        bool resized = (newClient.right - newClient.left) != (oldClient.right - oldClient.left) ||
                       (newClient.bottom - newClient.top) != (oldClient.bottom - oldClient.top) ||
                       window->style != oldStyle;
        bool reframed = resized || (flags & SWP_FRAMECHANGED) != 0 ||
                        (window->rect.right - window->rect.left) != (oldRect.right - oldRect.left) ||
                        (window->rect.bottom - window->rect.top) != (oldRect.bottom - oldRect.top);
        uncovered = ExposeNewlyVisible(visits, exposeArea, desktopGained, resized ? hwnd : nullptr,
                                       reframed ? hwnd : nullptr);
    }
    bool shown = IsShown(hwnd);
    if (wasShown && !shown) {
        // A hidden window keeps no update region; its focus and activation move on.
        window->update.Clear();
        window->frameUpdate = false;
        if (FocusWithin(hwnd)) {
            SendFocusChange(focusWindow, nullptr);
        }
        if (activeWindow == hwnd) {
            ActivateOnTop(NextToActivate(hwnd), WA_ACTIVE);
        }
    }
    SendUncoveredPaints(uncovered);
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return TRUE;
    }
    WINDOWPOS changed{hwnd,
                      insertAfter,
                      window->rect.left,
                      window->rect.top,
                      window->rect.right - window->rect.left,
                      window->rect.bottom - window->rect.top,
                      flags};
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&changed));
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return TRUE;
    }
    RECT newClient = ClientInWindow(window);
    if (window->rect.left + newClient.left != oldRect.left + oldClient.left ||
        window->rect.top + newClient.top != oldRect.top + oldClient.top) {
        SendMessageA(hwnd, WM_MOVE, 0,
                     MAKELPARAM(static_cast<WORD>(window->rect.left + newClient.left),
                                static_cast<WORD>(window->rect.top + newClient.top)));
        if ((window = LookupWindow(hwnd)) == nullptr) {
            return TRUE;
        }
    }
    newClient = ClientInWindow(window);
    if ((newClient.right - newClient.left) != (oldClient.right - oldClient.left) ||
        (newClient.bottom - newClient.top) != (oldClient.bottom - oldClient.top) ||
        (window->style & (WS_MINIMIZE | WS_MAXIMIZE)) != (oldStyle & (WS_MINIMIZE | WS_MAXIMIZE))) {
        SendMessageA(hwnd, WM_SIZE, SizeType(window),
                     MAKELPARAM(static_cast<WORD>(newClient.right - newClient.left),
                                static_cast<WORD>(newClient.bottom - newClient.top)));
        if ((window = LookupWindow(hwnd)) == nullptr) {
            return TRUE;
        }
    }
    if ((flags & SWP_NOACTIVATE) == 0 && IsTopLevel(window) && IsShown(hwnd) &&
        !IsMinimised(window) && (window->style & WS_DISABLED) == 0 &&
        ((flags & SWP_NOZORDER) == 0 || (flags & SWP_SHOWWINDOW) != 0)) {
        ActivateWindow(hwnd, WA_ACTIVE);
    }
    return TRUE;
}

void ActivateWindow(HWND hwnd, WORD how) {
    if (hwnd != nullptr) {
        hwnd = TopLevelOf(hwnd);
    }
    HWND previous = activeWindow;
    if (previous == hwnd) {
        return;
    }
    if (previous != nullptr && !IsWindow(previous)) {
        previous = nullptr;
    }
    activeWindow = hwnd;
    int oldProgram = previous != nullptr ? ProgramOf(previous) : -1;
    int newProgram = hwnd != nullptr ? ProgramOf(hwnd) : -1;
    if (previous != nullptr) {
        SendMessageA(previous, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    if (oldProgram != newProgram) {
        SendActivateApp(oldProgram, FALSE);
        SendActivateApp(newProgram, TRUE);
    }
    if (hwnd == nullptr || activeWindow != hwnd || !IsWindow(hwnd)) {
        if (hwnd == nullptr && focusWindow != nullptr) {
            SendFocusChange(focusWindow, nullptr);
        }
        return;
    }
    const WindowRecord *window = LookupWindow(hwnd);
    SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsMinimised(window) ? 1 : 0),
                 reinterpret_cast<LPARAM>(previous));
    // The keyboard focus is the active window's or nobody's: when the window did not take it
    // (a minimised one does not), the window that had it loses it.
    if (activeWindow == hwnd && IsWindow(hwnd) && focusWindow != nullptr && !FocusWithin(hwnd)) {
        SendFocusChange(focusWindow, nullptr);
    }
}

void ActivateOnTop(HWND hwnd, WORD how) {
    if (hwnd != nullptr) {
        hwnd = TopLevelOf(hwnd);
    }
    if (hwnd != nullptr && hwnd != activeWindow && LookupWindow(hwnd) != nullptr) {
        ApplyWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!IsWindow(hwnd)) {
            return;
        }
    }
    ActivateWindow(hwnd, how);
}

void ResetWindowModelForTest() {
    NoteWindowLayoutChange();
    shownParts.clear();
    staleArea.Clear();
    partsBuilt = false;
    reworkWholeScreen = false;
    zOrder.clear();
    zKeyOf.clear();
    zByKey.clear();
    topLevelGrid.Reset(RECT{});
    ownedTopLevels = 0;
    zOrderUnsorted = false;
    activeWindow = nullptr;
    focusWindow = nullptr;
    hiddenWithOwner.clear();
    defaultPlacements = 0;
}

} // namespace platform

using platform::LookupWindow;
using platform::WindowRecord;

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL, DWORD dwExStyle) {
    if (lpRect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT insets = platform::FrameInsets(dwStyle, dwExStyle);
    lpRect->left -= insets.left;
    lpRect->top -= insets.top;
    lpRect->right += insets.right;
    lpRect->bottom += insets.bottom;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
    return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (lpRect == nullptr || (hWnd != GetDesktopWindow() && LookupWindow(hWnd) == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpRect = platform::WindowScreenRect(hWnd);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (lpRect == nullptr || (hWnd != GetDesktopWindow() && LookupWindow(hWnd) == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT client = platform::ClientScreenRect(hWnd);
    *lpRect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    if (lpPoint == nullptr || (hWnd != GetDesktopWindow() && LookupWindow(hWnd) == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT client = platform::ClientScreenRect(hWnd);
    lpPoint->x += client.left;
    lpPoint->y += client.top;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    if (lpPoint == nullptr || (hWnd != GetDesktopWindow() && LookupWindow(hWnd) == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT client = platform::ClientScreenRect(hWnd);
    lpPoint->x -= client.left;
    lpPoint->y -= client.top;
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                         UINT uFlags) {
    return platform::ApplyWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!bRepaint) {
        flags |= SWP_NOREDRAW;
    }
    return platform::ApplyWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, flags);
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
    return platform::ApplyWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    HWND top = platform::TopLevelOf(hWnd);
    if (LookupWindow(top) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    platform::ApplyWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    platform::ActivateWindow(top, WA_ACTIVE);
    return TRUE;
}

HWND WINAPI GetForegroundWindow() {
    return platform::activeWindow;
}

HWND WINAPI GetActiveWindow() {
    // Only the program's own windows are its active window.
    HWND active = platform::activeWindow;
    return active != nullptr && platform::ProgramOf(active) == 0 ? active : nullptr;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
    HWND previous = GetActiveWindow();
    if (hWnd != nullptr && LookupWindow(hWnd) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    platform::ActivateOnTop(hWnd, WA_ACTIVE);
    return previous;
}

HWND WINAPI SetFocus(HWND hWnd) {
    HWND previous = platform::focusWindow;
    if (hWnd != nullptr) {
        const WindowRecord *window = LookupWindow(hWnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if ((window->style & WS_DISABLED) != 0) {
            return nullptr;
        }
        HWND top = platform::TopLevelOf(hWnd);
        if (top != platform::activeWindow) {
            platform::ActivateOnTop(top, WA_ACTIVE);
        }
    }
    if (previous != hWnd) {
        platform::SendFocusChange(previous, hWnd);
    }
    return previous;
}

HWND WINAPI GetFocus() {
    return platform::focusWindow;
}

BOOL WINAPI IsIconic(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    return window != nullptr && (window->style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    return window != nullptr && (window->style & WS_MAXIMIZE) != 0 ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasDisabled = (window->style & WS_DISABLED) != 0 ? TRUE : FALSE;
    if (bEnable) {
        window->style &= ~WS_DISABLED;
    } else {
        window->style |= WS_DISABLED;
    }
    if (wasDisabled != (bEnable ? FALSE : TRUE)) {
        SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    return window != nullptr && (window->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT *lpwndpl) {
    const WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr || lpwndpl == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpwndpl = WINDOWPLACEMENT{};
    lpwndpl->length = sizeof(WINDOWPLACEMENT);
    const bool iconic = (window->style & WS_MINIMIZE) != 0;
    lpwndpl->flags = iconic && window->restoreMaximised ? WPF_RESTORETOMAXIMIZED : 0;
    lpwndpl->showCmd = (window->style & WS_MINIMIZE) != 0   ? SW_SHOWMINIMIZED
                       : (window->style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED
                                                            : SW_SHOWNORMAL;
    lpwndpl->ptMinPosition = POINT{-1, -1};
    lpwndpl->ptMaxPosition = POINT{-1, -1};
    bool special = (window->style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0;
    lpwndpl->rcNormalPosition = special ? window->normalRect : window->rect;
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasVisible = (window->style & WS_VISIBLE) != 0 ? TRUE : FALSE;
    bool topLevel = window->parent == nullptr;
    bool minimised = (window->style & WS_MINIMIZE) != 0;
    bool maximised = (window->style & WS_MAXIMIZE) != 0;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    DWORD style = window->style;
    RECT target = window->rect;
    bool activate = false;
    bool becomesMinimised = false;
    bool leavesMinimised = false;
    // The window takes its maximised place; false when it went while its limits were asked.
    auto maximise = [&] {
        leavesMinimised = minimised;
        if (!platform::MaximisedPlace(hWnd, target)) {
            return false;
        }
        window = LookupWindow(hWnd);
        style = (style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        return true;
    };
    switch (nCmdShow) {
    case SW_HIDE:
        flags |= SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        flags |= SWP_SHOWWINDOW;
        if (topLevel && !minimised) {
            if (!maximised) {
                window->normalRect = window->rect;
            }
            // As on Windows, a window minimised from maximised is restored maximised.
            window->restoreMaximised = maximised;
            style = (style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            target = platform::IconicPlace(hWnd);
            becomesMinimised = true;
        }
        activate = nCmdShow == SW_SHOWMINIMIZED;
        break;
    case SW_SHOWMAXIMIZED:
        flags |= SWP_SHOWWINDOW;
        activate = true;
        if (topLevel && !maximised) {
            if (!minimised) {
                window->normalRect = window->rect;
            }
            if (!maximise()) {
                return wasVisible;
            }
        }
        break;
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        flags |= SWP_SHOWWINDOW;
        activate = nCmdShow != SW_SHOWNOACTIVATE;
        if (topLevel && minimised && window->restoreMaximised) {
            // Back to the maximised state it was minimised from; its normal placement stays
            // for the restore after that.
            if (!maximise()) {
                return wasVisible;
            }
        } else if (topLevel && (minimised || maximised)) {
            style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            target = window->normalRect;
            leavesMinimised = minimised;
        }
        break;
    case SW_SHOW:
        flags |= SWP_SHOWWINDOW;
        activate = true;
        break;
    case SW_SHOWNA:
        flags |= SWP_SHOWWINDOW;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    window->lastShowCommand = nCmdShow;
    if ((style & WS_MINIMIZE) == 0) {
        window->restoreMaximised = false;
    }
    platform::ApplyWindowPos(hWnd, nullptr, target.left, target.top, target.right - target.left,
                             target.bottom - target.top, flags, &style);
    if (!IsWindow(hWnd)) {
        return wasVisible;
    }
    if (topLevel && (becomesMinimised || leavesMinimised)) {
        // Owned windows go and come back with their owner.
        for (HWND owned : std::vector<HWND>(platform::zOrder)) {
            const WindowRecord *ownedWindow = LookupWindow(owned);
            if (ownedWindow == nullptr || ownedWindow->owner != hWnd) {
                continue;
            }
            if (becomesMinimised && (ownedWindow->style & WS_VISIBLE) != 0) {
                platform::hiddenWithOwner.insert(owned);
                ShowWindow(owned, SW_HIDE);
            } else if (leavesMinimised && platform::hiddenWithOwner.erase(owned) != 0) {
                ShowWindow(owned, SW_SHOWNA);
            }
        }
    }
    if (topLevel && becomesMinimised && platform::activeWindow == hWnd) {
        platform::ActivateOnTop(platform::NextToActivate(hWnd), WA_ACTIVE);
    } else if (topLevel && activate && IsWindowVisible(hWnd)) {
        if (nCmdShow != SW_SHOWMINIMIZED) {
            platform::ApplyWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0,
                                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        platform::ActivateWindow(hWnd, WA_ACTIVE);
    }
    if (topLevel && leavesMinimised && IsWindow(hWnd) && platform::activeWindow == hWnd &&
        !IsIconic(hWnd)) {
        // Active while minimised, it had no keyboard focus; restored (or maximised), it takes
        // it, though its activation is not new.
        if (!platform::FocusWithin(hWnd)) {
            SetFocus(hWnd);
        }
    }
    return wasVisible;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (LookupWindow(hWnd) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE
                                                                                       : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    if (LookupWindow(hWnd) == nullptr || lpString == nullptr || nMaxCount <= 0) {
        return 0;
    }
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                         reinterpret_cast<LPARAM>(lpString)));
}

HWND WINAPI GetParent(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->parent != nullptr ? window->parent : window->owner;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    const WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (uCmd == GW_OWNER) {
        return window->owner;
    }
    if (uCmd == GW_CHILD) {
        std::vector<HWND> children = platform::ChildWindows(hWnd);
        return children.empty() ? nullptr : children.back();
    }
    if (window->parent == nullptr) {
        // Top-level windows: the Z order, from the top down.
        const std::vector<HWND> &order = platform::zOrder;
        switch (uCmd) {
        case GW_HWNDFIRST:
            return order.empty() ? nullptr : order.front();
        case GW_HWNDLAST:
            return order.empty() ? nullptr : order.back();
        case GW_HWNDNEXT:
            return platform::ZNeighbour(hWnd, true);
        case GW_HWNDPREV:
            return platform::ZNeighbour(hWnd, false);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    // Children from the top down: newest first.
    std::vector<HWND> siblings = platform::ChildWindows(window->parent);
    std::reverse(siblings.begin(), siblings.end());
    auto self = std::find(siblings.begin(), siblings.end(), hWnd);
    switch (uCmd) {
    case GW_HWNDFIRST:
        return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST:
        return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT:
        return self == siblings.end() || self + 1 == siblings.end() ? nullptr : *(self + 1);
    case GW_HWNDPREV:
        return self == siblings.end() || self == siblings.begin() ? nullptr : *(self - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND WINAPI WindowFromPoint(POINT Point) {
    auto contains = [](const RECT &r, POINT p) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    for (HWND hwnd : platform::TopLevelsAt(Point)) {
        // The deepest shown child under the point.
        HWND found = hwnd;
        for (bool deeper = true; deeper;) {
            deeper = false;
            if (!contains(platform::ClientScreenRect(found), Point)) {
                break;
            }
            std::vector<HWND> children = platform::ChildWindows(found);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (platform::IsShown(*it) && contains(platform::WindowScreenRect(*it), Point)) {
                    found = *it;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return GetDesktopWindow();
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
    const WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpClassName == nullptr || nMaxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string &name = window->windowClass->name;
    std::size_t count = std::min<std::size_t>(name.size(), static_cast<std::size_t>(nMaxCount - 1));
    name.copy(lpClassName, count);
    lpClassName[count] = '\0';
    return static_cast<int>(count);
}
