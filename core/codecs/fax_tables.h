// The T.4 / T.6 code tables (modified Huffman run codes, the two-dimensional mode codes and
// EOL), built at compile time from the code lists; shared by every CCITT codec of the server
// (the image extension's fax codecs and the low-bandwidth extension's bitmap method).
#pragma once

#include <array>
#include <cstdint>

// A code of the encode tables: the bits left-aligned in 16 bits, and their count.
struct FaxCode {
    std::uint16_t code;
    std::uint8_t length;
};

// An entry of the run decode tables, indexed by the next 12 (white) or 13 (black) input bits.
struct FaxDecodeEntry {
    std::int16_t run;    // run length, kFaxNoCode or kFaxEolCode
    std::uint8_t makeUp; // 1: a make-up code, another code follows
    std::uint8_t length; // code length in bits (0 when no code)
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
