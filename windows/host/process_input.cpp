#include "core/input/input_check.h"
#include "drawing/event_queue.h"

void ProcessInputEvents() {
    miProcessQueuedEvents();
}
