// The TIFF PackBits encoder, resumable at any header or byte it writes.
#include <algorithm>
#include <cstdint>

#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace {

enum PackBitsState : std::int32_t {
    kLineStart = 1,
    kScan = 2,
    kReplicatePiece = 3,
    kLiteralPiece = 4,
    kReplicateHeader = 6,
    kReplicateByte = 7,
    kLiteralHeader = 8,
    kLiteralByte = 10,
};

constexpr std::int32_t kLongestPacket = 128;

// Writes one byte; false (the state saved by the caller's state number) when the buffer is
// full.
bool Put(FaxEncodeState &s, std::uint8_t value) {
    if (s.output >= s.outputEnd) {
        s.wantsOutput = 1;
        s.outputHandshake = kOutputFull;
        return false;
    }
    *s.output++ = value;
    return true;
}

void SplitIntoRuns(FaxEncodeState &s, const std::uint8_t *line) {
    PackBitsRuns &r = *s.packBits;
    r.runCount = 0;
    for (std::int32_t i = 0; i < s.lineWidth / 8; ++i) {
        std::uint8_t value = BitReverseTable[line[i]];
        if (r.runCount > 0 && r.values[r.runCount - 1] == value) {
            ++r.counts[r.runCount - 1];
        } else {
            r.values[r.runCount] = value;
            r.counts[r.runCount] = 1;
            ++r.runCount;
        }
    }
    r.runIndex = 0;
}

} // namespace

int EncodePackBits(FaxEncodeState &s) {
    if (!BeginEncodeCall(s)) {
        return -1;
    }
    PackBitsRuns &r = *s.packBits;
    s.linesDoneThisCall = 0;
    for (;;) {
        switch (s.state) {
        case kLineStart:
            if (s.linesDoneThisCall >= s.lineCount) {
                return static_cast<int>(s.linesDoneThisCall);
            }
            SplitIntoRuns(s, s.lines[s.linesDoneThisCall]);
            s.state = kScan;
            break;
        case kScan:
            if (r.runIndex >= r.runCount) {
                ++s.linesDoneThisCall;
                ++s.linesEncoded;
                s.state = kLineStart;
            } else if (r.counts[r.runIndex] >= 3) {
                r.left = r.counts[r.runIndex];
                s.state = kReplicatePiece;
            } else {
                // Gather the following runs of 1 or 2 bytes into one literal group.
                r.literalRun = r.runIndex;
                r.literalOffset = 0;
                r.left = 0;
                while (r.runIndex < r.runCount && r.counts[r.runIndex] < 3) {
                    r.left += r.counts[r.runIndex];
                    ++r.runIndex;
                }
                s.state = kLiteralPiece;
            }
            break;
        case kReplicatePiece:
            r.piece = std::min(r.left, kLongestPacket);
            s.state = kReplicateHeader;
            break;
        case kReplicateHeader:
            if (!Put(s, static_cast<std::uint8_t>(1 - r.piece))) {
                return static_cast<int>(s.linesDoneThisCall);
            }
            s.state = kReplicateByte;
            break;
        case kReplicateByte:
            if (!Put(s, r.values[r.runIndex])) {
                return static_cast<int>(s.linesDoneThisCall);
            }
            r.left -= r.piece;
            if (r.left > 0) {
                s.state = kReplicatePiece;
            } else {
                ++r.runIndex;
                s.state = kScan;
            }
            break;
        case kLiteralPiece:
            r.piece = std::min(r.left, kLongestPacket);
            s.state = kLiteralHeader;
            break;
        case kLiteralHeader:
            if (!Put(s, static_cast<std::uint8_t>(r.piece - 1))) {
                return static_cast<int>(s.linesDoneThisCall);
            }
            s.state = kLiteralByte;
            break;
        case kLiteralByte:
            if (!Put(s, r.values[r.literalRun])) {
                return static_cast<int>(s.linesDoneThisCall);
            }
            if (++r.literalOffset >= r.counts[r.literalRun]) {
                ++r.literalRun;
                r.literalOffset = 0;
            }
            --r.left;
            if (--r.piece == 0) {
                s.state = r.left > 0 ? kLiteralPiece : kScan;
            }
            break;
        default:
            s.stopCode = kFaxEncodeStopBadState;
            return -1;
        }
    }
}
