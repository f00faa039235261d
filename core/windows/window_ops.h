// Operations on the window tree: creation, attributes, destruction, configuration, stacking,
// gravity, reparenting, mapping and unmapping. The request handlers, the event code and the
// Windows side call these; device work goes through the screen's procedure slots.
//
// Coordinates: x and y given to CreateWindow, ConfigureWindow and ReparentWindow are the
// outer corner (outside the border) relative to the parent's inside corner. Regions of the
// window record are in screen coordinates; shapes are window-relative.
#pragma once

#include <cstdint>
#include <span>

#include "core/client.h"
#include "core/regions/region.h"
#include "core/windows/window.h"
#include "wire/xproto_constants.h" // value-mask bits, stack modes, gravities
#include "os/windows_names.h" // CreateWindow is ours

struct ScreenRec;
struct CursorRecord;

// CopyFromParent for class, depth, visual, border pixmap and colormap.
constexpr std::uint32_t CopyFromParent = 0;

// The attributes an InputOnly window accepts (value-mask bits of CreateWindow and
// ChangeWindowAttributes; values follow the mask bits from the lowest).
constexpr std::uint32_t CWInputOnlyAttributes =
    CWWinGravity | CWEventMask | CWDontPropagate | CWOverrideRedirect | CWCursor;

// ConfigureWindow's value-mask bits (CWX ... CWStackMode: x, y signed 16; width, height, border
// width unsigned 16; stack mode 8 bits), the stack modes (Above ...), CirculateWindow's
// directions and places, the bit and window gravities (WindowRecord::bitGravity, winGravity) and
// GetWindowAttributes' map states (IsUnmapped ...) are the protocol's.

// Kinds of tree change given to clip validation.
constexpr int VTOther = 0;
constexpr int VTStack = 1;
constexpr int VTMove = 2;
constexpr int VTUnmap = 3;
constexpr int VTMap = 4;

// Verdicts of a tree visitor (TraverseTree, WalkTree): stop the walk, walk this window's
// children, skip them. TraverseTree returns WT_NOMATCH after a full walk; any verdict other
// than WT_STOPWALKING and WT_WALKCHILDREN skips the children.
constexpr int WT_STOPWALKING = 0;
constexpr int WT_WALKCHILDREN = 1;
constexpr int WT_DONTWALKCHILDREN = 2;
constexpr int WT_NOMATCH = 3;
using VisitWindowProc = int (*)(WindowRecord *window, void *data);

// The GetWindowAttributes reply (44 bytes on the wire; unused bytes zero).
struct xGetWindowAttributesReply {
    std::uint8_t type; // 1 (reply)
    std::uint8_t backingStore;
    std::uint16_t sequenceNumber;
    std::uint32_t length; // 3
    std::uint32_t visualID;
    std::uint16_t c_class;
    std::uint8_t bitGravity;
    std::uint8_t winGravity;
    std::uint32_t backingBitPlanes;
    std::uint32_t backingPixel;
    std::uint8_t saveUnder;
    std::uint8_t mapInstalled;
    std::uint8_t mapState;
    std::uint8_t override;
    std::uint32_t colormap;
    std::uint32_t allEventMasks;
    std::uint32_t yourEventMask;
    std::uint16_t doNotPropagateMask;
    std::uint16_t pad;
};
static_assert(sizeof(xGetWindowAttributesReply) == 44);

// ---- Creation, attributes, destruction ----

// A new window of the parent, unmapped and on top of its siblings (below the screen-saver
// window under a root while it is shown), not yet in the resource table: the caller enters it
// with AddResource(id, RT_WINDOW). values holds one value per mask bit. Null with the X error
// in *error (and the bad value in client->errorValue) when the checks or an allocation fail;
// a failure leaves nothing behind and sends no event.
[[nodiscard]] WindowRecord *CreateWindow(XID id, WindowRecord *parent, int x, int y, unsigned width,
                                         unsigned height, unsigned borderWidth,
                                         unsigned windowClass, std::uint32_t mask,
                                         std::span<const std::uint32_t> values, int depth,
                                         ClientPtr client, std::uint32_t visual, int *error);
