// The CCITT fax and PackBits codec cores of the image extension: the code and decode tables,
// the bit-reversal table, and the run helpers shared by the decoders and the encoders.
//
// Bit lines hold pixel 0 in the least significant bit of byte 0 (pixel x is bit x mod 8 of
// byte x / 8). Encoded data is read and written most significant bit first.
#pragma once

#include <array>
#include <cstdint>

#include "xie/codecs/bit_reverse_table.h"

// A code of the encode tables: the bits left-aligned in 16 bits, and their count.
struct FaxCode {
    std::uint16_t code;
    std::uint8_t length;
};

// An entry of the run decode tables, indexed by the next 12 (white) or 13 (black) input bits.
struct FaxDecodeEntry {
    std::int16_t run;      // run length, kFaxNoCode or kFaxEolCode
    std::uint8_t makeUp;   // 1: a make-up code, another code follows
    std::uint8_t length;   // code length in bits (0 when no code)
};

constexpr std::int16_t kFaxNoCode = -1;
constexpr std::int16_t kFaxEolCode = -2;
constexpr int kFaxWhiteWindowBits = 12;
constexpr int kFaxBlackWindowBits = 13;
// Entries of the encode tables: the terminating codes 0-63, then the make-up codes
// 64, 128, ..., 2560 (index 63 + run / 64).
constexpr int kFaxCodeTableSize = 104;
constexpr int kFaxLongestMakeUp = 2560;

// Two-dimensional modes in FaxModeDecodeTable's low byte; a vertical mode's offset of a1
// from b1 is the mode minus kFaxModeV0.
constexpr int kFaxModeNone = 0;
constexpr int kFaxModePass = 1;
constexpr int kFaxModeHorizontal = 2;
constexpr int kFaxModeV0 = 6;

// The fax and PackBits techniques (the same numbers for decoding and encoding).
constexpr std::uint16_t kTechniqueG31D = 4;
constexpr std::uint16_t kTechniqueG32D = 6;
constexpr std::uint16_t kTechniqueG42D = 8;
constexpr std::uint16_t kTechniqueTIFF2 = 14;
constexpr std::uint16_t kTechniquePackBits = 16;

extern const std::array<FaxCode, kFaxCodeTableSize> FaxWhiteCodeTable;
extern const std::array<FaxCode, kFaxCodeTableSize> FaxBlackCodeTable;
// The vertical-mode codes for the offsets -3..3 (index offset + 3).
extern const std::array<FaxCode, 7> FaxVerticalCodeTable;
extern const FaxCode FaxPassCode;
extern const FaxCode FaxHorizontalCode;
extern const FaxCode FaxEolCode;

extern const std::array<FaxDecodeEntry, 1 << kFaxWhiteWindowBits> FaxWhiteDecodeTable;
extern const std::array<FaxDecodeEntry, 1 << kFaxBlackWindowBits> FaxBlackDecodeTable;
// Indexed by the next 8 bits: (code length << 8) | mode; kFaxModeNone for patterns that begin
// with six zero bits.
extern const std::array<std::uint16_t, 256> FaxModeDecodeTable;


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
