// The input method bridge: IMM32.DLL, loaded at start when present.
#pragma once

#include <windows.h>

// On while IMM32.DLL is loaded with all three entries.
extern bool imeSupport;

// Loads IMM32.DLL (missing-file boxes suppressed) and logs whether IME support is
// available.
void LoadImeSupport();
// Starts the X-side companion program on Chinese, Japanese and Korean systems.
void StartImeServer();
// Frees the library; IME support off.
void FreeImeSupport();
