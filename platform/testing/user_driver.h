// Test driver: USER and Winsock, beyond the Windows calls themselves (a test posts with
// PostMessageA and sends with SendMessageA).
#pragma once

#include <cstdint>

#include <windows.h>

namespace platform::testing {

// Puts the message queue, timers, windows, classes and socket notifications back to their
// first state, sending no messages. Handles of the windows dropped stay invalid.
void ResetUser();

// Moves the clock of messages and timers forward, so that timers come due at once.
void AdvanceTimers(std::uint64_t ms);

// Sends a message as another thread would: InSendMessage is TRUE inside the procedure.
LRESULT SendMessageFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Hooks installed now (SetMouseHook adds one, UnhookWindowsHookEx removes it).
int InstalledHookCount();

} // namespace platform::testing
