// Server time: the tick counter extended by a count of its wrap-arounds.
#pragma once

#include <cstdint>

// months counts the wraps of the 32-bit millisecond tick counter; milliseconds is the counter.
struct TimeStamp {
    std::uint32_t months;
    std::uint32_t milliseconds;
};

// The server's current time. Set to (0, tick count) at the start of each generation by the
// event code; only ever moves forward through UpdateCurrentTime and the device event code.
extern TimeStamp ServerCurrentTime;

// Results of CompareTimeStamps.
constexpr int EARLIER = -1;
constexpr int SAMETIME = 0;
constexpr int LATER = 1;

// EARLIER, SAMETIME or LATER: a against b, months first.
[[nodiscard]] int CompareTimeStamps(TimeStamp a, TimeStamp b);

// A client's 32-bit time (0 = CurrentTime, giving ServerCurrentTime) placed in the month
// nearest to the server's: one month back when the client's value lies more than 2^31 ms
// above the current milliseconds, one ahead when more than 2^31 ms below.
[[nodiscard]] TimeStamp ClientTimeToServerTime(std::uint32_t clientTime);

// Reads the tick counter (a value below the current milliseconds means it wrapped: next
// month), processes pending device input, then stores the reading when it is later than
// ServerCurrentTime (device input may have moved it further meanwhile).
void UpdateCurrentTime();
// As UpdateCurrentTime, but stores the reading only when no device input is pending and never
// processes input (for the screen saver and the sprite).
void UpdateCurrentTimeIfNoInput();
