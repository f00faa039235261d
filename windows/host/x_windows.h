// X windows as Windows windows: the dispatch hook, the screen procedures of the windows behind
// X windows and the hooks the core calls around window changes.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/windows/window_hooks.h"

struct Region;
struct WindowRecord;
struct xPoint;

// Whether the dispatch phase is running.
[[nodiscard]] bool DispatchRunning();

// The size of the X screen the Windows side can show (ScreenInit, once per generation): the
// maximised frame's client area in single-window mode (or a host window's), else the display.
void GetScreenPixelSize(int *width, int *height);
// Sets the caption of the window's Windows window (and its kept title) from the text property
// of that name; false when the window has no such property of format 8.
bool SetCaptionFromProperty(WindowRecord *window, const char *name);
// The minimise and maximise boxes of a framed top-level (multi-window mode, no X window
// manager) from its properties: none for a transient (NamesTransientOwner), no maximise box for
// one whose WM_NORMAL_HINTS cap it below the screen's size, both otherwise. At map time and
// whenever those properties change or go; a shown frame is drawn again.
void UpdateBoxesFromHints(WindowRecord *window);
// Whether the window's WM_TRANSIENT_FOR names a window it is a transient of: a window other
// than itself and its own subwindows, or (None or the root) the window group WM_HINTS names.
// A value that names no window (one destroyed, an unknown id, None or the root without a group)
// makes no transient, as no property does.
[[nodiscard]] bool NamesTransientOwner(WindowRecord *window);
// A top-level owned as a transient whose WM_TRANSIENT_FOR went or names no window any more: its
// Windows window is made again as an ordinary framed, unowned one where it was (shown as X
// shows it), which takes its boxes from the hints. The Windows windows it owned are released
// likewise.
void ReleaseFormerTransient(WindowRecord *window);
// Destroys the single-window frame (the screen's close).
void DestroyFrameWindow();
// Called when the device layer closes, normally or after a fatal error; does nothing.
void WShutdownHook();
// Called once by the Windows entry after the dialog library is set up; does nothing, returns 1.
int InitDeviceHook();
// Called first for each configuration message; does nothing.
void ConfigurationMessageHook();

// The screen procedures of the Windows windows behind X windows (installed by ScreenInit) and
// the operations the core calls around window changes (these last at the end, behind the core's
// window hooks).
//
// ScreenCreateWindow: a top-level gets its own Windows window, a deeper window shares its
// top-level's. False makes CreateWindow fail with BadAlloc.
bool WCreateWindow(WindowRecord *window);
// ScreenDestroyWindow, PositionWindow, ScreenChangeWindowAttributes, RealizeWindow,
// UnrealizeWindow: the Windows window of a top-level follows. Results are ignored.
bool WDestroyWindow(WindowRecord *window);
bool WPositionWindow(WindowRecord *window, int x, int y);
bool WChangeWindowAttributes(WindowRecord *window, std::uint32_t mask);
bool WRealizeWindow(WindowRecord *window);
bool WUnrealizeWindow(WindowRecord *window);
// ScreenReparentWindow: a window leaving or becoming a top-level loses or gets its Windows
// window.
void WReparentWindow(WindowRecord *window, WindowRecord *oldParent);
// ChangeBorderWidth: the generic border change, then the Windows window follows the outer size.
void WChangeBorderWidth(WindowRecord *window, unsigned width);
// CopyWindow: moves the window contents in region (screen coordinates, old place) by the
// window's move since oldOrigin; region is translated to the destination.
void WCopyWindow(WindowRecord *window, xPoint oldOrigin, Region *region);
// HandleExposures: pending Windows paint requests join the exposures, then the generic pass.
void WHandleExposures(WindowRecord *window);
// SetShape: top-levels lose their shapes in multi-window mode, then the generic shape change.
void WSetShape(WindowRecord *window);
// Pending Windows paint requests of the windows concerned become X exposures.
void ExposePendingPaints(WindowRecord *window);
// In multi-window mode a top-level loses its bounding and clip shapes.
void DropTopLevelShape(WindowRecord *window);

// Behind the hooks of core/windows/window_hooks.h (RegisterHostHooks sets them).
namespace host {
// Runs the dispatch phase of a generation (RunDispatch) with the Windows side's preparation
// and clean-up around it. Window procedures pass messages on only while dispatch runs.
void WRunDispatch();
// Creates the main Windows window for the root (the screen's window creation for the root
// only). True when it exists.
[[nodiscard]] bool WCreateRootWindow(WindowRecord *root);
// The map every core caller uses: prepares the Windows window of a top-level, then MapWindow.
int WMapWindow(WindowRecord *window, ClientPtr client);
// Before an X restack changes the window's next sibling: the Windows window of a top-level
// moves to the matching place in the Windows stacking order.
void RestackTopLevelHwnd(WindowRecord *window, WindowRecord *next, WindowRecord *parent);
} // namespace host
