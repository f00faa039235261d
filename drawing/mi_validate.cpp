// Clip validation: the clip lists, border clips and visibility of marked windows, and the
// areas that the exposure pass paints and reports.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/events/events.h"
#include "core/screen.h"
#include "core/windows/child_index.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"
#include "os/alloc.h"

namespace {

bool ParentRelativeBorder(const WindowRecord *window) {
    return !window->borderIsPixel && HasBorder(window) && window->backgroundState == ParentRelative;
}

// Whether the pass over the children should run from the top (the first child lies above and
// left of the last on the screen): the banded region code then appends in order.
bool RunsForward(const WindowRecord *first, const WindowRecord *last) {
    return first->drawable.y < last->drawable.y ||
           (first->drawable.y == last->drawable.y && first->drawable.x < last->drawable.x);
}

void SetVisibility(WindowRecord *window, unsigned visibility) {
    if (window->visibility == visibility) {
        return;
    }
    window->visibility = visibility;
    if (WindowSelects(window, VisibilityChangeMask)) {
        SendVisibilityNotify(window);
    }
}

// A viewable subtree nothing was marked in, whose windows have no visibility yet: fully
// obscured.
void TreeObscured(WindowRecord *top) {
    WindowRecord *window = top;
    while (window != nullptr) {
        if (window->viewable) {
            SetVisibility(window, VisibilityFullyObscured);
        }
        window = window->viewable ? NextInSubtree(window, top) : NextSkippingChildren(window, top);
    }
}

// The union of the border sizes of the children from first to last (both included) that the
// predicate accepts, appended in the direction the banded code prefers; overlap tells whether
// any two of them overlapped.
template <typename Accept>
void UnionOfBorderSizes(WindowRecord *first, WindowRecord *last, bool forward, Accept accept,
                        Region *result, bool *overlap) {
    RegionMakeEmpty(result);
    if (forward) {
        for (WindowRecord *w = first; w != nullptr; w = w->nextSib) {
            if (accept(w)) {
                RegionAppendBoxes(result, &w->borderSize);
            }
            if (w == last) {
                break;
            }
        }
    } else {
        for (WindowRecord *w = last; w != nullptr; w = w->prevSib) {
            if (accept(w)) {
                RegionAppendBoxes(result, &w->borderSize);
            }
            if (w == first) {
                break;
            }
        }
    }
    *overlap = false;
    RegionValidateBoxes(result, overlap);
}

// The same over a list of children in stacking order.
template <typename Accept>
void UnionOfBorderSizes(const std::vector<WindowRecord *> &children, bool forward, Accept accept,
                        Region *result, bool *overlap) {
    RegionMakeEmpty(result);
    if (forward) {
        for (WindowRecord *w : children) {
            if (accept(w)) {
                RegionAppendBoxes(result, &w->borderSize);
            }
        }
    } else {
        for (auto w = children.rbegin(); w != children.rend(); ++w) {
            if (accept(*w)) {
                RegionAppendBoxes(result, &(*w)->borderSize);
            }
        }
    }
    *overlap = false;
    RegionValidateBoxes(result, overlap);
}

// The pure move: every clip of the viewable subtree is simply translated.
void TranslateSubtreeClips(WindowRecord *top, ScreenRec *screen, int dx, int dy) {
    WindowRecord *window = top;
    while (window != nullptr) {
        if (window->viewable) {
            if (window->visibility != VisibilityFullyObscured) {
                RegionTranslateClamped(&window->borderClip, dx, dy);
                RegionTranslateClamped(&window->clipList, dx, dy);
                window->drawable.serialNumber = NewSerialNumber();
                if (screen->ClipNotify != nullptr) {
                    screen->ClipNotify(window, dx, dy);
                }
            }
            if (HasValidateRec(window)) {
                ValidateRec *record = window->valdata;
                RegionMakeEmpty(&record->exposed);
                if (ParentRelativeBorder(window)) {
                    RegionSubtraction(&record->borderExposed, &window->borderClip,
                                      &window->winSize);
                } else {
                    RegionMakeEmpty(&record->borderExposed);
                }
            }
        }
        window = window->viewable ? NextInSubtree(window, top) : NextSkippingChildren(window, top);
    }
}

} // namespace

