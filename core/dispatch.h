// The dispatch loop's exception word: the flags that end it.
#pragma once

#include <csignal>

// Bits of DispatchException.
constexpr int DispatchReset = 1;          // end the generation and start another
constexpr int DispatchTerminate = 2;      // end the server
constexpr int DispatchPriorityChange = 4; // a client's priority changed

// Non-zero ends the dispatch loop; also set from signal handlers.
extern volatile std::sig_atomic_t DispatchException;