// Applies the attributes of the mask (values one per bit, from the lowest) and returns
// Success or the X error of the first bad value (earlier values stay applied). The bad value
// goes to client->errorValue.
[[nodiscard]] int ChangeWindowAttributes(WindowRecord *window, std::uint32_t mask,
                                         std::span<const std::uint32_t> values, ClientPtr client);
// Fills the reply's fields other than type and sequence number for the asking client.
void GetWindowAttributes(WindowRecord *window, ClientPtr client, xGetWindowAttributesReply *reply);
// The event-mask change of ChangeWindowAttributes: tells the Windows side first when a root's
// SubstructureRedirect is selected, then sets the client's selection.
[[nodiscard]] int SelectWindowEvents(WindowRecord *window, ClientPtr client, std::uint32_t mask);

// The root's device-side set-up at the start of a generation (after CreateRootWindow): the
// main Windows window, position, root cursor, root tile, backing store, and the map.
void InitRootWindow(WindowRecord *root);
// Gives the root (or the screen-saver window) the 4 x 4 root weave as background pixmap.
// False when the pixmap or the scratch GC cannot be had (the background is then unchanged).
[[nodiscard]] bool MakeRootTile(WindowRecord *window);

// DeleteWindow (resource.h) is the window type's delete function: unmaps, destroys the
// subtree bottom-up with DestroyNotify, then the window itself (DestroyNotify for it unless
// id is 0). DestroySubwindows unmaps and destroys the children, bottom-most first.
void DestroySubwindows(WindowRecord *window, ClientPtr client);
// Releases everything the window holds besides its record: save sets, selections, event
// selections, grabs and focus, regions, pixmaps, properties, device state, optional record.
void FreeWindowResources(WindowRecord *window);

// winSize := the inside clipped by the parent's inside size, with the window's shapes.
void UpdateWinSizeRegion(WindowRecord *window);
// borderSize := the area with the border, clipped by the parent's inside size, with the
// bounding shape, united with winSize.
void UpdateBorderSizeRegion(WindowRecord *window);
// region := the box (screen coordinates) clipped by the window's inside size; no overflow
// for any 32-bit inputs.
void ClippedRegionFromBox(WindowRecord *window, Region *region, int x, int y, int width,
                          int height);

// The nearest ancestor (never the window itself) with an optional record; a root has one.
[[nodiscard]] WindowRecord *FindWindowWithOptional(WindowRecord *window);
// Makes sure the window has an optional record (inherited values copied in); false when
// memory fails.
[[nodiscard]] bool MakeWindowOptional(WindowRecord *window);
// Frees the optional record when everything in it is the default or inherited.
void FreeWindowOptionalIfDefault(WindowRecord *window);

// Inherited values: the window's own or the nearest ancestor's visual; the colormap (None for
// InputOnly windows); the cursor (null when cursor-is-None).
[[nodiscard]] std::uint32_t WindowVisual(const WindowRecord *window);
[[nodiscard]] XID WindowColormap(const WindowRecord *window);
[[nodiscard]] CursorRecord *WindowCursor(const WindowRecord *window);

// The screen-saver window when window is a root with the saver on and a saver window shown;
// else null. New children of a root go directly below it.
[[nodiscard]] WindowRecord *ScreenSaverChild(WindowRecord *window);

// Pre-order walk of the window's subtree (the window first); WT_STOPWALKING when the visitor
// stopped it, else WT_NOMATCH (also for a null window).
int TraverseTree(WindowRecord *window, VisitWindowProc visitor, void *data);
// TraverseTree from the screen's root.
int WalkTree(ScreenRec *screen, VisitWindowProc visitor, void *data);

