// SetTimer and KillTimer, and the due timers the message queue turns into WM_TIMER.
#include "platform/user/timer.h"

#include <algorithm>
#include <vector>

#include "platform/user/message_clock.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"

namespace platform {

namespace {

struct TimerRecord {
    HWND hwnd; // null for a thread timer
    UINT_PTR id;
    UINT interval; // ms, within USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM
    TIMERPROC proc;
    std::uint64_t due; // MessageClock() ms
    bool seen;         // due, and already counted as news by the queue
};

std::vector<TimerRecord> timers; // in creation order
UINT_PTR nextThreadTimerId = 1;

TimerRecord *FindTimer(HWND hwnd, UINT_PTR id) {
    for (auto &timer : timers) {
        if (timer.hwnd == hwnd && timer.id == id) {
            return &timer;
        }
    }
    return nullptr;
}

UINT ClampInterval(UINT ms) {
    return std::clamp(ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
}

} // namespace

bool NoteDueTimers(std::uint64_t now) {
    bool news = false;
    for (auto &timer : timers) {
        if (!timer.seen && timer.due <= now) {
            timer.seen = true;
            news = true;
        }
    }
    return news;
}

std::optional<std::uint64_t> TimeUntilNextTimer(std::uint64_t now) {
    std::optional<std::uint64_t> wait;
    for (const auto &timer : timers) {
        if (timer.seen) {
            continue;
        }
        std::uint64_t ms = timer.due > now ? timer.due - now : 0;
        if (!wait || ms < *wait) {
            wait = ms;
        }
    }
    return wait;
}

bool TakeDueTimer(HWND filter, std::uint64_t now, bool remove, MSG *msg) {
    TimerRecord *best = nullptr;
    for (auto &timer : timers) {
        if (timer.due <= now && MatchesWindowFilter(timer.hwnd, filter) &&
            (best == nullptr || timer.due < best->due)) {
            best = &timer;
        }
    }
    if (best == nullptr) {
        return false;
    }
    msg->hwnd = best->hwnd;
    msg->message = WM_TIMER;
    msg->wParam = best->id;
    msg->lParam = reinterpret_cast<LPARAM>(best->proc);
    msg->time = GetTickCount();
    msg->pt = POINT{0, 0};
    if (remove) {
        best->due = now + best->interval;
        best->seen = false;
    }
    return true;
}

bool IsLiveTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    const TimerRecord *timer = FindTimer(hwnd, id);
    return timer != nullptr && timer->proc == proc && proc != nullptr;
}

void KillWindowTimers(HWND hwnd) {
    std::erase_if(timers, [hwnd](const TimerRecord &timer) { return timer.hwnd == hwnd; });
}

void ResetTimersForTest() {
    timers.clear();
    nextThreadTimerId = 1;
}

} // namespace platform

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    using platform::timers;
    if (hWnd != nullptr && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::uint64_t due = platform::MessageClock() + platform::ClampInterval(uElapse);
    // A thread timer gets a fresh identifier unless nIDEvent names one of its own.
    UINT_PTR id = nIDEvent;
    if (hWnd == nullptr && platform::FindTimer(nullptr, nIDEvent) == nullptr) {
        do {
            id = platform::nextThreadTimerId++;
        } while (id == 0 || platform::FindTimer(nullptr, id) != nullptr);
    }
    platform::TimerRecord *timer = platform::FindTimer(hWnd, id);
    if (timer == nullptr) {
        timers.push_back(platform::TimerRecord{hWnd, id, 0, nullptr, 0, false});
        timer = &timers.back();
    }
    timer->interval = platform::ClampInterval(uElapse);
    timer->proc = lpTimerFunc;
    timer->due = due;
    timer->seen = false;
    return id != 0 ? id : 1;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    if (hWnd != nullptr && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto removed = std::erase_if(platform::timers, [&](const platform::TimerRecord &timer) {
        return timer.hwnd == hWnd && timer.id == uIDEvent;
    });
    return removed != 0 ? TRUE : FALSE;
}
