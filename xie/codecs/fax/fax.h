// The CCITT fax and PackBits codec cores of the image extension: the technique numbers and the
// run helpers shared by the decoders and the encoders (the code tables are shared with LBX).
//
// Bit lines hold pixel 0 in the least significant bit of byte 0 (pixel x is bit x mod 8 of
// byte x / 8). Encoded data is read and written most significant bit first.
#pragma once

#include <array>
#include <cstdint>

#include "core/codecs/bit_reverse_table.h"
#include "core/codecs/fax_tables.h"

// The fax and PackBits techniques (the same numbers for decoding and encoding).
constexpr std::uint16_t kTechniqueG31D = 4;
constexpr std::uint16_t kTechniqueG32D = 6;
constexpr std::uint16_t kTechniqueG42D = 8;
constexpr std::uint16_t kTechniqueTIFF2 = 14;
constexpr std::uint16_t kTechniquePackBits = 16;

// Fills the (width + 7) / 8 bytes of the line with the background (all one bits when
// radiometric is non-zero, else zero bits), then inverts the pixels from t[2k] up to but not
// including t[2k + 1] for each pair; an odd last entry is ignored. Transitions are clamped to
// [0, width] first, so no transition list can reach outside the line.
void PaintRuns(std::uint8_t *line, const std::int32_t *transitions, int count, int width,
               int radiometric);

// Splits the first width pixels of the line into alternating run lengths, the first a white
// run (0 when the line begins black); with radiometric non-zero one bits are white, else zero
// bits are. runs has room for width + 1 entries. Returns the run count, or -1 when the runs do
// not add up to the width (never for a well-formed call; kept as the encoders' guard).
int LineToRuns(const std::uint8_t *line, int width, std::int32_t *runs, int radiometric);

// The next code of a run of the colour (0 white, 1 black): above 2560 the 2560 make-up code
// (run lowered by 2560); 64..2560 the make-up code of (run / 64) * 64 (run becomes run mod
// 64); below 64 the terminating code (run becomes 0, terminating set). Returns the code
// length, or -1 for a negative run.
int LookupRunCode(int colour, int &run, FaxCode &code, bool &terminating);
