// XTestExtension1: one client at a time captures the user's input as a stream of input
// actions (optionally keeping it from the other clients), and one client at a time plays a list
// of input actions back, each at its own delay after the previous one.
#pragma once

#include <cstdint>

#include <winsock.h> // timeval

// Set while a client captures input; the core's key and pointer processing then reports each
// event through the capture hooks below.
extern bool XTest1CaptureActive;
// Set while actions wait to be played; the wait for input then calls the playback hooks.

// Registers XTestExtension1 (2 events: the input actions and the acknowledgement).
void XTestExtension1Init();

// A pointer move by (dx, dy) from (previousX, previousY), device 1 (the pointer).
void XTest1CaptureMotion(int dx, int dy, int device, int previousX, int previousY);
// A key (device 2) or button (device 1) event of type KeyPress..ButtonRelease at (x, y); true
// when the core is to process it.
[[nodiscard]] bool XTest1CaptureKeyButton(int code, int type, int device, int x, int y);

// Around the wait for input while playback is active: before, the wait's time-out is lowered to
// the time left until the next action; after, a due action is performed.
void XTest1PlaybackBeforeWait(timeval **timeout);
void XTest1PlaybackAfterWait();

// The abort key: its release always reaches the capturing client at once.
constexpr int kXTest1AbortKey = 39;
