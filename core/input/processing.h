// The processing of queued key and pointer events: key and button state, passive-grab
// activation and the choice of delivery (grab, focus or the window under the pointer).
#pragma once

#include <cstdint>

struct InputDevice;
struct ProtocolEvent;

void ProcessCorePointerEvent(ProtocolEvent *events, InputDevice *device, int count);
void ProcessCoreKeyboardEvent(ProtocolEvent *events, InputDevice *device, int count);
void ProcessPointerInput(ProtocolEvent *events, InputDevice *device, int count);
void ProcessKeyboardInput(ProtocolEvent *events, InputDevice *device, int count);

// Synthetic input appended to the input event queue: device kind 1 a button, else a key;
// key state 4 a release, else a press.
void InjectKeyOrButtonEvent(int deviceKind, int detail, int keyState, int x, int y);
void InjectMotionEvent(int x, int y);

// The root position of the last MotionNotify let through.
extern int lastMotionX;
extern int lastMotionY;
