// The input-check pair: two 32-bit words that differ whenever device input is queued.
#pragma once

#include <cstdint>

// Installs the pair. ServerMain installs two words that always differ (input is checked on
// every pass); the input event queue later installs its head and tail indices. The words must
// outlive the pair's use; null pointers mean no pair yet (no input is ever pending).
void SetInputCheck(const std::uint32_t *first, const std::uint32_t *second);

// Whether the two words of the pair differ.
[[nodiscard]] bool DeviceInputPending();

// Delivers the queued device input; the Windows side's input service.
void ProcessInputEvents();
