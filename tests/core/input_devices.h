// A pointer and a keyboard as the server starts them: added with their procedures, registered,
// started, their events queued through the generic event queue, the sprite put on the root and
// no motion yet reported.
#pragma once

#include <gtest/gtest.h>

#include "core/input/input_device.h"
#include "core/input/processing.h"
#include "core/input/sprite.h"
#include "core/protocol/x_errors.h"
#include "core/windows/window.h"
#include "drawing/event_queue.h"

inline void StartInputDevices(DeviceProc pointerProc, DeviceProc keyboardProc,
                              WindowRecord *root, InputDevice *&pointer,
                              InputDevice *&keyboard) {
    pointer = AddInputDevice(pointerProc, true);
    keyboard = AddInputDevice(keyboardProc, true);
    ASSERT_NE(pointer, nullptr);
    ASSERT_NE(keyboard, nullptr);
    RegisterPointerDevice(pointer);
    RegisterKeyboardDevice(keyboard);
    ASSERT_EQ(InitAndStartDevices(), Success);
    ASSERT_TRUE(miInitEventQueue(keyboard, pointer));
    InitSpriteOnRoot(root);
    lastMotionX = lastMotionY = -1;
}
