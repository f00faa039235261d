// Colormaps on the Windows palette: the palettes' set-up and release with the screen, and
// the message loop's check of the system palette.
#pragma once

// Makes the palettes for the screen whose default visual has the class; true when made.
// Called by ScreenInit once per generation.
[[nodiscard]] bool InitPalettes(int defaultClass);
// Releases the palettes (the screen's close).
void ClosePalettes();
// Called by the message loop while it waits: notices another program's change of the system
// palette.
void CheckSystemPalette();