// ---- Configuration, stacking, gravity, circulation, reparenting ----

// values: one per mask bit. Success, or BadMatch, BadValue, BadWindow (bad value in
// client->errorValue). Also the entry of the Windows side when a user moves or sizes a frame.
[[nodiscard]] int ConfigureWindow(WindowRecord *window, std::uint32_t mask,
                                  std::span<const std::uint32_t> values, ClientPtr client);
// RaiseLowest or LowerHighest among the parent's mapped children. Success.
int CirculateWindow(WindowRecord *parent, int direction, ClientPtr client);
// Success, BadMatch (new parent inside the window) or BadAlloc.
[[nodiscard]] int ReparentWindow(WindowRecord *window, WindowRecord *newParent, int x, int y,
                                 ClientPtr client);

// Restacks the window before next (null: bottom) and revalidates.
void ApplyStackChange(WindowRecord *window, WindowRecord *next, int kind);
// Relinks the window before next (null: bottom); returns the highest window whose stacking
// position changed.
WindowRecord *MoveWindowInStack(WindowRecord *window, WindowRecord *next);
// MoveWindowInStack after the Windows window of a top-level has followed.
WindowRecord *RestackWindowAndHost(WindowRecord *window, WindowRecord *next);
// Where (x, y) goes when the window of old corner (oldx, oldy) grows by (dw, dh) with the
// gravity.
void TranslateForGravity(int x, int y, int oldx, int oldy, int dw, int dh, unsigned gravity,
                         int *resultX, int *resultY);
// Moves the children by their window gravity after the window moved by (dx, dy) and grew by
// (dw, dh), then recomputes the positions and regions of the whole subtree.
void RepositionChildren(WindowRecord *window, int dx, int dy, int dw, int dh);
// The box (screen coordinates) intersected with the window's bounding shape; a new region.
[[nodiscard]] Region *ShapedBoxRegion(WindowRecord *window, const Box *box);
// Whether the two sibling boxes overlap, taking bounding shapes into account.
[[nodiscard]] bool ShapedBoxesOverlap(WindowRecord *window, const Box *box, WindowRecord *sibling,
                                      const Box *siblingBox);
// Tree visitor: WT_STOPWALKING at the window whose id is *(XID *)data.
int WindowIdDiffers(WindowRecord *window, void *data);

// ---- Mapping, unmapping, visibility, save sets ----

// The core map (the Windows side's WMapWindow ends here). Success.
int MapWindow(WindowRecord *window, ClientPtr client);
void MapSubwindows(WindowRecord *parent, ClientPtr client);
// fromConfigure: the caller (the generic resize) validates afterwards. Success.
int UnmapWindow(WindowRecord *window, bool fromConfigure);
void UnmapSubwindows(WindowRecord *parent);
void UnrealizeTree(WindowRecord *window, bool fromConfigure);
// Restores a closing client's save set: each window is reparented to the nearest ancestor of
// another client (keeping its screen position) and mapped; the set is emptied.
void RestoreSaveSetWindows(ClientPtr client);
[[nodiscard]] bool PointInBorderClip(WindowRecord *window, int x, int y);
// A new region: border clip ∩ inside size (empty for a root under a shown saver window).
[[nodiscard]] Region *NotClippedByChildren(WindowRecord *window);
// VisibilityNotify with the window's visibility, delivered on the window.
void SendVisibilityNotify(WindowRecord *window);

// The screen saver's window: kind SCREEN_IS_TILED or SCREEN_IS_BLACK (core/windows/screen_saver.h).
[[nodiscard]] bool CreateScreenSaverWindow(int screenIndex, int kind);
void DrawSaverLogo(WindowRecord *window);

// The number of viewable windows with save-under set, and the change not yet applied to it
// by the save-under bookkeeping.
extern int numSaveUndersViewable;
extern int deltaSaveUndersViewable;
