// Colormaps on the Windows palette: the palettes' set-up and release with the screen.
#pragma once

// Makes the palettes for the screen whose default visual has the class; true when made.
// Called by ScreenInit once per generation.
[[nodiscard]] bool InitPalettes(int defaultClass);
// Releases the palettes (the screen's close).
void ClosePalettes();
