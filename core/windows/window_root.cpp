// The root window's device-side set-up at the start of a generation, and its background weave.
#include <cstdint>
#include <cstring>

#include "core/client.h"
#include "core/gc/gc.h"
#include "core/screen.h"
#include "core/windows/window_hooks.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "os/log.h"
#include "os/options.h"

// The root's background: a 4 x 4 weave of the white and black pixels, put as a bitmap.
bool MakeRootTile(WindowRecord *window) {
    ScreenRec *screen = window->drawable.screen;
    PixmapRecord *tile = screen->CreatePixmap != nullptr
                             ? screen->CreatePixmap(screen, 4, 4, screen->rootDepth)
                             : nullptr;
    if (tile == nullptr) {
        return false;
    }
    GCRecord *gc = GetScratchGC(screen->rootDepth, screen);
    if (gc == nullptr) {
        (void)screen->DestroyPixmap(tile);
        return false;
    }
    window->backgroundState = BackgroundPixmap;
    window->background.pixmap = tile;
    const std::uint32_t values[2] = {screen->whitePixel, screen->blackPixel};
    (void)ChangeGC(gc, GCForeground | GCBackground, values);
    ValidateGC(PixmapDrawable(tile), gc);
    // Four rows of one byte repeated to the 32-bit row pad.
    constexpr std::uint8_t kLsbFirst[4] = {0x88, 0x22, 0x44, 0x11};
    constexpr std::uint8_t kMsbFirst[4] = {0x11, 0x44, 0x22, 0x88};
    const std::uint8_t *rows = ScreenInfo.bitmapBitOrder == 0 ? kLsbFirst : kMsbFirst;
    std::uint8_t bits[16];
    for (int row = 0; row < 4; ++row) {
        std::memset(bits + 4 * row, rows[row], 4);
    }
    constexpr int kXYBitmap = 0;
    gc->ops->PutImage(PixmapDrawable(tile), gc, 1, 0, 0, 4, 4, 0, kXYBitmap, bits);
    FreeScratchGC(gc);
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