int miShapedBoundsIn(const Region *universe, const Region *bounding, const Box *borderBox, int x,
                     int y) {
    bool anyIn = false;
    bool anyOut = false;
    for (const Box &shapeBox : RegionBoxes(bounding)) {
        int x1 = std::max(shapeBox.x1 + x, static_cast<int>(borderBox->x1));
        int y1 = std::max(shapeBox.y1 + y, static_cast<int>(borderBox->y1));
        int x2 = std::min(shapeBox.x2 + x, static_cast<int>(borderBox->x2));
        int y2 = std::min(shapeBox.y2 + y, static_cast<int>(borderBox->y2));
        if (x1 >= x2 || y1 >= y2) {
            continue;
        }
        Box box{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
        switch (RegionContainsRect(universe, &box)) {
        case RectangleIn:
            anyIn = true;
            break;
        case RectangleOut:
            anyOut = true;
            break;
        default:
            return RectanglePart;
        }
        if (anyIn && anyOut) {
            return RectanglePart;
        }
    }
    return anyIn ? RectangleIn : RectangleOut;
}

void ComputeWindowClips(WindowRecord *window, ScreenRec *screen, Region *universe, int kind,
                        Region *scratch) {
    int bw = window->borderWidth;
    Box borderBox{ClampCoordinate(window->drawable.x - bw),
                  ClampCoordinate(window->drawable.y - bw),
                  ClampCoordinate(window->drawable.x + window->drawable.width + bw),
                  ClampCoordinate(window->drawable.y + window->drawable.height + bw)};
    unsigned oldVisibility = window->visibility;
    unsigned newVisibility = VisibilityFullyObscured;
    switch (RegionContainsRect(universe, &borderBox)) {
    case RectangleIn:
        newVisibility = VisibilityUnobscured;
        break;
    case RectanglePart:
        newVisibility = VisibilityPartiallyObscured;
        if (window->optional != nullptr && window->optional->boundingShape != nullptr) {
            switch (miShapedBoundsIn(universe, window->optional->boundingShape, &borderBox,
                                     window->drawable.x, window->drawable.y)) {
            case RectangleIn:
                newVisibility = VisibilityUnobscured;
                break;
            case RectangleOut:
                newVisibility = VisibilityFullyObscured;
                break;
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
    SetVisibility(window, newVisibility);

    if (!HasValidateRec(window)) {
        window->valdata = nullptr;
        miMarkWindow(window);
    }
    ValidateRec *record = window->valdata;
    int dx = window->drawable.x - record->oldAbsCorner.x;
    int dy = window->drawable.y - record->oldAbsCorner.y;
    switch (kind) {
    case VTMap:
    case VTStack:
    case VTUnmap:
        break;
    case VTMove:
        if (oldVisibility == newVisibility &&
            (newVisibility == VisibilityUnobscured || newVisibility == VisibilityFullyObscured)) {
            RegionFree(record->borderVisible);
            record->borderVisible = nullptr;
            TranslateSubtreeClips(window, screen, dx, dy);
            return;
        }
        [[fallthrough]];
    default:
        if (dx != 0 || dy != 0) {
            RegionTranslateClamped(&window->borderClip, dx, dy);
            RegionTranslateClamped(&window->clipList, dx, dy);
        }
        break;
    }

    Region *borderVisible = record->borderVisible;
    record->borderVisible = nullptr;
    bool resized = record->resized;
    RegionMakeEmpty(&record->exposed);
    RegionMakeEmpty(&record->borderExposed);

    if (HasBorder(window)) {
        if (borderVisible != nullptr) {
            RegionSubtraction(scratch, universe, borderVisible);
        } else {
            RegionSubtraction(scratch, universe, &window->borderClip);
        }
        if (ParentRelativeBorder(window) && (dx != 0 || dy != 0)) {
            RegionSubtraction(&record->borderExposed, universe, &window->winSize);
        } else {
            RegionSubtraction(&record->borderExposed, scratch, &window->winSize);
        }
        RegionCopyFrom(&window->borderClip, universe);
        RegionIntersection(universe, universe, &window->winSize);
    } else {
        RegionCopyFrom(&window->borderClip, universe);
    }
    RegionFree(borderVisible);

    if (window->firstChild != nullptr && window->mapped) {
        Region childUnion;
        RegionInitInPlace(&childUnion, nullptr, 1);
        bool overlap = false;
        UnionOfBorderSizes(
            window->firstChild, window->lastChild,
            RunsForward(window->firstChild, window->lastChild),
            [](WindowRecord *w) { return w->viewable != 0; }, &childUnion, &overlap);
        for (WindowRecord *child = window->firstChild; child != nullptr; child = child->nextSib) {
            if (!child->viewable) {
                continue;
            }
            if (child->valdata != nullptr) {
                Region childUniverse;
                RegionInitInPlace(&childUniverse, nullptr, 1);
                RegionIntersection(&childUniverse, universe, &child->borderSize);
                ComputeWindowClips(child, screen, &childUniverse, kind, scratch);
                RegionUninit(&childUniverse);
            }
            if (overlap) {
                RegionSubtraction(universe, universe, &child->borderSize);
            }
        }
        if (!overlap) {
            RegionSubtraction(universe, universe, &childUnion);
        }
        RegionUninit(&childUnion);
    }

    if (oldVisibility == VisibilityFullyObscured || oldVisibility == VisibilityNotViewable) {
        RegionCopyFrom(&record->exposed, universe);
    } else if (newVisibility != VisibilityFullyObscured && newVisibility != VisibilityNotViewable) {
        RegionSubtraction(&record->exposed, universe, &window->clipList);
    }

    if (window->backStorage != nullptr && !resized && screen->SaveObscuredAreas != nullptr) {
        RegionSubtraction(scratch, &window->clipList, universe);
        screen->SaveObscuredAreas(window, scratch, dx, dy);
    }

    std::swap(window->clipList, *universe);
    window->drawable.serialNumber = NewSerialNumber();
    if (screen->ClipNotify != nullptr) {
        screen->ClipNotify(window, dx, dy);
    }
}

int miValidateTree(WindowRecord *parent, WindowRecord *first, int kind) {
    ScreenRec *screen = parent->drawable.screen;
    if (first == nullptr) {
        first = parent->firstChild;
    }
    if (!HasValidateRec(parent)) {
        parent->valdata = nullptr;
        miMarkWindow(parent);
    }

    Region totalClip;
    Region childUnion;
    Region scratch;
    RegionInitInPlace(&totalClip, nullptr, 1);
    RegionInitInPlace(&childUnion, nullptr, 1);
    RegionInitInPlace(&scratch, nullptr, 1);

    // The children from first down that the pass visits: with a root's many children, those
    // that were noted as marked or newly viewable; otherwise all of them.
    std::vector<WindowRecord *> children;
    if (first != nullptr) {
        if (HasChildIndex(parent)) {
            NotedChildren(parent, first, &children);
        } else {
            for (WindowRecord *w = first; w != nullptr; w = w->nextSib) {
                children.push_back(w);
            }
        }
    }

    int viewableMarked = 0;
    bool forward = first != nullptr && RunsForward(first, parent->lastChild);
    auto addToTotal = [&](WindowRecord *w) {
        if (w->valdata != nullptr) {
            RegionAppendBoxes(&totalClip, &w->borderClip);
            viewableMarked += w->viewable ? 1 : 0;
        }
    };
    if (forward) {
        std::for_each(children.begin(), children.end(), addToTotal);
    } else {
        std::for_each(children.rbegin(), children.rend(), addToTotal);
    }
    bool ignored = false;
    RegionValidateBoxes(&totalClip, &ignored);

    // Only the parent's clip inside the box around the marked children (where they are and
    // were) can change: the rest of it, which with many children is made of many pieces, is
    // left alone instead of going through every region operation of the pass.
    Region parentInChange;
    RegionInitInPlace(&parentInChange, nullptr, 1);
    Box change{};
    bool anyChange = false;
    auto widen = [&](const Region *region) {
        if (!RegionNotEmpty(region)) {
            return;
        }
        Box box = RegionExtents(region);
        if (!anyChange) {
            change = box;
            anyChange = true;
            return;
        }
        change.x1 = std::min(change.x1, box.x1);
        change.y1 = std::min(change.y1, box.y1);
        change.x2 = std::max(change.x2, box.x2);
        change.y2 = std::max(change.y2, box.y2);
    };
    // A map takes area from the parent only where the newly viewable children lie: the others
    // marked beside them keep their place and size, and the parent's clip meets them neither
    // before nor after. With a root's many children the box then stays as small as the new
    // windows instead of spreading over every window they overlap.
    const bool mapOnly = kind == VTMap && HasChildIndex(parent);
    for (WindowRecord *w : children) {
        if (w->valdata == nullptr) {
            continue;
        }
        if (mapOnly) {
            if (w->viewable && w->visibility == VisibilityNotViewable) {
                widen(&w->borderSize);
            }
            continue;
        }
        widen(&w->borderClip);
        if (w->viewable) {
            widen(&w->borderSize);
        }
    }
    // A restack leaves the parent's clip alone: it is neither needed nor changed.
    if (anyChange && kind != VTStack) {
        Region changeRegion;
        RegionInitInPlace(&changeRegion, &change, 1);
        RegionIntersection(&parentInChange, &parent->clipList, &changeRegion);
        RegionUninit(&changeRegion);
    }

    bool overlap = true;
    if (kind != VTStack) {
        RegionUnion(&totalClip, &totalClip, &parentInChange);
        if (viewableMarked > 1) {
            UnionOfBorderSizes(
                children, forward,
                [](WindowRecord *w) { return w->valdata != nullptr && w->viewable; }, &childUnion,
                &overlap);
            if (overlap) {
                RegionMakeEmpty(&childUnion);
            }
        }
    }

    for (WindowRecord *child : children) {
        if (child->viewable) {
            if (child->valdata != nullptr) {
                Region universe;
                RegionInitInPlace(&universe, nullptr, 1);
                RegionIntersection(&universe, &totalClip, &child->borderSize);
                ComputeWindowClips(child, screen, &universe, kind, &scratch);
                RegionUninit(&universe);
                if (overlap) {
                    RegionSubtraction(&totalClip, &totalClip, &child->borderSize);
                }
            } else if (child->visibility == VisibilityNotViewable) {
                TreeObscured(child);
            }
        } else if (child->valdata != nullptr) {
            RegionMakeEmpty(&child->clipList);
            if (screen->ClipNotify != nullptr) {
                screen->ClipNotify(child, 0, 0);
            }
            RegionMakeEmpty(&child->borderClip);
            FreeValidateRec(child);
        }
    }
    if (!overlap) {
        RegionSubtraction(&totalClip, &totalClip, &childUnion);
    }

    ValidateRec *record = parent->valdata;
    RegionMakeEmpty(&record->exposed);
    RegionMakeEmpty(&record->borderExposed);
    if (kind != VTStack) {
        if (kind != VTMap) {
            RegionSubtraction(&record->exposed, &totalClip, &parentInChange);
        }
        if (parent->backStorage != nullptr && screen->SaveObscuredAreas != nullptr) {
            RegionSubtraction(&scratch, &parentInChange, &totalClip);
            screen->SaveObscuredAreas(parent, &scratch, 0, 0);
        }
        if (anyChange) {
            Region changeRegion;
            RegionInitInPlace(&changeRegion, &change, 1);
            RegionSubtraction(&parent->clipList, &parent->clipList, &changeRegion);
            RegionUninit(&changeRegion);
            RegionUnion(&parent->clipList, &parent->clipList, &totalClip);
        }
        parent->drawable.serialNumber = NewSerialNumber();
    }
    if (screen->ClipNotify != nullptr) {
        screen->ClipNotify(parent, 0, 0);
    }
    RegionUninit(&totalClip);
    RegionUninit(&childUnion);
    RegionUninit(&scratch);
    RegionUninit(&parentInChange);
    return 1;
}
