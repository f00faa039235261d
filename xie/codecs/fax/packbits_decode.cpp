// The TIFF PackBits decoder, resumable at any input byte and between lines.
#include <cstdint>
#include <cstring>

#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"

namespace {

enum PackBitsState : std::int32_t {
    kLineStart = 0,
    kHeader = 1,
    kLiteral = 2,
    kReplicate = 3,
};

// Takes a strip the glue handed over; false when the decoder has to stop instead.
bool TakeStrip(FaxDecodeState &s) {
    if (s.stripHandshake == kStripGiven) {
        s.input = s.stripData;
        s.limit = s.stripData + s.stripLength;
        s.stripHandshake = kStripTaken;
        s.wantsStrip = 0;
        return true;
    }
    s.stopCode = s.stripHandshake == kStripNoMore || s.final != 0 ? kFaxStopInputEnded
                                                                  : kFaxStopNoStrip;
    return false;
}

} // namespace

int DecodePackBits(FaxDecodeState &s) {
    if (s.started == 0) {
        if (s.stripHandshake != kStripGiven) {
            s.stopCode = kFaxStopFirstCallNoStrip;
            return -1;
        }
        s.started = 1;
        static_cast<void>(TakeStrip(s));
    } else if (s.wantsStrip != 0 && !TakeStrip(s)) {
        return 0;
    }
    const std::int32_t lineBytes = (s.width + 7) / 8;
    std::uint32_t done = 0;
    // Position on the line in bytes; a0 keeps it in pixels across calls.
    std::int32_t position = s.a0 < 0 ? 0 : s.a0 / 8;
    std::uint8_t *line = done < s.mappedLines ? s.lines[done] : nullptr;

    for (;;) {
        if (s.state == kLineStart) {
            if (done >= s.mappedLines) {
                return static_cast<int>(done);
            }
            line = s.lines[done];
            position = 0;
            s.a0 = 0;
            s.state = kHeader;
            continue;
        }
        if (s.state != kHeader && s.state != kLiteral && s.state != kReplicate) {
            s.stopCode = kFaxStopBadState;
            return static_cast<int>(done);
        }
        line = s.lines[done];
        if (s.state == kHeader || s.state == kReplicate || s.runAccumulator > 0) {
            if (s.input >= s.limit) {
                s.a0 = position * 8;
                s.wantsStrip = 1;
                s.stripHandshake = kStripWanted;
                return static_cast<int>(done);
            }
        }
        if (s.state == kHeader) {
            std::uint8_t n = *s.input++;
            if (n == 128) {
                continue;
            }
            s.runAccumulator = n < 128 ? n + 1 : 257 - n;
            if (position + s.runAccumulator > lineBytes) {
                s.stopCode = kFaxStopBeyondWidth;
                return static_cast<int>(done);
            }
            s.state = n < 128 ? kLiteral : kReplicate;
            continue;
        }
        if (s.state == kLiteral) {
            while (s.runAccumulator > 0 && s.input < s.limit) {
                line[position++] = BitReverseTable[*s.input++];
                --s.runAccumulator;
            }
            if (s.runAccumulator > 0) {
                continue; // input used up: the check above suspends
            }
        } else {
            std::uint8_t value = BitReverseTable[*s.input++];
            std::memset(line + position, value, static_cast<std::size_t>(s.runAccumulator));
            position += s.runAccumulator;
            s.runAccumulator = 0;
        }
        // A run is complete.
        s.a0 = position * 8;
        if (s.a0 >= s.width) {
            ++done;
            s.a0 = -1;
            s.state = kLineStart;
        } else {
            s.state = kHeader;
        }
    }
}
