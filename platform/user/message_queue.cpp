// The thread's message queue: posting, sending, peeking, waiting and dispatching.
//
// Posted messages are kept in FIFO order. When no posted message passes a PeekMessageA
// filter, the queue looks, in this order, at the quit request, at windows needing WM_PAINT and
// at due timers; WM_PAINT and WM_TIMER are made up, never queued. WaitMessage returns when
// something arrived since the program last looked at the queue, as on Windows: a message left
// behind by a filtered peek does not wake it again.
#include "platform/user/message_queue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <span>
#include <unordered_map>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/testing/user_driver.h"
#include "platform/user/keyboard_layout.h"
#include "platform/user/message_clock.h"
#include "platform/user/mouse_input.h"
#include "platform/user/timer.h"
#include "platform/user/update_region.h"
#include "platform/user/user_atom.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

// Posts pass through this ring so that PostMessageA can run in a signal handler or on another
// thread: claiming a slot is one compare-and-swap and nothing is allocated. The queue's thread
// moves them to its list before each look at the queue.
constexpr std::uint64_t kPostQuota = 10000; // posted messages one queue may hold

struct PostSlot {
    std::atomic<bool> ready; // the poster has filled msg
    MSG msg;
};
PostSlot postRing[kPostQuota];
std::atomic<std::uint64_t> ringTail{0};       // the next ticket a poster claims
std::atomic<std::uint64_t> ringHead{0};       // the next ticket the queue's thread takes
std::atomic<std::uint64_t> listedCount{0};    // messages in postedMessages, for the quota
std::atomic<bool> waiting{false};             // WaitMessage is about to block, or blocks
std::atomic<int> wakeFd{-1};                  // eventfd a post writes while waiting is set
std::atomic<std::uint64_t> cursorPosition{0}; // x in the low, y in the high 32 bits

struct QueuedMessage {
    MSG msg;
    std::uint64_t serial; // 1, 2, ... in posting order (a message put back first takes the next)
    HWND top;             // the top-level window of msg.hwnd as it was posted
};
std::deque<QueuedMessage> postedMessages;
// How many of postedMessages each top-level window's tree has: a look for one window's
// messages (the host looks for each top-level window's in turn) skips a queue with none.
std::unordered_map<HWND, std::size_t> postedPerTop;
std::uint64_t lastSerial = 0;     // serial of the newest posted message
std::uint64_t examinedSerial = 0; // newest serial the program has had a chance to see
bool quitPending = false;
int quitCode = 0;
bool quitNews = false;  // PostQuitMessage since the last look
bool paintNews = false; // NotePaintPending since the last look
LONG messageTime = 0;
int otherThreadSends = 0;
bool cookingInput = false; // CookMouseInput runs for an entry of postedMessages
std::vector<const MessageWaitSource *> waitSources;

POINT CursorPosition() {
    std::uint64_t packed = cursorPosition.load(std::memory_order_relaxed);
    return POINT{static_cast<LONG>(static_cast<std::uint32_t>(packed)),
                 static_cast<LONG>(static_cast<std::uint32_t>(packed >> 32))};
}

int WakeDescriptor() {
    int fd = wakeFd.load();
    if (fd < 0) {
        fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "WaitMessage: eventfd: %s\n", std::strerror(errno));
            return -1;
        }
        wakeFd.store(fd);
    }
    return fd;
}

// Safe in a signal handler and on another thread.
bool PostToRing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::uint64_t ticket = ringTail.load();
    do {
        if (ticket - ringHead.load() + listedCount.load() >= kPostQuota) {
            return false;
        }
    } while (!ringTail.compare_exchange_weak(ticket, ticket + 1));
    PostSlot &slot = postRing[ticket % kPostQuota];
    // A posted message is stamped with the tick count, as input is on Windows, so that its
    // time compares with GetTickCount (also when a test drives the clock).
    slot.msg = MSG{hwnd, message, wParam, lParam, GetTickCount(), CursorPosition()};
    slot.ready.store(true);
    // Either WaitMessage sees the slot ready before it blocks, or this sees it waiting.
    if (waiting.load()) {
        int fd = wakeFd.load();
        if (fd >= 0) {
            std::uint64_t one = 1;
            ssize_t written = write(fd, &one, sizeof(one));
            (void)written;
        }
    }
    return true;
}

