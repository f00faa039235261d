// X windows as Windows windows: the device layer's per-generation dispatch hook.
#pragma once

// Runs the dispatch phase of a generation (RunDispatch) with the Windows side's preparation
// and clean-up around it. Window procedures pass messages on only while dispatch runs.
void WRunDispatch();
// Whether the dispatch phase is running.
[[nodiscard]] bool DispatchRunning();

// The size of the X screen the Windows side can show (ScreenInit, once per generation): the
// maximised frame's client area in single-window mode (or a host window's), else the display.
void GetScreenPixelSize(int *width, int *height);
// Destroys the single-window frame (the screen's close).
void DestroyFrameWindow();
// Called when the device layer closes, normally or after a fatal error; does nothing.
void WShutdownHook();
