// Helpers shared by the window files (not for other modules).
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/gc/pixmap_requests.h"
#include "core/windows/window.h"
#include "core/windows/window_neighbours.h"
#include "extensions/appgroup.h"

struct CursorRecord;
struct ProtocolEvent;
struct PixmapRecord;
struct ScreenRec;

// A 16-bit screen coordinate from a wider value, saturating instead of wrapping.
[[nodiscard]] std::int16_t ClampCoordinate(int value);
// A window record with the screen's private area laid out, all fields zero; null when memory
// fails.
[[nodiscard]] WindowRecord *AllocateWindow(ScreenRec *screen);
// Links the window as the parent's top-most child (below a shown screen-saver window under a
// root).
void LinkWindowOnTop(WindowRecord *window, WindowRecord *parent);
// Takes the window out of its parent's sibling list; its own sibling links are left as they
// were.
void UnlinkFromSiblings(WindowRecord *window);
// Puts the window into its parent's sibling list just above next (null: at the bottom).
void LinkBeforeSibling(WindowRecord *window, WindowRecord *next);
// Frees the optional record, releasing its cursor reference; cursor-is-None tells afterwards
// whether it had a cursor.
void FreeWindowOptional(WindowRecord *window);

// Counted references of the cursors that windows hold. Null is allowed.
void HoldCursor(CursorRecord *cursor);
void ReleaseCursor(CursorRecord *cursor);
// The drawable header of a pixmap (its leading member).
[[nodiscard]] DrawableHeader *PixmapDrawable(PixmapRecord *pixmap);

// The selections of the mask that the window's owner or other clients hold.
inline bool WindowSelects(const WindowRecord *window, std::uint32_t mask) {
    return (WindowAllEventMasks(window) & mask) != 0;
}
// The window or its parent selects the structure event (StructureNotify on the window,
// SubstructureNotify on the parent).
bool StructureEventWanted(const WindowRecord *window);
// Offers a MapRequest or ConfigureRequest to the window manager of the window's parent (or to
// the leader of the owner's application group, with *parentField replaced by the group's id).
// True when the request was redirected and must not take effect. Never for override-redirect
// windows.
[[nodiscard]] bool RedirectToManager(WindowRecord *window, ProtocolEvent *event, XID *parentField,
                                     ClientPtr client);