void Append(const MSG &msg) {
    HWND top = TopLevelOf(msg.hwnd);
    postedMessages.push_back(QueuedMessage{msg, ++lastSerial, top});
    ++postedPerTop[top];
    listedCount.store(postedMessages.size());
}

void DrainRing() {
    std::uint64_t head = ringHead.load();
    while (head != ringTail.load()) {
        PostSlot &slot = postRing[head % kPostQuota];
        if (!slot.ready.load()) {
            break; // a poster on another thread is still filling it
        }
        MSG msg = slot.msg;
        slot.ready.store(false);
        ringHead.store(++head);
        if (msg.hwnd == HWND_BROADCAST) {
            for (HWND hwnd : TopLevelWindows()) {
                msg.hwnd = hwnd;
                Append(msg);
            }
        } else {
            Append(msg);
        }
    }
}

void RunSourceChecks() {
    // A check may add or remove sources: the checks run over a copy, on the stack for the
    // usual few (this runs on every look at the queue).
    constexpr std::size_t kFew = 8;
    std::array<const MessageWaitSource *, kFew> few;
    std::vector<const MessageWaitSource *> many;
    std::span<const MessageWaitSource *const> sources;
    if (waitSources.size() <= kFew) {
        std::copy(waitSources.begin(), waitSources.end(), few.begin());
        sources = std::span(few.data(), waitSources.size());
    } else {
        many = waitSources;
        sources = many;
    }
    for (const MessageWaitSource *source : sources) {
        if (std::find(waitSources.begin(), waitSources.end(), source) != waitSources.end()) {
            source->check(source->context);
        }
    }
}

// Brings the queue up to date; true when something arrived since the program last looked.
bool CollectNews() {
    DrainRing();
    bool news = lastSerial > examinedSerial || quitNews || paintNews;
    if (NoteDueTimers(MessageClock())) {
        news = true;
    }
    return news;
}

void MarkExamined() {
    examinedSerial = lastSerial;
    quitNews = false;
    paintNews = false;
}

bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool ValidFilter(HWND filter) {
    return filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)) ||
           IsWindow(filter);
}

// Takes one message of a top-level window's tree off its count.
void Uncount(HWND top) {
    auto count = postedPerTop.find(top);
    if (count != postedPerTop.end() && --count->second == 0) {
        postedPerTop.erase(count);
    }
}

// Whether a posted message may pass the filter: a window's messages are in its tree's count.
// Mouse input not yet routed has no window (it counts under none) and may become this one's.
bool MayHavePosted(HWND filter) {
    if (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
        return !postedMessages.empty();
    }
    for (HWND top : {static_cast<HWND>(nullptr), TopLevelOf(filter)}) {
        auto count = postedPerTop.find(top);
        if (count != postedPerTop.end() && count->second != 0) {
            return true;
        }
    }
    return false;
}

// Gives the waiting mouse input at index its window, as the program reaches it. Routing may
// run window procedures that look at the queue again: the entry is found anew by its serial.
// Returns the index of the cooked entry, or of the entry that now follows when the input was
// dropped.
std::size_t CookInputAt(std::size_t index) {
    const std::uint64_t serial = postedMessages[index].serial;
    MSG msg = postedMessages[index].msg;
    cookingInput = true;
    const bool kept = CookMouseInput(msg);
    cookingInput = false;
    auto it = std::find_if(postedMessages.begin(), postedMessages.end(),
                           [serial](const QueuedMessage &q) { return q.serial == serial; });
    if (it == postedMessages.end()) {
        return std::min(index, postedMessages.size());
    }
    Uncount(it->top);
    if (!kept) {
        it = postedMessages.erase(it);
        listedCount.store(postedMessages.size());
        return static_cast<std::size_t>(it - postedMessages.begin());
    }
    it->msg = msg;
    it->top = TopLevelOf(msg.hwnd);
    ++postedPerTop[it->top];
    return static_cast<std::size_t>(it - postedMessages.begin());
}

