// What a root keeps about its children so that the passes over them visit only the children a
// change can concern: each child's place in the stacking order as a number, the children by the
// screen cells their outer rectangles cover, and the children the clip validation may have to
// visit (marked, or made viewable and not validated since). With hundreds of top-levels, a map,
// a move or a pointer lookup then costs what the windows it touches cost, not the whole desktop.
//
// Stacking numbers are kept for the children of every window; the rest only for a root's
// children, whose screen positions do not change when their parent moves.
#pragma once

#include <cstdint>
#include <vector>

#include "core/regions/region.h"

struct WindowRecord;

// The child is now linked among its siblings (created, reparented, restacked).
void ChildIndexLinked(WindowRecord *window);
// The child is about to leave its parent's list (destroyed, reparented); its neighbours are
// still those of the list.
void ChildIndexUnlinking(WindowRecord *window);
// The child's position, size or border may have changed.
void ChildIndexMoved(WindowRecord *window);
// The child may now have a validation record, or has become viewable: the next validation of
// its parent must visit it.
void ChildIndexNote(WindowRecord *window);
// The root is destroyed: its index goes.
void ChildIndexFree(WindowRecord *root);

// Whether the passes use the indexes (they are kept either way); tests compare the two.
extern bool childIndexEnabled;

// Whether the window's children are indexed (it is a root with an index).
bool HasChildIndex(const WindowRecord *parent);
// The children whose outer rectangles may meet the box, in stacking order (top first), from
// from (null: the top) down; false when the box is empty or covers so much of the index that a
// walk over the children is as quick (result then unusable).
bool ChildrenNearBox(const WindowRecord *parent, const Box &box, const WindowRecord *from,
                     std::vector<WindowRecord *> *result);
// The noted children that still have a validation record or are viewable without having been
// validated, in stacking order, from from (null: the top) down; those that have neither are
// forgotten.
void NotedChildren(WindowRecord *parent, const WindowRecord *from,
                   std::vector<WindowRecord *> *result);
// Whether a is above b among the same parent's children.
bool StackedAbove(const WindowRecord *a, const WindowRecord *b);
