// The default Windows printer as the clipboard bridge and Copy X Area print to it.
#pragma once

#include <cstddef>

#include <windows.h>

// A DC on the default printer (the profile's "device" entry of section "windows": device,
// driver and port), or null when there is none. Freed with DeleteDC.
[[nodiscard]] HDC OpenDefaultPrinter();
// Prints the text in one document: lines end at each LF and after as many characters as the
// page is wide; as many lines a page as its height holds. Failures are logged.
void PrintText(const char *text, std::size_t length);
