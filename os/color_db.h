// The colour name database: colour names to 16-bit RGB values, loaded once from a text file.
//
// Each line of the file is a colour (red, green and blue in 0-255, blanks, then the name: the
// rest of the line, inner blanks included), a comment (beginning with '#' or '!'), or empty.
// Names are found case-insensitively (ISO Latin-1 capitals are lowered).
#pragma once

#include <cstddef>
#include <cstdint>

struct ScreenRec;

// Loads rgbPath (os/options.h) unless the database is already loaded (it is never reloaded, also
// not at a later generation). False when the file cannot be opened: the database stays empty
// and the next call tries again. Bad lines are logged and skipped.
[[nodiscard]] bool LoadColourDatabase();

// 1 with the colour's 16-bit components when the first length bytes of name are a known
// colour name, else 0. The screen is not used.
[[nodiscard]] int LookupNamedColour(ScreenRec *screen, const char *name, std::size_t length,
                                    std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue);

