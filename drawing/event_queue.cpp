#include "drawing/event_queue.h"

#include <cstring>

#include <windows.h>

#include "core/input/input_check.h"
#include "core/input/input_device.h"
#include "core/windows/screen_saver.h"

InputEventQueue miEventQueue;

bool miInitEventQueue(InputDevice *keyboard, InputDevice *pointer) {
    miEventQueue.head = miEventQueue.tail = 0;
    miEventQueue.lastEventTime = GetTickCount();
    miEventQueue.lastMotion = false;
    miEventQueue.keyboard = keyboard;
    miEventQueue.pointer = pointer;
    SetInputCheck(&miEventQueue.head, &miEventQueue.tail);
    return true;
}

void miEnqueueEvent(const ProtocolEvent *event) {
    const bool motion = event->u.type == MotionNotify;
    std::uint32_t index;
    if (motion && miEventQueue.lastMotion && miEventQueue.tail != miEventQueue.head) {
        index = miEventQueue.tail == 0 ? QUEUE_SIZE - 1 : miEventQueue.tail - 1;
    } else {
        const std::uint32_t next = (miEventQueue.tail + 1) % QUEUE_SIZE;
        if (next == miEventQueue.head) {
            return; // full: the event is lost
        }
        index = miEventQueue.tail;
        miEventQueue.tail = next;
    }
    miEventQueue.lastMotion = motion;
    ProtocolEvent &entry = miEventQueue.events[index];
    std::memcpy(&entry, event, sizeof entry);
    const std::uint32_t time = entry.keyButtonPointer.time;
    if (time < miEventQueue.lastEventTime && miEventQueue.lastEventTime - time < 10000) {
        entry.keyButtonPointer.time = miEventQueue.lastEventTime;
    }
}

void miProcessQueuedEvents() {
    while (miEventQueue.head != miEventQueue.tail) {
        if (screenIsSaved == ScreenSaverOn) {
            SetScreenSaverState(ScreenSaverOff, ScreenSaverReset);
        }
        ProtocolEvent event = miEventQueue.events[miEventQueue.head];
        miEventQueue.head = (miEventQueue.head + 1) % QUEUE_SIZE;
        InputDevice *device = event.u.type == KeyPress || event.u.type == KeyRelease
                                  ? miEventQueue.keyboard
                                  : miEventQueue.pointer;
        device->processInputProc(&event, device, 1);
    }
}
