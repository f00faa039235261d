// The CCITT decoders (G3 one- and two-dimensional, G4, TIFF-2), resumable at any input bit
// and between lines.
//
// Codes are read through a 24-bit window of three bytes. Inside a strip the decoder stops
// four bytes before its end; the bytes left over move into the 8-byte bridge, which the next
// strip tops up, so a code may straddle strips of any length (even single bytes). When no
// strip will come, the bridge is padded with zero bytes so the last real bits still decode.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"

namespace {

enum class Kind { G31D, G32D, G42D, TIFF2 };

enum DecodeState : std::int32_t {
    kRun = 2,          // the next run of a one-dimensional line, in the current colour
    kLineStart = 12,
    kMode = 13,        // the next two-dimensional mode code
    kHorizontal1 = 14, // the first run of a horizontal mode
    kHorizontal2 = 16, // the second run
    kFindEol = 19,     // G3 two-dimensional: the EOL before the next line
    kTag = 20,         // G3 two-dimensional: the tag bit after an EOL
    kEolSearch = 25,
    kEolCheck1 = 30,   // G4: the EOFB's first EOL
    kEolCheck2 = 31,
    kSkipByte = 32,
};

constexpr std::int32_t kBridgeSize = 8;
constexpr std::int32_t kWindowGuard = 4; // bytes kept ahead of the read position

enum class Refill { kGoOn, kWait, kEnd };

std::uint32_t Window24(const FaxDecodeState &s) {
    return (std::uint32_t{s.input[0]} << 16) | (std::uint32_t{s.input[1]} << 8) |
           std::uint32_t{s.input[2]};
}

std::uint32_t WhiteWindow(const FaxDecodeState &s) {
    return (Window24(s) >> (12 - s.bitOffset)) & 0xFFF;
}

std::uint32_t BlackWindow(const FaxDecodeState &s) {
    return (Window24(s) >> (11 - s.bitOffset)) & 0x1FFF;
}

std::uint32_t ModeWindow(const FaxDecodeState &s) {
    return (Window24(s) >> (16 - s.bitOffset)) & 0xFF;
}

void Advance(FaxDecodeState &s, int bits) {
    s.bitOffset += bits;
    s.input += s.bitOffset >> 3;
    s.bitOffset &= 7;
}

const std::uint8_t *StripEnd(const FaxDecodeState &s) {
    return s.stripData + s.stripLength;
}

// Limit of reading in the bridge: kWindowGuard bytes before its data end.
void SetBridgeLimit(FaxDecodeState &s) {
    s.limit = s.bridge + std::max<std::int32_t>(static_cast<std::int32_t>(s.bridgeFill) -
                                                    kWindowGuard,
                                                0);
}

void TakeStrip(FaxDecodeState &s) {
    s.input = s.stripData;
    s.limit = s.stripLength > static_cast<std::uint32_t>(kWindowGuard)
                  ? s.stripData + (s.stripLength - kWindowGuard)
                  : s.stripData;
    s.bitOffset = 0;
    s.bridging = 0;
    s.stripHandshake = kStripTaken;
}

// Moves the unread bytes [input, end) to the front of the bridge.
void CompactIntoBridge(FaxDecodeState &s, const std::uint8_t *end) {
    auto left = static_cast<std::uint32_t>(end - s.input);
    if (left > 0) {
        std::memmove(s.bridge, s.input, left);
    }
    s.bridgeFill = left;
    s.input = s.bridge;
    s.bridging = 1;
    s.stripCopied = 0;
}

// No more data: zero bytes follow the last real byte, and the limit marks where it ends.
void PadBridge(FaxDecodeState &s) {
    std::memset(s.bridge + s.bridgeFill, 0, kBridgeSize - s.bridgeFill);
    s.limit = s.bridge + s.bridgeFill;
    s.exhausted = 1;
    s.wantsStrip = 0;
}

// Called when the read position reached the limit: moves into the strip's body, or carries
// its tail in the bridge and asks the glue for the next strip.
Refill RefillInput(FaxDecodeState &s) {
    if (s.exhausted != 0) {
        return Refill::kEnd;
    }
    if (s.bridging == 0) {
        CompactIntoBridge(s, StripEnd(s));
    } else if (s.stripCopied > 0 && s.stripCopied < s.stripLength) {
        // The bridge ends with the strip's first stripCopied bytes, and the strip goes on.
        const std::uint8_t *copyStart = s.bridge + s.bridgeFill - s.stripCopied;
        auto offset = static_cast<std::uint32_t>(s.input - copyStart);
        s.input = s.stripData + offset;
        s.limit = s.stripData + (s.stripLength - kWindowGuard);
        s.bridging = 0;
        s.stripCopied = 0;
        return Refill::kGoOn;
    } else {
        CompactIntoBridge(s, s.bridge + s.bridgeFill);
    }
    s.limit = s.bridge;
    s.wantsStrip = 1;
    s.stripHandshake = kStripWanted;
    return Refill::kWait;
}

// At the read limit in a decoder's state loop: refills the input; false when the call has to
// return instead (the next strip is wanted, or there is none: stopCode becomes stop).
bool RefillOrStop(FaxDecodeState &s, std::uint32_t stop) {
    const Refill r = RefillInput(s);
    if (r == Refill::kEnd) {
        s.stopCode = stop;
    }
    return r == Refill::kGoOn;
}

// The handshake at the top of every call. False: return the value in result.
bool BeginCall(FaxDecodeState &s, int &result) {
    if (s.started == 0) {
        if (s.stripHandshake != kStripGiven) {
            s.stopCode = kFaxStopFirstCallNoStrip;
            result = -1;
            return false;
        }
        s.started = 1;
        TakeStrip(s);
        return true;
    }
    if (s.wantsStrip == 0) {
        return true;
    }
    if (s.stripHandshake == kStripGiven) {
        std::uint32_t room = kBridgeSize - s.bridgeFill;
        std::uint32_t take = std::min(room, s.stripLength);
        if (take > 0) {
            std::memcpy(s.bridge + s.bridgeFill, s.stripData, take);
        }
        s.bridgeFill += take;
        s.stripCopied = take;
        s.stripHandshake = kStripTaken;
        s.wantsStrip = 0;
        SetBridgeLimit(s);
        return true;
    }
    if (s.stripHandshake == kStripNoMore || s.final != 0) {
        PadBridge(s);
        return true;
    }
    s.stopCode = kFaxStopNoStrip;
    result = 0;
    return false;
}

enum class RunEnd { kDone, kEol, kNoCode, kWait, kEnd };

// Reads the codes of one run of the colour into runAccumulator, make-up codes first. The
// accumulator is capped just past the width so no sum can overflow. skipEol: EOL codes are
// passed over (they add nothing). On kNoCode the bits are left unread and lastCode tells
// whether the window was all zeros.
RunEnd ReadRun(FaxDecodeState &s, int colour, bool skipEol) {
    for (;;) {
        if (s.input >= s.limit) {
            Refill r = RefillInput(s);
            if (r == Refill::kWait) {
                return RunEnd::kWait;
            }
            if (r == Refill::kEnd) {
                return RunEnd::kEnd;
            }
            continue;
        }
        std::uint32_t window = colour == 0 ? WhiteWindow(s) : BlackWindow(s);
        const FaxDecodeEntry &entry =
            colour == 0 ? FaxWhiteDecodeTable[window] : FaxBlackDecodeTable[window];
        if (entry.run == kFaxNoCode) {
            s.lastCode = static_cast<std::int32_t>(window);
            return RunEnd::kNoCode;
        }
        Advance(s, entry.length);
        if (entry.run == kFaxEolCode) {
            if (skipEol) {
                continue;
            }
            return RunEnd::kEol;
        }
        s.runAccumulator = std::min(s.runAccumulator + entry.run, s.width + 1);
        if (entry.makeUp == 0) {
            return RunEnd::kDone;
        }
    }
}

bool StoreTransition(FaxDecodeState &s, std::int32_t position) {
    if (s.codingCount >= s.transitionCapacity) {
        s.stopCode = kFaxStopTransitionsFull;
        return false;
    }
    s.codingLine[s.codingCount++] = position;
    return true;
}

// b1: the first change of the reference line right of a0 whose colour is opposite to the
// current colour (changes to black sit at even indices). The search may restart a little
// before the last b1, since a vertical-left mode can put a0 up to 3 pixels before it.
bool FindB1(FaxDecodeState &s, std::int32_t &index) {
    std::int32_t i = std::max(0, s.b1Index - 3);
    if ((i & 1) != s.colour) {
        ++i;
    }
    for (; i < s.referenceCount; i += 2) {
        if (s.referenceLine[i] > s.a0) {
            s.b1Index = i;
            index = i;
            return true;
        }
    }
    return false;
}

void StartLine(FaxDecodeState &s) {
    std::swap(s.referenceLine, s.codingLine);
    s.referenceCount = s.codingCount;
    s.codingCount = 0;
    s.a0 = -1;
    s.colour = 0;
    s.b1Index = 0;
    s.runAccumulator = 0;
    s.lineWidth = s.width;
}

int Decode(FaxDecodeState &s, Kind kind) {
    int result = 0;
    if (!BeginCall(s, result)) {
        return result;
    }
    int done = 0;
    bool midLine = s.state == kRun || s.state == kMode || s.state == kHorizontal1 ||
                   s.state == kHorizontal2;
    if (midLine && s.mappedLines == 0) {
        return 0; // the line in progress has nowhere to go yet
    }
    // Where a finished line goes next.
    const std::int32_t afterLine =
        kind == Kind::G31D || kind == Kind::G32D ? kEolSearch : kLineStart;
    auto finish = [&](std::int32_t next) {
        PaintRuns(s.lines[done], s.codingLine, s.codingCount, s.width, s.radiometric);
        ++done;
        s.state = next;
    };
    // A run that could not be read; false: return done.
    auto runFailed = [&](RunEnd end) -> bool {
        switch (end) {
        case RunEnd::kWait:
            return false;
        case RunEnd::kEnd:
            s.stopCode = kFaxStopInputEnded;
            return false;
        case RunEnd::kEol:
            if (kind == Kind::TIFF2) {
                s.stopCode = kFaxStopEolInData;
                return false;
            }
            finish(kind == Kind::G32D ? kTag : kLineStart);
            return true;
        case RunEnd::kNoCode:
            if (kind == Kind::TIFF2) {
                s.stopCode = s.lastCode == 0 ? kFaxStopZeroCode : kFaxStopNoValidCode;
                return false;
            }
            finish(kEolSearch); // resynchronise at the next EOL
            return true;
        case RunEnd::kDone:
            break;
        }
        return true;
    };

    for (;;) {
        if (s.stopCode != 0) {
            return done;
        }
        switch (s.state) {
        case kFindEol:
        case kEolSearch:
            for (;;) {
                if (s.input >= s.limit) {
                    if (!RefillOrStop(s, kFaxStopEolSearchEnded)) {
                        return done;
                    }
                    continue;
                }
                if (WhiteWindow(s) == 1) {
                    Advance(s, 12);
                    break;
                }
                Advance(s, 1);
            }
            s.state = kind == Kind::G32D ? kTag : kLineStart;
            break;
        case kTag: {
            if (s.input >= s.limit) {
                if (!RefillOrStop(s, kFaxStopInputEnded)) {
                    return done;
                }
                break;
            }
            s.tagBit = static_cast<std::int32_t>((s.input[0] >> (7 - s.bitOffset)) & 1);
            Advance(s, 1);
            s.state = kLineStart;
            break;
        }
        case kLineStart:
            if (kind == Kind::TIFF2 && s.bitOffset != 0) {
                s.bitOffset = 0;
                ++s.input;
            }
            if (static_cast<std::uint32_t>(done) >= s.mappedLines) {
                return done;
            }
            StartLine(s);
            s.state = kind == Kind::G42D || (kind == Kind::G32D && s.tagBit == 0) ? kMode : kRun;
            break;
        case kRun: {
            RunEnd end = ReadRun(s, s.colour, false);
            if (end != RunEnd::kDone) {
                if (!runFailed(end)) {
                    return done;
                }
                break;
            }
            std::int32_t position = std::max(s.a0, 0) + s.runAccumulator;
            s.runAccumulator = 0;
            if (!StoreTransition(s, position)) {
                return done;
            }
            s.a0 = position;
            s.colour ^= 1;
            if (position > s.width && kind == Kind::TIFF2) {
                s.stopCode = kFaxStopBeyondWidth;
                return done;
            }
            if (position >= s.width) {
                finish(afterLine);
            }
            break;
        }
        case kMode: {
            if (s.input >= s.limit) {
                if (!RefillOrStop(s, kFaxStopInputEnded)) {
                    return done;
                }
                break;
            }
            std::uint16_t entry = FaxModeDecodeTable[ModeWindow(s)];
            int mode = entry & 0xFF;
            if (mode == kFaxModeNone) {
                if (kind == Kind::G32D) {
                    // The line is abandoned: the last finished line stays the reference.
                    std::swap(s.referenceLine, s.codingLine);
                    s.codingCount = s.referenceCount;
                    s.state = kEolSearch;
                } else {
                    s.state = kEolCheck1;
                }
                break;
            }
            Advance(s, entry >> 8);
            if (mode == kFaxModeHorizontal) {
                s.runAccumulator = 0;
                s.state = kHorizontal1;
                break;
            }
            std::int32_t index = 0;
            bool found = s.referenceCount > 0 && FindB1(s, index);
            if (mode == kFaxModePass) {
                if (s.referenceCount == 0) {
                    if (kind == Kind::G32D) {
                        return -1;
                    }
                    s.stopCode = kFaxStopEmptyReference;
                    return done;
                }
                if (!found || index + 1 >= s.referenceCount) {
                    finish(afterLine);
                    break;
                }
                std::int32_t b2 = s.referenceLine[index + 1];
                if (b2 >= s.width || b2 < s.a0) {
                    s.stopCode = kFaxStopBadPosition;
                    return done;
                }
                s.a0 = b2;
                break;
            }
            // Vertical modes.
            int offset = mode - kFaxModeV0;
            std::int32_t b1 = s.width;
            if (found) {
                b1 = std::min(s.referenceLine[index], s.width);
            } else if (s.referenceCount > 0 && offset > 0) {
                if (kind == Kind::G32D) {
                    return -1;
                }
                s.stopCode = kFaxStopBadState;
                return done;
            }
            std::int32_t a1 = std::max(b1 + offset, 0);
            if (s.a0 >= 0 && a1 < s.a0) {
                s.stopCode = kFaxStopBadPosition;
                return done;
            }
            if (!StoreTransition(s, a1)) {
                return done;
            }
            s.a0 = a1;
            s.colour ^= 1;
            if (a1 >= s.width) {
                finish(afterLine);
            }
            break;
        }
        case kHorizontal1:
        case kHorizontal2: {
            bool first = s.state == kHorizontal1;
            int colour = first ? s.colour : s.colour ^ 1;
            RunEnd end = ReadRun(s, colour, kind == Kind::G42D);
            if (end == RunEnd::kNoCode && kind == Kind::G42D) {
                end = RunEnd::kDone; // the run counts as 0 and its bits stay unread
            }
            if (end != RunEnd::kDone) {
                if (!runFailed(end)) {
                    return done;
                }
                break;
            }
            std::int32_t from = first ? std::max(s.a0, 0) : s.codingLine[s.codingCount - 1];
            std::int32_t position = from + s.runAccumulator;
            s.runAccumulator = 0;
            if (!StoreTransition(s, position)) {
                return done;
            }
            if (first) {
                s.state = kHorizontal2;
                break;
            }
            if (position > s.width) {
                s.stopCode = kFaxStopBeyondWidth;
                return done;
            }
            if (kind == Kind::G32D && position < 1) {
                s.stopCode = kFaxStopBadPosition;
                return done;
            }
            s.a0 = position;
            s.state = kMode;
            if (position == s.width) {
                finish(afterLine);
            }
            break;
        }
        case kEolCheck1:
        case kEolCheck2:
            if (s.input >= s.limit) {
                if (!RefillOrStop(s, kFaxStopInputEnded)) {
                    return done;
                }
                break;
            }
            if (WhiteWindow(s) != 1) {
                s.stopCode = kFaxStopBadMode;
                return done;
            }
            Advance(s, 12);
            s.state = s.state == kEolCheck1 ? kEolCheck2 : kSkipByte;
            break;
        case kSkipByte:
            if (s.bitOffset != 0) {
                s.bitOffset = 0;
                ++s.input;
            }
            s.state = kLineStart;
            break;
        default:
            s.stopCode = kFaxStopBadState;
            return done;
        }
    }
}

} // namespace

int DecodeG31D(FaxDecodeState &state) {
    return Decode(state, Kind::G31D);
}

int DecodeG32D(FaxDecodeState &state) {
    return Decode(state, Kind::G32D);
}

int DecodeG42D(FaxDecodeState &state) {
    return Decode(state, Kind::G42D);
}

int DecodeTIFF2(FaxDecodeState &state) {
    return Decode(state, Kind::TIFF2);
}
