// USER timers as the message queue sees them. WM_TIMER is never queued: it is made up when a
// matching timer is due and no posted message is waiting.
#pragma once

#include <cstdint>
#include <optional>

#include <windows.h>

namespace platform {

// Marks the timers due at now as seen; true when one became due since the last call.
bool NoteDueTimers(std::uint64_t now);

// Ms from now until the earliest timer not yet seen due comes due (0 when one is due but not
// seen), or nothing without such a timer.
std::optional<std::uint64_t> TimeUntilNextTimer(std::uint64_t now);

// Fills msg with the WM_TIMER of the earliest due timer passing the window filter; with
// remove, the timer starts its next interval.
bool TakeDueTimer(HWND filter, std::uint64_t now, bool remove, MSG *msg);

// Whether proc is the callback of the live timer (hwnd, id): DispatchMessageA calls only those.
bool IsLiveTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc);

// Kills the timers of a window being destroyed.
void KillWindowTimers(HWND hwnd);

void ResetTimersForTest();

} // namespace platform
