// The private record of a fax or PackBits encoding element: the handshake with the element
// glue and the resumable encoder state. An encoder stops when its output buffer is full (at
// any byte, header or code) or when the lines handed to it are used up, and continues on its
// next call exactly where it stopped.
#pragma once

#include <cstdint>

struct FaxEncodeState;

// An encoder: the input lines completed in this call, or -1 with a stop code.
using FaxEncoder = int (*)(FaxEncodeState &state);

// Output handshake between the glue and the encoder.
constexpr int kOutputGiven = 1;  // the glue handed over a new buffer
constexpr int kOutputTaken = 2;  // the encoder took it
constexpr int kOutputFull = 3;   // the encoder filled it and wants the next

// Encoder stop codes.
constexpr int kFaxEncodeStopBadState = 2; // also: asked to continue without a new buffer
constexpr int kFaxEncodeStopNoOutput = 7; // first call without an output buffer
constexpr int kFaxEncodeStopReference = 8; // reference line changes not matching the width
constexpr int kFaxEncodeStopLine = 9;      // line runs not matching the width

// The CCITT working record: the line being coded as runs and as changes (the position where
// each run ends), and the previous line's changes as the reference.
struct FaxCodingRecord {
    std::int32_t *runs;        // width + 1 entries
    std::int32_t *coding;      // width + 1 entries
    std::int32_t *reference;   // width + 1 entries
    std::int32_t runCount;
    std::int32_t runIndex;     // the run being coded (one-dimensional lines)
    std::int32_t codingCount;
    std::int32_t referenceCount;
    std::int32_t codingIndex;  // index of a1 on the coding line
    std::int32_t b1Index;      // where the last b1 was found on the reference line
    std::int32_t run;          // what is left of the run being coded
    std::int32_t a0;           // -1 before the first pixel
    std::int32_t a1;
    std::int32_t a2;
    std::int32_t horizontalSecond; // coding the second run of a horizontal mode
    std::int32_t oneDimensional;   // the current line is coded one-dimensionally
    std::int32_t kFactor;      // G3 2-D: every kFactor-th line is one-dimensional; 0: all
    std::uint32_t lineCounter;
    std::int32_t alignEol;     // EOL codes end on a byte boundary
    std::int32_t uncompressed; // accepted, never used: no uncompressed-mode codes are written
};

// PackBits working record: the line's bytes as runs of equal bytes.
struct PackBitsRuns {
    std::uint8_t *values;   // the byte of each run (first pixel in the most significant bit)
    std::int32_t *counts;   // its repeat count
    std::int32_t runCount;
    std::int32_t runIndex;  // the run being written
    std::int32_t left;      // bytes of the current replicate run or literal group still to go
    std::int32_t piece;     // bytes of the current packet still to go
    std::int32_t literalRun;    // literal group: the run and the byte within it being written
    std::int32_t literalOffset;
};

struct FaxEncodeState {
    FaxEncoder encoder;
    std::uint32_t stopCode;
    const std::uint8_t *const *lines; // input lines handed to this call
    std::uint32_t lineCount;
    std::uint32_t linesEncoded;       // for the image
    std::uint8_t *outputBuffer;
    std::uint32_t outputLength;
    std::uint32_t outputHandshake;
    std::uint32_t wantsOutput;
    std::uint32_t started;
    PackBitsRuns *packBits;           // the working record of TIFF-PACKBITS
    FaxCodingRecord *coding;          // the working record of the CCITT techniques
    std::uint32_t accumulator;        // codes placed from bit 31 down
    std::int32_t pending;             // bits held in the accumulator
    std::int32_t colour;              // 0 white, 1 black
    std::int32_t height;
    std::uint16_t technique;
    std::uint8_t encodedOrder;
    std::uint8_t *output;             // next byte to write
    std::uint8_t *outputEnd;
    std::int32_t state;
    std::int32_t lineWidth;           // pixels (PackBits: rounded up to a multiple of 8)
    std::int32_t radiometric;
    std::uint32_t linesDoneThisCall;
};

// The handshake at the top of every encoder call: takes the output buffer the glue handed over.
// False (stopCode set) when the encoder has to return -1: no buffer on the first call, or none
// again after the last one filled.
[[nodiscard]] bool BeginEncodeCall(FaxEncodeState &state);

// The CCITT encoders: G3 one-dimensional (an EOL before every line and after the last),
// G3 two-dimensional (EOL and tag bit; every kFactor-th line one-dimensional), G4 (no EOL,
// no EOFB) and TIFF-2 (no EOL, every line ending on a byte boundary). Initial state 1. The
// last bits stay in the accumulator until FinishFaxEncode writes them.
int EncodeG31D(FaxEncodeState &state);
int EncodeG32DG42D(FaxEncodeState &state);
int EncodeTIFF2(FaxEncodeState &state);

// After the last line: writes the pending bits, the last byte zero-filled at its low end.
// False when the buffer filled first (wantsOutput set): call again with the next buffer.
[[nodiscard]] bool FinishFaxEncode(FaxEncodeState &state);

// Fax encode parameters from the technique parameter block, in host order.
struct FaxEncodeParams {
    std::uint8_t encodedOrder;
    std::uint8_t alignEol;
    std::uint8_t radiometric;
    std::uint8_t uncompressed;
    std::uint32_t kFactor;
};

// Sets up the encoder core: zeroes the record, picks the technique's encoder (state 1), keeps
// the parameters and allocates the working record. False for an unknown technique, a width
// outside 1..65535 or no memory. ReleaseFaxEncoder frees the working record (null-safe).
[[nodiscard]] bool PrepareFaxEncoder(FaxEncodeState &state, std::uint16_t technique,
                                     std::int32_t width, std::int32_t height,
                                     const FaxEncodeParams &params);
void ReleaseFaxEncoder(FaxEncodeState &state);

// TIFF PackBits, line by line: runs of 3 or more equal bytes become replicate packets
// (header 1 - n, n <= 128, then the byte), shorter runs are gathered into literal packets
// (header n - 1, n <= 128, then the bytes). Line bytes are bit-reversed first (first pixel in
// the most significant bit). packBits must have room for lineWidth / 8 runs. Initial state 1.
int EncodePackBits(FaxEncodeState &state);