bool TakeMessage(HWND filter, UINT first, UINT last, bool remove, MSG *msg) {
    // Without a candidate there is no unrouted input either, so nothing can become one.
    const std::size_t scan = MayHavePosted(filter) ? SIZE_MAX : 0;
    for (std::size_t i = 0; i < std::min(scan, postedMessages.size());) {
        if (IsRawMouseInput(postedMessages[i].msg)) {
            if (cookingInput) {
                // A look from inside the routing of this very input passes over it.
                ++i;
                continue;
            }
            i = CookInputAt(i);
            continue;
        }
        auto it = postedMessages.begin() + static_cast<std::ptrdiff_t>(i);
        if (InRange(it->msg.message, first, last) && MatchesWindowFilter(it->msg.hwnd, filter)) {
            *msg = it->msg;
            if (remove) {
                Uncount(it->top);
                postedMessages.erase(it);
                listedCount.store(postedMessages.size());
            }
            return true;
        }
        ++i;
    }
    // WM_QUIT passes every filter.
    if (quitPending) {
        *msg = MSG{nullptr,
                   WM_QUIT,
                   static_cast<WPARAM>(quitCode),
                   0,
                   static_cast<DWORD>(MessageClock()),
                   CursorPosition()};
        if (remove) {
            quitPending = false;
        }
        return true;
    }
    if (InRange(WM_PAINT, first, last)) {
        if (HWND hwnd = NextWindowToPaint(filter)) {
            *msg = MSG{hwnd, WM_PAINT, 0, 0, static_cast<DWORD>(MessageClock()),
                       CursorPosition()};
            return true;
        }
    }
    // The clock is read only when a message needs it: the host looks for paint alone in each
    // of its windows in turn.
    if (InRange(WM_TIMER, first, last) && TakeDueTimer(filter, MessageClock(), remove, msg)) {
        msg->pt = CursorPosition();
        return true;
    }
    return false;
}

} // namespace

void AddMessageWaitSource(const MessageWaitSource *source) {
    if (std::find(waitSources.begin(), waitSources.end(), source) == waitSources.end()) {
        waitSources.push_back(source);
    }
}

void RemoveMessageWaitSource(const MessageWaitSource *source) {
    std::erase(waitSources, source);
}

void NotePaintPending() {
    paintNews = true;
}

void PutBackFirst(const MSG &msg) {
    DrainRing();
    HWND top = TopLevelOf(msg.hwnd);
    postedMessages.push_front(QueuedMessage{msg, ++lastSerial, top});
    ++postedPerTop[top];
    listedCount.store(postedMessages.size());
}

void SetMessageCursorPosition(POINT pt) {
    cursorPosition.store(static_cast<std::uint32_t>(pt.x) |
                             (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pt.y)) << 32),
                         std::memory_order_relaxed);
}

bool MatchesWindowFilter(HWND hwnd, HWND filter) {
    if (filter == nullptr) {
        return true;
    }
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
        return hwnd == nullptr;
    }
    return hwnd == filter || IsDescendantWindow(filter, hwnd);
}

void ResetMessageQueueForTest() {
    DrainRing();
    postedMessages.clear();
    postedPerTop.clear();
    listedCount.store(0);
    lastSerial = 0;
    examinedSerial = 0;
    quitPending = false;
    quitCode = 0;
    quitNews = false;
    paintNews = false;
    messageTime = 0;
    otherThreadSends = 0;
    cookingInput = false;
    waitSources.clear();
    ResetMouseInputForTest();
    ResetTimersForTest();
}

