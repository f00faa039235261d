// The input method bridge: IMM32.DLL, loaded at start when present. A composition becomes the
// root property "XIM_STRING", announced to X clients by the key chord Alt+Shift+grave.
#pragma once

#include <windows.h>

struct WindowRecord;

// On while IMM32.DLL is loaded with all three entries.
extern bool imeSupport;

// Loads IMM32.DLL (missing-file boxes suppressed) and logs whether IME support is
// available.
void LoadImeSupport();
// Starts the X-side companion program on Chinese, Japanese and Korean systems.
void StartImeServer();
// Frees the library (and an open composition); IME support off.
void FreeImeSupport();

// The composition handlers of X windows' Windows windows (WM_IME_STARTCOMPOSITION,
// WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION). Nothing while IME support is off.
void ImeStartComposition(HWND hwnd, WindowRecord *window);
void ImeCompositionResult(HWND hwnd, LPARAM lParam);
void ImeEndComposition(HWND hwnd);
