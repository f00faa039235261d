// The dispatch loop's shared words: the exception flags that end it and the input-check pair.
#pragma once

#include <csignal>
#include <cstdint>

// Bits of DispatchException.
constexpr int DispatchReset = 1;          // end the generation and start another
constexpr int DispatchTerminate = 2;      // end the server
constexpr int DispatchPriorityChange = 4; // a client's priority changed

// Non-zero ends the dispatch loop; also set from signal handlers.
extern volatile std::sig_atomic_t DispatchException;

// Installs the input-check pair: device input is pending whenever the two words differ.
void SetInputCheck(volatile std::uint32_t *first, volatile std::uint32_t *second);
// Whether the input-check words differ.
[[nodiscard]] bool InputCheckPending();
