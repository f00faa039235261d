// The "tcp/host:port[/catalogue+catalogue...]" font path element: fonts, names and font
// information from a font server, spoken to over a non-blocking socket inside the server's
// wait. A request that must wait for the font server answers Suspended; the client sleeps
// until the answer is complete (or the connection failed) and is then signalled, and the
// repeated call hands out the result. A font arrives whole (information, metrics and every
// glyph image), so no glyphs are loaded later.
//
// A broken, stalled or lying font server fails the requests waiting on it (the clients get
// the protocol's errors), its connection is dropped, and the next request connects again.
#pragma once

#include "core/fonts/font_path.h"

// The operations of the element type. Its opened fonts are plain bitmap fonts; the
// registration wraps the open and close with the conversion into Windows fonts.
[[nodiscard]] const FontPathElementFunctions *FontServerElementType();

// How long a font server may stay silent while the server waits for it (milliseconds).
constexpr unsigned kFontServerTimeout = 10000;
