#include "core/windows/child_index.h"

#include <algorithm>
#include <unordered_map>

#include "core/windows/window.h"
#include "core/windows/window_internal.h"

namespace {

// Room left between the stacking numbers of neighbours, so that most insertions between two
// siblings find a free number without renumbering the others.
constexpr std::int64_t RankGap = std::int64_t{1} << 20;
// Cells of this many pixels a side; a child covering more cells than WideCells is kept in one
// list every query looks at, and a query covering more asks for a walk.
constexpr int CellShift = 6;
constexpr long WideCells = 256;

std::uint64_t CellKey(int cx, int cy) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) |
           static_cast<std::uint32_t>(cy);
}

struct CellRange {
    int x1, y1, x2, y2; // cells, inclusive

    long Count() const {
        return static_cast<long>(x2 - x1 + 1) * static_cast<long>(y2 - y1 + 1);
    }
};

CellRange CellsOf(const Box &box) {
    return CellRange{box.x1 >> CellShift, box.y1 >> CellShift, (box.x2 - 1) >> CellShift,
                     (box.y2 - 1) >> CellShift};
}

// The outer rectangle of a child (its border included, unclipped); empty boxes are not indexed.
Box OuterBox(const WindowRecord *window) {
    int bw = window->borderWidth;
    return Box{ClampCoordinate(window->drawable.x - bw), ClampCoordinate(window->drawable.y - bw),
               ClampCoordinate(window->drawable.x + window->drawable.width + bw),
               ClampCoordinate(window->drawable.y + window->drawable.height + bw)};
}

bool BoxEmpty(const Box &box) {
    return box.x1 >= box.x2 || box.y1 >= box.y2;
}

bool SameBox(const Box &a, const Box &b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

void EraseFrom(std::vector<WindowRecord *> *list, WindowRecord *window) {
    auto found = std::find(list->begin(), list->end(), window);
    if (found != list->end()) {
        *found = list->back();
        list->pop_back();
    }
}

bool ByStacking(const WindowRecord *a, const WindowRecord *b) {
    return a->stackRank < b->stackRank;
}

} // namespace

bool childIndexEnabled = true;

struct ChildIndex {
    std::unordered_map<WindowRecord *, Box> indexed; // child -> box it is filed under
    std::unordered_map<std::uint64_t, std::vector<WindowRecord *>> cells;
    std::vector<WindowRecord *> wide;
    std::vector<WindowRecord *> noted;

    void File(WindowRecord *window, const Box &box) {
        indexed[window] = box;
        if (BoxEmpty(box)) {
            return;
        }
        CellRange range = CellsOf(box);
        if (range.Count() > WideCells) {
            wide.push_back(window);
            return;
        }
        for (int cy = range.y1; cy <= range.y2; ++cy) {
            for (int cx = range.x1; cx <= range.x2; ++cx) {
                cells[CellKey(cx, cy)].push_back(window);
            }
        }
    }

    void Unfile(WindowRecord *window) {
        auto found = indexed.find(window);
        if (found == indexed.end()) {
            return;
        }
        Box box = found->second;
        indexed.erase(found);
        if (BoxEmpty(box)) {
            return;
        }
        CellRange range = CellsOf(box);
        if (range.Count() > WideCells) {
            EraseFrom(&wide, window);
            return;
        }
        for (int cy = range.y1; cy <= range.y2; ++cy) {
            for (int cx = range.x1; cx <= range.x2; ++cx) {
                auto cell = cells.find(CellKey(cx, cy));
                if (cell != cells.end()) {
                    EraseFrom(&cell->second, window);
                    if (cell->second.empty()) {
                        cells.erase(cell);
                    }
                }
            }
        }
    }
};

