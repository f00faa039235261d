// The "XC-FaxG42D" bitmap method of LbxPutImage and LbxGetImage: two-dimensional CCITT Group 4
// coding (ITU-T T.6) of 1-bit rows.
//
// Rows hold pixel 0 in the most significant bit of their first byte (after the optional bit
// reversal); a 1 bit is T.6 white, a 0 bit black. Every row begins white and the reference
// line above the first row is all white. Code bits are packed most significant bit first.
#pragma once

#include <cstdint>
#include <span>

// The opcode requests use for the method.
constexpr int LbxFaxG42DOpcode = 2;

// Results of LbxFaxG42DEncode.
constexpr int LbxFaxEncodeDone = 0;
constexpr int LbxFaxEncodeNoMemory = 2;
constexpr int LbxFaxEncodeNoRoom = 3;

// Encodes the rows of image (rows of width pixels, stride bytes apart; the number of rows is
// image.size() / stride) into output, ending with two EOL codes and zero padding to a byte.
// With reverse set the image bytes are bit-reversed in place first and back afterwards (the
// image is unchanged on return). Returns LbxFaxEncodeDone with *outLength the bytes written,
// or LbxFaxEncodeNoRoom when the code does not fit with at least one byte of output left over
// (nothing past output is ever written). width 1 or more and stride at least (width + 7) / 8.
[[nodiscard]] int LbxFaxG42DEncode(std::span<std::uint8_t> image, std::span<std::uint8_t> output,
                                   int width, int stride, bool reverse, long *outLength);

// Decodes coded into output, which is cleared first: rows of width pixels stride bytes apart
// until output is covered (its size a multiple of stride, or the last row's pixels inside it).
// With reverse set the rows are bit-reversed afterwards. Returns the bytes produced (rows x
// stride), or 0 for bad data: a code that is not one, coded data that ends before the last
// row, a changing element left of a0 or right of the row, uncompressed pixels past the row,
// or an EOL inside the image. Every paint is clipped to its row.
[[nodiscard]] long LbxFaxG42DDecode(std::span<const std::uint8_t> coded,
                                    std::span<std::uint8_t> output, int width, int stride,
                                    bool reverse);

// Reverses the bit order of each byte in place.
void LbxReverseBits(std::span<std::uint8_t> data);

// The first position at or after from (and below width) whose pixel differs from value (0 or
// 1) on the row; width when there is none.
[[nodiscard]] int LbxFaxNextChange(const std::uint8_t *row, int from, int value, int width);
