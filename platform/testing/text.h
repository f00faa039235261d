// Test driver: the way ExtTextOutA draws a line on a 32-bit surface.
#pragma once

namespace platform::testing {

// On (the default), the glyphs of a line that a clip edge cuts are merged a scan row at a time
// and stored together; off, each is clipped and drawn on its own, as text was drawn before.
void SetTextLinesByRows(bool on);

} // namespace platform::testing
