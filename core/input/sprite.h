// The sprite: the core's model of the pointer (position, the window under it and the chain of
// windows above that, the cursor shown and the limits the pointer may move in), crossing
// events, and the WarpPointer, QueryPointer and RecolorCursor requests.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/regions/region.h"
#include "wire/xproto_constants.h" // crossing and focus details and modes (NotifyAncestor ...)

struct CursorRecord;
struct InputDevice;
struct ProtocolEvent;
struct ScreenRec;
struct WindowRecord;

struct HotSpot {
    ScreenRec *pScreen;
    int x;
    int y;
};

struct SpriteState {
    CursorRecord *current;
    Box hotLimits;       // x2, y2 exclusive
    bool confined;       // confined to the screen
    Region *hotShape;    // the confining window's bounding shape, or null
    Box physLimits;
    WindowRecord *win;   // under the sprite
    HotSpot hot;         // logical: what events report
    HotSpot hotPhys;     // physical: where the cursor is
};
extern SpriteState sprite;

// The windows from the current root (entry 0) down to the window under the sprite.
extern WindowRecord **spriteTrace;
extern int spriteTraceSize;
extern int spriteTraceGood;

[[nodiscard]] WindowRecord *GetCurrentRootWindow();
[[nodiscard]] WindowRecord *GetSpriteWindow();
[[nodiscard]] CursorRecord *GetSpriteCursor();
void GetSpritePosition(int *x, int *y);
// Whether a is a proper ancestor of b.
[[nodiscard]] bool IsAncestor(const WindowRecord *a, const WindowRecord *b);

void InitSpriteOnRoot(WindowRecord *root);
void PlaceInitialSprite(WindowRecord *root);
// Clears the sprite at the start of a generation.
void ResetSprite();

// True when the window under the sprite stayed the same.
bool UpdateSpriteWindow(ProtocolEvent *motion);
WindowRecord *FindWindowAtPoint(int x, int y);
void RecheckSpriteWindow();
void RefreshSpriteCursor(WindowRecord *window);
void WindowHasNewCursor(WindowRecord *window);
void CheckCursorConfinement(WindowRecord *window);
void ConstrainPhysicalSprite(CursorRecord *cursor, bool generateEvents, bool confineToScreen,
                             ScreenRec *screen);
void ClampToShapeRegion(const Region *shape, int *x, int *y);
void ConfineVirtualSprite(ProtocolEvent *queued, WindowRecord *window);
// Confines the sprite to the window (or, while replaying, moves the logical hot spot into it).
void ConfineSpriteToWindow(WindowRecord *window, bool generateEvents, bool confineToScreen);
void ShowSpriteCursor(CursorRecord *cursor);
// Drops the sprite's reference to its cursor (at the end of a generation).
void ReleaseSpriteCursor();
// Chooses the cursor by the window under the sprite and the pointer grab.
void ChooseSpriteCursor();
void StopMotionHintForClient(InputDevice *device, ClientPtr client);
void SetSpriteScreen(ScreenRec *screen, int x, int y);

void SendEnterLeaveEvents(WindowRecord *from, WindowRecord *to, int mode);

int ProcWarpPointer(ClientPtr client);
int ProcQueryPointer(ClientPtr client);
int ProcRecolorCursor(ClientPtr client);
int SProcRecolorCursor(ClientPtr client);

// The device layer's part of the sprite, which it registers at start-up: installing the
// colormap of the window now under the pointer (while the colormap follows the pointer), and
// moving the Windows cursor to a root position (a null screen is the first screen; with
// generateEvent the core pointer gets a MotionNotify there at once). The defaults install
// nothing and move nothing.
struct SpriteDeviceHooks {
    int (*installColormapForWindow)(WindowRecord *window);
    bool (*setCursorPosition)(ScreenRec *screen, int x, int y, bool generateEvent);
};
extern SpriteDeviceHooks spriteDeviceHooks;