namespace testing {

LRESULT SendMessageFromOtherThread(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ++otherThreadSends;
    LRESULT result = SendMessageA(hwnd, message, wParam, lParam);
    --otherThreadSends;
    return result;
}

} // namespace testing

} // namespace platform

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd != nullptr && hWnd != HWND_BROADCAST && !platform::IsLiveWindowHandle(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!platform::PostToRing(hWnd, Msg, wParam, lParam)) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == HWND_BROADCAST) {
        for (HWND hwnd : platform::TopLevelWindows()) {
            SendMessageA(hwnd, Msg, wParam, lParam);
        }
        return TRUE;
    }
    const platform::WindowRecord *window = platform::LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The procedure may destroy the window: nothing of the record is used after the call.
    WNDPROC procedure = window->wndProc;
    return procedure(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
    if (lpMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!platform::ValidFilter(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    platform::RunSourceChecks();
    platform::CollectNews();
    platform::MarkExamined();
    if (!platform::TakeMessage(hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0,
                               lpMsg)) {
        return FALSE;
    }
    platform::messageTime = static_cast<LONG>(lpMsg->time);
    return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    for (;;) {
        if (lpMsg == nullptr || !platform::ValidFilter(hWnd)) {
            SetLastError(lpMsg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        if (PeekMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) {
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (!WaitMessage()) {
            return -1;
        }
    }
}

BOOL WINAPI WaitMessage() {
    int wake = platform::WakeDescriptor();
    std::vector<pollfd> fds;
    for (;;) {
        platform::RunSourceChecks();
        platform::waiting.store(true);
        if (platform::CollectNews()) {
            platform::waiting.store(false);
            platform::MarkExamined();
            return TRUE;
        }
        fds.clear();
        if (wake >= 0) {
            fds.push_back(pollfd{wake, POLLIN, 0});
        }
        for (const platform::MessageWaitSource *source : platform::waitSources) {
            source->collect(fds, source->context);
        }
        int timeout = -1;
        if (auto ms = platform::TimeUntilNextTimer(platform::MessageClock())) {
            timeout = static_cast<int>(std::min<std::uint64_t>(*ms, INT_MAX));
        }
        int ready = poll(fds.data(), fds.size(), timeout);
        int error = errno;
        platform::waiting.store(false);
        if (ready > 0 && wake >= 0 && (fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            ssize_t got = read(wake, &count, sizeof(count));
            (void)got;
        }
        if (ready < 0 && error != EINTR) {
            std::fprintf(stderr, "WaitMessage: poll: %s\n", std::strerror(error));
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
    }
}

BOOL WINAPI TranslateMessage(const MSG *lpMsg) {
    if (lpMsg == nullptr) {
        return FALSE;
    }
    switch (lpMsg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // The character goes after the key message, with its repeat count and key data.
        auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
        const bool system = lpMsg->message == WM_SYSKEYDOWN;
        const char character = platform::CharacterOfKey(
            static_cast<UINT>(lpMsg->wParam), down(VK_SHIFT), down(VK_CONTROL),
            (GetKeyState(VK_CAPITAL) & 1) != 0, system || down(VK_MENU));
        if (character != 0) {
            PostMessageA(lpMsg->hwnd, system ? WM_SYSCHAR : WM_CHAR,
                         static_cast<WPARAM>(static_cast<unsigned char>(character)), lpMsg->lParam);
        }
        return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT WINAPI DispatchMessageA(const MSG *lpMsg) {
    if (lpMsg == nullptr) {
        return 0;
    }
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        // Only the callback of a live timer is called, never an address taken from a message.
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        if (platform::IsLiveTimerProc(lpMsg->hwnd, lpMsg->wParam, proc)) {
            proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        }
        return 0;
    }
    if (lpMsg->hwnd == nullptr) {
        return 0;
    }
    if (!IsWindow(lpMsg->hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return SendMessageA(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void WINAPI PostQuitMessage(int nExitCode) {
    platform::quitPending = true;
    platform::quitCode = nExitCode;
    platform::quitNews = true;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR lpString) {
    return platform::AddUserAtom(lpString);
}

LONG WINAPI GetMessageTime() {
    return platform::messageTime;
}

BOOL WINAPI InSendMessage() {
    return platform::otherThreadSends > 0 ? TRUE : FALSE;
}
