// The input event queue: the Windows input side appends device events, the core takes them
// out and hands each to the input procedure of the core keyboard or pointer. A fixed ring in
// static memory; consecutive motion is folded into one entry.
#pragma once

#include <cstdint>

#include "core/events/events.h"

struct InputDevice;

constexpr int QUEUE_SIZE = 256;

struct InputEventQueue {
    std::uint32_t head; // next entry to take out
    std::uint32_t tail; // next free entry; head == tail: empty
    std::uint32_t lastEventTime; // the tick count when the queue was set up
    bool lastMotion;
    ProtocolEvent events[QUEUE_SIZE];
    InputDevice *keyboard;
    InputDevice *pointer;
};
extern InputEventQueue miEventQueue;

// Empties the queue, keeps the devices, and makes head and tail the core's input-check pair.
bool miInitEventQueue(InputDevice *keyboard, InputDevice *pointer);
void miEnqueueEvent(const ProtocolEvent *event);
void miProcessQueuedEvents();
