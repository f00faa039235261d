// The window-manager conventions of multi-window mode: WM_STATE, minimising and restoring.
#pragma once

#include <cstdint>

#include <windows.h>

#include "core/client.h"
#include "core/windows/window_hooks.h"

struct CursorRecord;
struct PropertyRec;
struct ProtocolEvent;
struct WindowRecord;

// WM_STATE after a map of the window (a MapNotify-shaped record).
void NoteTopLevelMapped(WindowRecord *window);
// WM_SYSCOMMAND of a known top-level in multi-window mode: minimise and restore. Returns true
// when the command was handled and must not get default processing (*result holds the
// procedure's result).
[[nodiscard]] bool HandleMinimizeCommand(WindowRecord *window, HWND hwnd, WPARAM command,
                                         LRESULT *result);

// Behind the hooks of core/windows/window_hooks.h (RegisterHostHooks sets them).
namespace host {
// Called for every closing client: when it acted as the X window manager the Windows side
// forgets it.
void XWindowManagerGone(ClientPtr client);
// Called before a client's event mask containing SubstructureRedirect is applied to a root.
void XWindowManagerStarted(WindowRecord *root, std::uint32_t mask, ClientPtr client);
// The cursor a top-level window shows when its cursor is set to None, or null.
[[nodiscard]] CursorRecord *GetTopLevelNoneCursor(WindowRecord *window);
// Keeps WM_STATE of a top-level: with an event record (MapNotify, UnmapNotify, a
// WM_CHANGE_STATE ClientMessage) the state follows it; without one the given state is set.
void UpdateWmState(WindowRecord *window, const ProtocolEvent *event, int state);
// Minimises the Windows window of a top-level (posts SC_MINIMIZE).
void IconifyTopLevel(WindowRecord *window);
} // namespace host

// The property store's hook, told of every stored change (the device layer registers it).
void WPropertyChanged(WindowRecord *window, PropertyRec *property);
// The property store's hook told of every removed property, by its atom.
void WPropertyDeleted(WindowRecord *window, std::uint32_t name);
