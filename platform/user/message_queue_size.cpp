// The size of the thread's message queue, as 16-bit Windows (and so Win32s) let a program
// choose it. The queue here grows as needed; the size asked for is only checked and recorded.
#include <vector>

#include <windows.h>

#include "platform/testing/kernel.h"

namespace platform {

namespace {

// 16-bit Windows makes queues of at most 120 messages.
constexpr int kLargestQueue = 120;
int largestQueue = kLargestQueue;
int queueSize = 8;
std::vector<int> requests;

} // namespace

namespace testing {

void LimitMessageQueueSize(int largest) {
    largestQueue = largest < 0 ? kLargestQueue : largest;
    requests.clear();
    queueSize = 8;
}

std::vector<int> MessageQueueRequests() {
    return requests;
}

int MessageQueueSize() {
    return queueSize;
}

} // namespace testing

} // namespace platform

// A new queue of cMessagesMax entries: FALSE (the old queue is gone, as in 16-bit Windows)
// when the size cannot be had.
BOOL WINAPI SetMessageQueue(int cMessagesMax) {
    platform::requests.push_back(cMessagesMax);
    if (cMessagesMax <= 0 || cMessagesMax > platform::largestQueue) {
        return FALSE;
    }
    platform::queueSize = cMessagesMax;
    return TRUE;
}
