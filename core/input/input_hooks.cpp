#include "core/input/input_hooks.h"

#include "core/input/sprite.h"

constinit InputHooks inputHooks = {
    [](int *x, int *y) {
        *x = sprite.hot.x;
        *y = sprite.hot.y;
    },
    [] { return -1; },
    [](bool) {},
    [] { return 0; },
    [] { return false; },
    [](unsigned, InputDevice *) { return true; },
    [] { return false; },
};

void GetPointerRootPosition(int *x, int *y) {
    inputHooks.pointerRootPosition(x, y);
}

int GetColormapFocusPolicy() {
    return inputHooks.colormapFocusPolicy();
}

void BeginPointerCapture(bool automatic) {
    inputHooks.beginPointerCapture(automatic);
}

int EndPointerCapture() {
    return inputHooks.endPointerCapture();
}

bool TakeWindowsMoveFlag() {
    return inputHooks.takeWindowsMoveFlag();
}

bool IsLegalModifier(unsigned keyCode, InputDevice *device) {
    return inputHooks.isLegalModifier(keyCode, device);
}

bool SpriteOutsideXWindows() {
    return inputHooks.pointerOutsideXWindows();
}
