// Test driver: the way ExtTextOutA draws a line on a 32-bit surface.
#pragma once

namespace platform::testing {

// On (the default), a line's glyphs are merged a scan row at a time and stored across the
// line; off, each glyph is drawn on its own, as text was drawn before.
void SetTextLinesByRows(bool on);

} // namespace platform::testing
