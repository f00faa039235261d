// The CCITT encoders (G3 one- and two-dimensional, G4, TIFF-2), resumable at any output byte.
//
// Each step writes at most one code. Whole bytes leave the accumulator before every step, so
// a full buffer stops the encoder between codes with nothing half-done: the next call drains
// the accumulator into the new buffer and carries on with the same step.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace {

enum class Kind { G31D, G32D, G42D, TIFF2 };

enum EncodeState : std::int32_t {
    kLineStart = 1,
    kRun = 2,       // the next code of a one-dimensional line
    kTakeLine = 3,  // split the next handed-over line into runs
    kLineEnd = 5,
    kMode = 8,      // choose the next two-dimensional mode
    kHorizontal = 9, // the codes of a horizontal mode's two runs
};

void Put(FaxEncodeState &s, std::uint16_t code, int length) {
    s.accumulator |= (std::uint32_t{code} << 16) >> s.pending;
    s.pending += length;
}

void Put(FaxEncodeState &s, const FaxCode &code) {
    Put(s, code.code, code.length);
}

// Moves whole bytes to the output; false when the buffer is full.
bool Drain(FaxEncodeState &s) {
    while (s.pending >= 8) {
        if (s.output >= s.outputEnd) {
            s.wantsOutput = 1;
            s.outputHandshake = kOutputFull;
            return false;
        }
        *s.output++ = static_cast<std::uint8_t>(s.accumulator >> 24);
        s.accumulator <<= 8;
        s.pending -= 8;
    }
    return true;
}

// Zero bits up to the next position that is 4 modulo 8, so that a 12-bit EOL ends on a byte
// boundary.
void AlignForEol(FaxEncodeState &s) {
    int pad = (12 - s.pending % 8) % 8;
    s.pending += pad;
}

// The first change of the reference line right of a0 whose colour is opposite to the current
// colour (changes to black sit at even indices), or the width.
std::int32_t FindB1(FaxEncodeState &s, FaxCodingRecord &r, std::int32_t &index) {
    std::int32_t i = std::max(0, r.b1Index - 3);
    if ((i & 1) != s.colour) {
        ++i;
    }
    for (; i < r.referenceCount; i += 2) {
        if (r.reference[i] > r.a0) {
            r.b1Index = i;
            index = i;
            return std::min(r.reference[i], s.lineWidth);
        }
    }
    index = r.referenceCount;
    return s.lineWidth;
}

// Splits the next line into runs and changes; false with stop code 9 on a mismatch.
bool TakeLine(FaxEncodeState &s, FaxCodingRecord &r) {
    const std::uint8_t *line = s.lines[s.linesDoneThisCall];
    r.runCount = LineToRuns(line, s.lineWidth, r.runs, s.radiometric);
    if (r.runCount < 0) {
        s.stopCode = kFaxEncodeStopLine;
        return false;
    }
    std::swap(r.coding, r.reference);
    r.referenceCount = r.codingCount;
    std::int32_t position = 0;
    for (std::int32_t i = 0; i < r.runCount; ++i) {
        position += r.runs[i];
        r.coding[i] = position;
    }
    r.codingCount = r.runCount;
    r.runIndex = 0;
    r.codingIndex = 0;
    r.b1Index = 0;
    r.a0 = -1;
    r.run = r.runCount > 0 ? r.runs[0] : 0;
    s.colour = 0;
    return true;
}

