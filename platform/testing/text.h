// Test driver: the way ExtTextOutA draws a line on a 32-bit surface.
#pragma once

namespace platform::testing {

// On (the default), the glyphs of a line that a clip edge cuts are merged a scan row at a time
// and stored together; off, each is clipped and drawn on its own, as text was drawn before.
void SetTextLinesByRows(bool on);

// On (the default), glyphs whose ink lies inside the clip rectangle in hand are stored by one
// tight loop over the line; off, each goes through the general per-glyph route. masked off
// keeps that loop to plain stores even where the processor has masked ones; banded off keeps
// lines of fonts at most 16 rows high to one store for each row of each glyph instead of merging
// the glyphs' rows first.
void SetTextRuns(bool on, bool masked = true, bool banded = true);

} // namespace platform::testing
