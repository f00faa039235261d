// The private record of a fax or PackBits decoding element: the handshake with the element
// glue, the resumable decoder state, and the set-up values. A decoder can stop at any input
// byte (strip used up) or between lines (no output line free) and continue on its next call
// exactly where it stopped; everything it needs is kept here.
#pragma once

#include <cstdint>

struct FaxDecodeState;

// A decoder: the lines completed in this call (0 or more), or -1 for a hard failure.
using FaxDecoder = int (*)(FaxDecodeState &state);

// Strip handshake between the glue and the decoder.
constexpr int kStripNone = 0;
constexpr int kStripGiven = 1;    // the glue handed over a new strip
constexpr int kStripTaken = 2;    // the decoder took it
constexpr int kStripWanted = 3;   // the decoder used it up and wants the next
constexpr int kStripNoMore = 4;   // no further strip will come

// Stop codes (0 while running).
constexpr int kFaxStopInputEnded = 1;     // input used up after the last strip
constexpr int kFaxStopEolSearchEnded = 2; // input ended while searching for EOL (G3)
constexpr int kFaxStopBadState = 4;
constexpr int kFaxStopNoStrip = 5;        // next strip wanted, none given, not final
constexpr int kFaxStopFirstCallNoStrip = 6;
constexpr int kFaxStopBeyondWidth = 7;
constexpr int kFaxStopNoValidCode = 8;    // TIFF-2: a bit pattern that begins no code
constexpr int kFaxStopZeroCode = 10;      // TIFF-2: twelve zero bits
constexpr int kFaxStopTransitionsFull = 11; // more changes on a line than it has pixels
constexpr int kFaxStopBadPosition = 14;   // a change that goes back, or a pass past the line
constexpr int kFaxStopEolInData = 13;     // TIFF-2: EOL where a run belongs
constexpr int kFaxStopEmptyReference = 15; // G4: pass mode with an empty reference line
constexpr int kFaxStopBadMode = 16;       // G4: neither a mode code nor EOL EOL

struct FaxDecodeState {
    // Handshake with the glue.
    std::uint32_t final;          // the strip now handed over is the last one
    std::uint32_t stopCode;
    const std::uint8_t *stripData;
    std::uint32_t stripLength;    // bytes
    std::uint32_t stripHandshake; // kStrip...
    std::uint32_t bridging;
    std::uint32_t wantsStrip;
    std::uint8_t bridge[8];
    std::uint32_t bridgeFill;     // bytes of the bridge that hold data
    std::uint32_t stripCopied;    // leading bytes of the held strip that sit at the bridge's end
    std::uint32_t exhausted;      // no strip will come: the bridge ends in zero bytes
    std::uint32_t linesDone;      // lines completed for the image (kept by the glue)
    std::uint32_t mappedLines;    // output lines mapped for this call
    std::uint8_t **lines;         // their pointers: line k of this call is lines[k]
    std::uint32_t started;

    // Resumable decoder state.
    const std::uint8_t *input;
    const std::uint8_t *limit;
    std::int32_t bitOffset;       // 0..7 within the current byte
    std::int32_t state;
    std::int32_t a0;              // position on the line (-1 at a line start)
    std::int32_t lastByte;        // PackBits: the byte being replicated
    std::int32_t runAccumulator;  // PackBits: bytes left in the current run
    std::int32_t colour;          // 0 white, 1 black
    std::int32_t lastCode;
    std::int32_t tagBit;
    std::int32_t *referenceLine;  // transitions of the reference line
    std::int32_t referenceCount;
    std::int32_t b1Index;
    std::int32_t *codingLine;     // transitions of the coding line
    std::int32_t codingCount;
    std::int32_t transitionCapacity; // entries of each transition array (width + 4)
    std::int32_t lineWidth;       // the width the decoder used

    // Set-up values.
    std::int32_t radiometric;
    std::int32_t width;
    std::int32_t height;
    std::int32_t linesPerStrip;
    std::uint8_t encodedOrder;
    std::uint8_t notify;
    std::uint8_t normal;
    FaxDecoder decoder;
    std::uint16_t technique;
};

// The CCITT decoders. They read the strips most significant bit first; codes may straddle
// strips of any length (a few bytes are carried in the bridge). Initial states: G3 1-D 25,
// G3 2-D 19, G4 and TIFF-2 12. A line is painted from its changes with PaintRuns; every change
// is bounded by transitionCapacity and by the line, so bad data ends in a stop code.
int DecodeG31D(FaxDecodeState &state);
int DecodeG32D(FaxDecodeState &state);
int DecodeG42D(FaxDecodeState &state);
int DecodeTIFF2(FaxDecodeState &state);

// Sets up the decoder core for a technique: zeroes the record, keeps the image size and the
// parameters, picks the decoder and its initial state and allocates the two transition arrays
// (width + 4 entries). False for an unknown technique, a width outside 1..65535 or no memory.
// ReleaseFaxDecoder frees the arrays (null-safe, repeatable).
[[nodiscard]] bool PrepareFaxDecoder(FaxDecodeState &state, std::uint16_t technique,
                                     std::int32_t width, std::int32_t height,
                                     std::uint8_t encodedOrder, std::uint8_t normal,
                                     std::uint8_t radiometric);
void ReleaseFaxDecoder(FaxDecodeState &state);

// TIFF PackBits: header n 0-127 copies n + 1 literal bytes, 129-255 repeats the next byte
// 257 - n times, 128 does nothing. Each data byte (first pixel in its most significant bit)
// is stored bit-reversed. A run passing the end of a line stops with kFaxStopBeyondWidth.
// Initial state 0.
int DecodePackBits(FaxDecodeState &state);
