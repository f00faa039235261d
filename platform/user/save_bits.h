// Screen pixels kept under the windows of a CS_SAVEBITS class (menus) while they show, put
// back when they hide, so that the windows under them need not paint that part again.
//
// The pixels are put back only where nothing changed under the window meanwhile: whatever
// is drawn (through any DC but the window's own), invalidated, or moved, shown or hidden in
// the part of the screen the window covers is taken out of what is put back, and gets its
// paint as usual.
#pragma once

#include <windows.h>

#include "platform/user/rect_set.h"

namespace platform {

// Whether the window's pixels under it are kept: a top-level window of a CS_SAVEBITS class.
bool SavesBitsUnder(HWND hwnd);
// The window starts to show at outer (screen coordinates): the pixels there are kept.
void SaveBitsUnder(HWND hwnd, const RECT &outer);
// The window hides: what it showed (shown, screen coordinates) gets the kept pixels back where
// nothing changed under it. Returns the part put back; the pixels are forgotten.
RectSet PutBackBitsUnder(HWND hwnd, const RectSet &shown);
// Forgets the window's kept pixels (it moved, was resized or went).
void DropBitsUnder(HWND hwnd);
// Something other than the window that keeps the pixels changed the screen within area
// (screen coordinates): by is the window that drew, was invalidated or changed (null: the
// screen itself). A change by the keeping window or one of its descendants counts for nothing.
void NoteChangeUnderSavedBits(const RectSet &area, HWND by);
// As NoteChangeUnderSavedBits, for a change within the window's client part (client
// coordinates, as update regions are); nothing is worked out while no pixels are kept.
void NoteClientChangeUnderSavedBits(HWND hwnd, const RectSet &area);

} // namespace platform
