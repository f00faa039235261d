// A pointer and a keyboard as the server starts them: added with their procedures, registered,
// started, their events queued through the generic event queue, the sprite put on the root and
// no motion yet reported.
#pragma once

#include <cstdint>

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

// The device events as the Windows side queues them, stamped `time`, each processed by the core
// at once. held: the buttons the Windows side believes down after a button event.
inline void DeliverInput(ProtocolEvent event, std::uint32_t time) {
    event.keyButtonPointer.time = time;
    miEnqueueEvent(&event);
    miProcessQueuedEvents();
}
inline void DeliverMotion(int x, int y, std::uint32_t time) {
    ProtocolEvent event{};
    event.u.type = MotionNotify;
    event.keyButtonPointer.rootX = static_cast<std::int16_t>(x);
    event.keyButtonPointer.rootY = static_cast<std::int16_t>(y);
    DeliverInput(event, time);
}
inline void DeliverButton(int button, bool press, int held, std::uint32_t time) {
    ProtocolEvent event{};
    event.u.type = press ? ButtonPress : ButtonRelease;
    event.u.detail = static_cast<std::uint8_t>(button | (held << 4));
    DeliverInput(event, time);
}
inline void DeliverKey(std::uint8_t code, bool press, std::uint32_t time) {
    ProtocolEvent event{};
    event.u.type = press ? KeyPress : KeyRelease;
    event.u.detail = code;
    DeliverInput(event, time);
}
