// The generic drawing layer's window-tree procedures: marking, save-under bookkeeping, moves,
// resizes, border and shape changes, clip validation and exposures. The device layer installs
// them in the screen's procedure slots; the core calls them through those slots.
//
// x and y of moves and resizes are the outer corner relative to the parent's inside corner (as
// in ConfigureWindow). Regions are in screen coordinates.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/regions/region.h"

struct ScreenRec;
struct WindowRecord;
struct DrawableHeader;
struct GCRecord;

// ---- Window operations ----

// Clears (width or height 0: to the window's right or bottom edge) with or without Expose.
void miClearToBackground(WindowRecord *window, int x, int y, int width, int height,
                         bool generateExposures);
// Gives the window a validation record (its current position, nothing saved) unless it has
// one. Running out of memory here is fatal.
void miMarkWindow(WindowRecord *window);
// Marks the windows whose clips a change of the window affects: the window's viewable subtree
// when first is the window, then the viewable windows from first down that touch the window's
// border size, then the parent. *layer (when given) becomes the window. True when anything was
// marked.
bool miMarkOverlappedWindows(WindowRecord *window, WindowRecord *first, WindowRecord **layer);
// The window's first child (this server has one layer).
WindowRecord *miGetLayerWindow(WindowRecord *window);
// Applies the pending change of the viewable save-under count and recomputes which windows
// lie under a save-under window. True when some window stopped being under one.
bool miChangeSaveUnder(WindowRecord *window, WindowRecord *first);
void miPostChangeSaveUnder(WindowRecord *window, WindowRecord *first);
bool miCheckSaveUnderTree(WindowRecord *parent, WindowRecord *first, Region *region);
// Paints the border-exposed regions and sends the exposures of the validated windows of the
// subtree, then frees their validation records.
void miHandleValidatedExposures(WindowRecord *window);
void miMoveWindow(WindowRecord *window, int x, int y, WindowRecord *nextSibling, int kind);
void miResizeWindow(WindowRecord *window, int x, int y, unsigned width, unsigned height,
                    WindowRecord *nextSibling);
// Tree visitor of miResizeWindow: data is the valid region (Region *).
int miRecomputeChildExposures(WindowRecord *window, void *data);
void miSetShape(WindowRecord *window);
void miChangeBorderWidth(WindowRecord *window, unsigned width);
void miMarkUnrealizedWindow(WindowRecord *window, WindowRecord *top, bool fromConfigure);

// ---- Clip validation ----

// Recomputes the clips of the marked children of the parent from first (null: the first
// child) down, their visibility (with VisibilityNotify) and the areas to expose. Returns 1.
int miValidateTree(WindowRecord *parent, WindowRecord *first, int kind);
// universe: the area the window may occupy; on return it holds the window's old clip list.
// scratch: a work region of the caller.
void ComputeWindowClips(WindowRecord *window, ScreenRec *screen, Region *universe, int kind,
                        Region *scratch);
// Where the window's shape (window-relative) lies against the universe: RectangleOut,
// RectangleIn or RectanglePart.
int miShapedBoundsIn(const Region *universe, const Region *bounding, const Box *borderBox, int x,
                     int y);

// ---- Exposures ----

// Paints region (screen coordinates; null: none) and reports it with otherExposed (reported
// only) as Expose events; region is emptied on return.
void miWindowExposures(WindowRecord *window, Region *region, Region *otherExposed);
// One Expose per box of the region, relative to (dx, dy).
void SendWindowExposures(WindowRecord *window, const Region *region, int dx, int dy);
// GraphicsExpose per box of the region (drawable coordinates), or NoExpose when it is null or
// empty.
void miSendGraphicsExpose(ClientPtr client, Region *region, XID drawable, int major, int minor);
// Fills the whole drawable with the GC's background pixel (the GC is validated for it).
void ClearDrawable(DrawableHeader *drawable, GCRecord *gc);

// ---- Copy exposures ----

// The part of a CopyArea or CopyPlane destination that no visible source pixel supplied (source
// off its window's visible part, outside a pixmap), in destination coordinates: painted with a
// destination window's background, and returned when the GC has graphics exposures (null
// otherwise, or when everything was supplied). The caller frees it.
[[nodiscard]] Region *miHandleCopyExposures(DrawableHeader *source, DrawableHeader *destination,
                                            GCRecord *gc, int sourceX, int sourceY, int width,
                                            int height, int destinationX, int destinationY,
                                            std::uint32_t plane);
// Whether a copy needs its exposure pass: to report exposures, or to fill from what the source
// window's backing store holds.
[[nodiscard]] bool CopyExposuresWanted(const DrawableHeader *source, const GCRecord *gc);
// The same, with the parts of both windows that other Windows windows cover counted as
// obscured.
[[nodiscard]] Region *WHandleCopyExposures(DrawableHeader *source, DrawableHeader *destination,
                                           GCRecord *gc, int sourceX, int sourceY, int width,
                                           int height, int destinationX, int destinationY,
                                           std::uint32_t plane);
