// The window record and its optional part (fields only; window behaviour comes with the
// window code).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/drawable.h"
#include "core/regions/region.h"
#include "wire/xproto_constants.h" // window classes, visibility states

struct ChildIndex;
struct CursorRecord;
struct GrabRecord;
struct OtherClientEntry;
struct PixmapRecord;
struct PropertyRec;
struct ValidateRec;
struct WindowOptional;

// A window's class (DrawableHeader::drawableClass) is InputOutput or InputOnly; 0 is
// CopyFromParent on the wire.

// WindowRecord::backgroundState.
constexpr unsigned BackgroundNone = 0;
constexpr unsigned ParentRelative = 1;
constexpr unsigned BackgroundPixel = 2;
constexpr unsigned BackgroundPixmap = 3;

// WindowRecord::visibility: the protocol's three states (VisibilityUnobscured ...), and one for
// windows not viewable.
constexpr unsigned VisibilityNotViewable = 3;

// A node of the window tree. Coordinates of the regions are screen coordinates.
struct WindowRecord {
    DrawableHeader drawable;  // type DRAWABLE_WINDOW (InputOutput) or UNDRAWABLE_WINDOW
    WindowRecord *parent;     // null only for a root
    WindowRecord *nextSib;    // the sibling directly below
    WindowRecord *prevSib;    // the sibling directly above
    WindowRecord *firstChild; // top-most child
    WindowRecord *lastChild;  // bottom-most child
    Region clipList;          // the visible inside
    Region borderClip;        // visible area with the border, ignoring children
    // Null; the marker value 1 while the window is being unmapped; or the record of a clip
    // validation in progress.
    ValidateRec *valdata;
    Region winSize;    // the inside clipped by the parent's inside, shapes applied
    Region borderSize; // with the border, clipped by the parent's inside, bounding shape applied
    xPoint origin;     // inside corner relative to the parent's inside corner
    std::uint16_t borderWidth;
    std::uint16_t deliverableEvents; // events selected here or propagatable from here
    std::uint32_t eventMask;         // the owner's event mask
    union {
        std::uint32_t pixel;
        PixmapRecord *pixmap;
    } background; // by backgroundState
    union {
        std::uint32_t pixel;
        PixmapRecord *pixmap;
    } border;                 // by borderIsPixel
    void *backStorage;        // backing-store state; null without backing store
    WindowOptional *optional; // null: every optional value is the default or inherited
    // The flag word.
    unsigned backgroundState : 2; // BackgroundNone ... BackgroundPixmap
    unsigned borderIsPixel : 1;
    unsigned cursorIsNone : 1;      // clear without optional record: the parent's cursor
    unsigned backingStore : 2;      // NotUseful 0, WhenMapped 1, Always 2
    unsigned saveUnder : 1;         // the client's attribute
    unsigned saveUnderInEffect : 1; // the save-under emulation keeps this window's underside
    unsigned bitGravity : 4;        // Forget 0 ... Static 10
    unsigned winGravity : 4;        // Unmap 0 ... Static 10
    unsigned overrideRedirect : 1;
    unsigned visibility : 2; // Visibility*
    unsigned mapped : 1;
    unsigned realized : 1;      // the window and all its ancestors are mapped
    unsigned viewable : 1;      // realized and InputOutput
    unsigned dontPropagate : 3; // index into the shared table of do-not-propagate masks
    unsigned forcedBS : 1;      // backing store set by the server default, not the client
    unsigned childNoted : 1;    // in the parent's list of children to validate (child_index.h)
    void **devPrivates;         // window private slots (see core/resources/privates.h)
    std::int64_t stackRank;     // smaller above larger among siblings (child_index.h)
    ChildIndex *childIndex;     // a root's index of its children; null elsewhere
};

// Windows and pixmaps are found as drawables through their leading header.
static_assert(offsetof(WindowRecord, drawable) == 0);

// What a window holds when some value is not the default or inherited. A window without one
// inherits visual, cursor (unless cursorIsNone) and colormap from the nearest ancestor that
// has one; a root always has one.
struct WindowOptional {
    std::uint32_t visual;
    CursorRecord *cursor; // counted reference
    XID colormap;
    std::uint32_t dontPropagateMask;
    std::uint32_t otherEventMasks; // the other clients' selections combined
    OtherClientEntry *otherClients;
    GrabRecord *passiveGrabs;
    PropertyRec *userProps;
    std::uint32_t backingBitPlanes; // default all ones
    std::uint32_t backingPixel;     // default 0
    Region *boundingShape;          // window-relative; null when unshaped
    Region *clipShape;
};

// The clip validation record of a window (WindowRecord::valdata), used in two phases.
// Before validation (set when the window is marked): the window's screen position at that
// time, the visible border saved before a size or shape change (null when none) and whether
// the inside size changed. After validation: the areas to expose, in screen coordinates; the
// record is freed once they have been painted and reported.
struct ValidateRec {
    xPoint oldAbsCorner;
    Region *borderVisible; // owned; null when none
    bool resized;
    Region exposed;
    Region borderExposed;
};

// The valdata marker of a window being unmapped.
inline ValidateRec *UnmapValData() {
    return reinterpret_cast<ValidateRec *>(std::uintptr_t{1});
}
// A real validation record (not null, not the unmap marker).
inline bool HasValidateRec(const WindowRecord *window) {
    return window->valdata != nullptr && window->valdata != UnmapValData();
}
// Frees the window's validation record, if it has a real one, and clears the marker.
void FreeValidateRec(WindowRecord *window);

// A window has a border when its border width is non-zero or it has a clip shape.
inline bool HasBorder(const WindowRecord *window) {
    return window->borderWidth != 0 ||
           (window->optional != nullptr && window->optional->clipShape != nullptr);
}
// The owner's and the other clients' selections together.
inline std::uint32_t WindowAllEventMasks(const WindowRecord *window) {
    return window->eventMask |
           (window->optional != nullptr ? window->optional->otherEventMasks : 0);
}

// The next window of a pre-order walk of top's subtree after window, not descending into
// window's children; null at the end.
inline WindowRecord *NextSkippingChildren(WindowRecord *window, const WindowRecord *top) {
    while (window != top && window->nextSib == nullptr) {
        window = window->parent;
    }
    return window == top ? nullptr : window->nextSib;
}
// The next window of a pre-order walk of top's subtree after window: its first child when it
// has one; null at the end.
inline WindowRecord *NextInSubtree(WindowRecord *window, const WindowRecord *top) {
    return window->firstChild != nullptr ? window->firstChild : NextSkippingChildren(window, top);
}

// Sets a new window's defaults: no sibling above, no children, validation data, optional
// record or backing store; unmapped, cursor None, default gravities, no event selections.
void SetWindowToDefaults(WindowRecord *window);
// The next drawable serial number (one counter for windows and pixmaps; restarts at 1 past
// 2^28). A drawable takes a new one whenever its clip or geometry changes.
[[nodiscard]] std::uint32_t NewSerialNumber();
