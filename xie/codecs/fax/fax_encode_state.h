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
    std::uint8_t *output;             // next byte to write
    std::uint8_t *outputEnd;
    std::int32_t state;
    std::int32_t lineWidth;           // pixels (PackBits: rounded up to a multiple of 8)
    std::int32_t radiometric;
    std::uint32_t linesDoneThisCall;
};

// TIFF PackBits, line by line: runs of 3 or more equal bytes become replicate packets
// (header 1 - n, n <= 128, then the byte), shorter runs are gathered into literal packets
// (header n - 1, n <= 128, then the bytes). Line bytes are bit-reversed first (first pixel in
// the most significant bit). packBits must have room for lineWidth / 8 runs. Initial state 1.
int EncodePackBits(FaxEncodeState &state);
