// Test driver: the answers of message boxes and the record of boxes shown and beeps.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace platform::testing {

// One box as MessageBoxA was asked to show it, with the button that answered it.
struct MessageBoxRecord {
    std::string caption;
    std::string text;
    UINT type;
    int answer;
    int disabledWindows; // the program's top-level windows disabled while the box was up
};

// The next MessageBoxA returns this answer instead of its default button (FIFO).
void QueueMessageBoxAnswer(int answer);
// Every box shown since the last clear, oldest first.
const std::vector<MessageBoxRecord> &MessageBoxesShown();
// Every MessageBeep type since the last clear.
const std::vector<UINT> &MessageBeeps();
// Empties the answer queue and both records.
void ClearMessageBoxes();

} // namespace platform::testing