namespace {

ChildIndex *IndexOf(const WindowRecord *parent) {
    return parent != nullptr ? parent->childIndex : nullptr;
}

// The index the passes may use.
ChildIndex *UsableIndexOf(const WindowRecord *parent) {
    return childIndexEnabled ? IndexOf(parent) : nullptr;
}

// A root gets its index with its first child.
ChildIndex *IndexFor(WindowRecord *parent) {
    if (parent == nullptr || parent->parent != nullptr) {
        return nullptr;
    }
    if (parent->childIndex == nullptr) {
        parent->childIndex = new ChildIndex;
    }
    return parent->childIndex;
}

void Renumber(WindowRecord *parent) {
    std::int64_t rank = 0;
    for (WindowRecord *w = parent->firstChild; w != nullptr; w = w->nextSib) {
        w->stackRank = rank;
        rank += RankGap;
    }
}

void AssignRank(WindowRecord *window) {
    const WindowRecord *above = window->prevSib;
    const WindowRecord *below = window->nextSib;
    if (above == nullptr && below == nullptr) {
        window->stackRank = 0;
    } else if (above == nullptr) {
        window->stackRank = below->stackRank - RankGap;
    } else if (below == nullptr) {
        window->stackRank = above->stackRank + RankGap;
    } else if (below->stackRank - above->stackRank >= 2) {
        window->stackRank = above->stackRank + (below->stackRank - above->stackRank) / 2;
    } else {
        Renumber(window->parent);
    }
}

} // namespace

void ChildIndexLinked(WindowRecord *window) {
    AssignRank(window);
    if (ChildIndex *index = IndexFor(window->parent)) {
        index->Unfile(window);
        index->File(window, OuterBox(window));
    }
}

void ChildIndexUnlinking(WindowRecord *window) {
    ChildIndex *index = IndexOf(window->parent);
    if (index == nullptr) {
        return;
    }
    index->Unfile(window);
    if (window->childNoted) {
        EraseFrom(&index->noted, window);
        window->childNoted = 0;
    }
}

void ChildIndexMoved(WindowRecord *window) {
    ChildIndex *index = IndexOf(window->parent);
    if (index == nullptr) {
        return;
    }
    Box box = OuterBox(window);
    auto found = index->indexed.find(window);
    if (found != index->indexed.end() && SameBox(found->second, box)) {
        return;
    }
    index->Unfile(window);
    index->File(window, box);
}

void ChildIndexNote(WindowRecord *window) {
    ChildIndex *index = IndexOf(window->parent);
    if (index == nullptr || window->childNoted) {
        return;
    }
    window->childNoted = 1;
    index->noted.push_back(window);
}

void ChildIndexFree(WindowRecord *root) {
    delete root->childIndex;
    root->childIndex = nullptr;
}

bool HasChildIndex(const WindowRecord *parent) {
    return UsableIndexOf(parent) != nullptr;
}

bool ChildrenNearBox(const WindowRecord *parent, const Box &box, const WindowRecord *from,
                     std::vector<WindowRecord *> *result) {
    ChildIndex *index = UsableIndexOf(parent);
    if (index == nullptr) {
        return false;
    }
    if (BoxEmpty(box)) {
        return false;
    }
    result->clear();
    {
        CellRange range = CellsOf(box);
        if (range.Count() > WideCells) {
            return false;
        }
        for (int cy = range.y1; cy <= range.y2; ++cy) {
            for (int cx = range.x1; cx <= range.x2; ++cx) {
                auto cell = index->cells.find(CellKey(cx, cy));
                if (cell != index->cells.end()) {
                    result->insert(result->end(), cell->second.begin(), cell->second.end());
                }
            }
        }
        result->insert(result->end(), index->wide.begin(), index->wide.end());
    }
    if (from != nullptr) {
        std::int64_t first = from->stackRank;
        std::erase_if(*result, [first](const WindowRecord *w) { return w->stackRank < first; });
    }
    std::sort(result->begin(), result->end(), ByStacking);
    result->erase(std::unique(result->begin(), result->end()), result->end());
    return true;
}

void NotedChildren(WindowRecord *parent, const WindowRecord *from,
                   std::vector<WindowRecord *> *result) {
    result->clear();
    ChildIndex *index = UsableIndexOf(parent);
    if (index == nullptr) {
        return;
    }
    std::erase_if(index->noted, [](WindowRecord *w) {
        bool keep = w->valdata != nullptr ||
                    (w->viewable && w->visibility == VisibilityNotViewable);
        if (!keep) {
            w->childNoted = 0;
        }
        return !keep;
    });
    for (WindowRecord *w : index->noted) {
        if (from == nullptr || w->stackRank >= from->stackRank) {
            result->push_back(w);
        }
    }
    std::sort(result->begin(), result->end(), ByStacking);
}

bool StackedAbove(const WindowRecord *a, const WindowRecord *b) {
    return a->stackRank < b->stackRank;
}