int Encode(FaxEncodeState &s, Kind kind) {
    if (!BeginEncodeCall(s)) {
        return -1;
    }
    FaxCodingRecord &r = *s.coding;
    s.linesDoneThisCall = 0;
    const auto done = [&]() { return static_cast<int>(s.linesDoneThisCall); };
    for (;;) {
        if (!Drain(s)) {
            return done();
        }
        switch (s.state) {
        case kLineStart:
            if (kind == Kind::G31D || kind == Kind::G32D) {
                if (r.alignEol != 0) {
                    AlignForEol(s);
                    if (!Drain(s)) {
                        return done();
                    }
                }
                r.oneDimensional =
                    kind == Kind::G31D || r.kFactor == 0 ||
                    r.lineCounter % static_cast<std::uint32_t>(r.kFactor) == 0;
                if (kind == Kind::G31D) {
                    Put(s, FaxEolCode);
                } else {
                    // EOL and the tag bit: 1 for a one-dimensional line.
                    auto tag = static_cast<std::uint16_t>(r.oneDimensional != 0 ? 0x0008 : 0);
                    Put(s, static_cast<std::uint16_t>(FaxEolCode.code | tag),
                        FaxEolCode.length + 1);
                }
            } else {
                r.oneDimensional = kind == Kind::TIFF2 ? 1 : 0;
            }
            s.state = kTakeLine;
            break;
        case kTakeLine:
            if (s.linesDoneThisCall >= s.lineCount) {
                return done();
            }
            if (!TakeLine(s, r)) {
                return -1;
            }
            if (r.referenceCount > 0 && r.reference[r.referenceCount - 1] != s.lineWidth &&
                r.oneDimensional == 0) {
                s.stopCode = kFaxEncodeStopReference;
                return -1;
            }
            s.state = r.oneDimensional != 0 ? kRun : kMode;
            break;
        case kRun: {
            if (r.runIndex >= r.runCount) {
                s.state = kLineEnd;
                break;
            }
            FaxCode code{};
            bool terminating = false;
            static_cast<void>(LookupRunCode(s.colour, r.run, code, terminating));
            Put(s, code);
            if (terminating) {
                ++r.runIndex;
                s.colour ^= 1;
                r.run = r.runIndex < r.runCount ? r.runs[r.runIndex] : 0;
            }
            break;
        }
        case kMode: {
            r.a1 = r.codingIndex < r.codingCount ? r.coding[r.codingIndex] : s.lineWidth;
            std::int32_t index = 0;
            std::int32_t b1 = FindB1(s, r, index);
            std::int32_t b2 = index + 1 < r.referenceCount
                                  ? std::min(r.reference[index + 1], s.lineWidth)
                                  : s.lineWidth;
            if (b2 < r.a1) {
                Put(s, FaxPassCode);
                r.a0 = b2;
            } else if (r.a1 - b1 >= -3 && r.a1 - b1 <= 3) {
                Put(s, FaxVerticalCodeTable[static_cast<std::size_t>(r.a1 - b1 + 3)]);
                r.a0 = r.a1;
                ++r.codingIndex;
                s.colour ^= 1;
            } else {
                Put(s, FaxHorizontalCode);
                r.a2 = r.codingIndex + 1 < r.codingCount ? r.coding[r.codingIndex + 1]
                                                         : s.lineWidth;
                r.run = r.a1 - std::max(r.a0, 0);
                r.horizontalSecond = 0;
                s.state = kHorizontal;
                break;
            }
            if (r.a0 >= s.lineWidth) {
                s.state = kLineEnd;
            }
            break;
        }
        case kHorizontal: {
            FaxCode code{};
            bool terminating = false;
            int colour = r.horizontalSecond != 0 ? s.colour ^ 1 : s.colour;
            static_cast<void>(LookupRunCode(colour, r.run, code, terminating));
            Put(s, code);
            if (!terminating) {
                break;
            }
            if (r.horizontalSecond == 0) {
                r.horizontalSecond = 1;
                r.run = r.a2 - r.a1;
                break;
            }
            r.a0 = r.a2;
            r.codingIndex += 2;
            s.state = r.a0 >= s.lineWidth ? kLineEnd : kMode;
            break;
        }
        case kLineEnd:
            if (kind == Kind::TIFF2 && s.pending % 8 != 0) {
                s.pending += 8 - s.pending % 8; // zero bits to the byte boundary
            }
            ++r.lineCounter;
            ++s.linesEncoded;
            ++s.linesDoneThisCall;
            s.state = kind == Kind::G42D || kind == Kind::TIFF2 ? kTakeLine : kLineStart;
            break;
        default:
            s.stopCode = kFaxEncodeStopBadState;
            return -1;
        }
    }
}

} // namespace

int EncodeG31D(FaxEncodeState &state) {
    return Encode(state, Kind::G31D);
}

int EncodeG32DG42D(FaxEncodeState &state) {
    return Encode(state, state.technique == kTechniqueG42D ? Kind::G42D : Kind::G32D);
}

int EncodeTIFF2(FaxEncodeState &state) {
    return Encode(state, Kind::TIFF2);
}

namespace {

// Writes into the buffer the glue handed over, if it did.
void TakeOutput(FaxEncodeState &s) {
    if (s.outputHandshake == kOutputGiven) {
        s.output = s.outputBuffer;
        s.outputEnd = s.outputBuffer + s.outputLength;
        s.outputHandshake = kOutputTaken;
        s.wantsOutput = 0;
    }
}

} // namespace

bool BeginEncodeCall(FaxEncodeState &s) {
    if (s.started == 0) {
        if (s.outputHandshake != kOutputGiven) {
            s.stopCode = kFaxEncodeStopNoOutput;
            return false;
        }
        s.started = 1;
    }
    if (s.outputHandshake != kOutputGiven && s.wantsOutput != 0) {
        s.stopCode = kFaxEncodeStopBadState;
        return false;
    }
    TakeOutput(s);
    return true;
}

bool FinishFaxEncode(FaxEncodeState &s) {
    TakeOutput(s);
    if (s.pending % 8 != 0) {
        s.pending += 8 - s.pending % 8;
    }
    return Drain(s);
}
