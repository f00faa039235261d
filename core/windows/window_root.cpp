// The root window's device-side set-up at the start of a generation, and its background weave.
#include "core/client.h"
#include "core/screen.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "os/log.h"
#include "os/options.h"
#include "windows/host/x_windows.h"

// FIXME: the 4 x 4 weave is drawn with a scratch GC and PutImage once GCs exist; until then
// the window gets the screen's white pixel.
bool MakeRootTile(WindowRecord *window) {
    window->backgroundState = BackgroundPixel;
    window->background.pixel = window->drawable.screen->whitePixel;
    return true;
}

void InitRootWindow(WindowRecord *root) {
    ScreenRec *screen = root->drawable.screen;
    // The main Windows window stands for the root: its creation replaces the screen's window
    // creation for this one call.
    WindowProc createWindow = screen->ScreenCreateWindow;
    screen->ScreenCreateWindow = WCreateRootWindow;
    bool created = screen->ScreenCreateWindow(root);
    screen->ScreenCreateWindow = createWindow;
    if (!created) {
        return;
    }
    screen->PositionWindow(root, 0, 0);
    root->cursorIsNone = 0;
    root->optional->cursor = rootCursor;
    HoldCursor(rootCursor);
    if (!MakeRootTile(root)) {
        ReportFatalServerError("cound not create root tile");
    }
    root->backingStore = static_cast<unsigned>(DefaultBackingStore);
    root->forcedBS = DefaultBackingStore != NotUseful ? 1 : 0;
    screen->ScreenChangeWindowAttributes(root,
                                         CWBackPixmap | CWBorderPixel | CWCursor | CWBackingStore);
    (void)WMapWindow(root, serverClient);
}
