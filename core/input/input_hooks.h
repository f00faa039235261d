// The Windows side's part in the core's input: the Windows cursor gives the pointer's place,
// a grab captures the Windows mouse, and the Windows desktop may decide the colormap focus.
// The Windows side registers inputHooks at start-up; without it the pointer stays where the
// sprite is, nothing is captured and every key may be a modifier.
#pragma once

struct InputDevice;

struct InputHooks {
    void (*pointerRootPosition)(int *x, int *y);
    int (*colormapFocusPolicy)();
    void (*beginPointerCapture)(bool automatic);
    int (*endPointerCapture)();
    bool (*takeWindowsMoveFlag)();
    bool (*isLegalModifier)(unsigned keyCode, InputDevice *device);
    bool (*pointerOutsideXWindows)();
};
extern InputHooks inputHooks;

// The pointer's root position (the Windows cursor, plus the frame's scroll origin).
void GetPointerRootPosition(int *x, int *y);
// The colormap focus policy: -1 when the Windows side leaves colormaps to X clients, else its
// focus-follows-activation setting (0 installs the pointer window's colormap).
[[nodiscard]] int GetColormapFocusPolicy();
// The core activated a pointer grab (automatic: the grab of a button press), or ended one
// (returns 0).
void BeginPointerCapture(bool automatic);
int EndPointerCapture();
// Whether a Windows move of an X top-level happened since the last call (cleared).
[[nodiscard]] bool TakeWindowsMoveFlag();
// Whether the pointer lies outside every X window on the Windows side (a frame, the desktop):
// it is then over the root, whatever X window its root position falls in.
[[nodiscard]] bool SpriteOutsideXWindows();
// Whether the key may serve as a modifier (SetModifierMapping).
[[nodiscard]] bool IsLegalModifier(unsigned keyCode, InputDevice *device);
