// Test glue for the fax decoder and encoder cores: plays the element's part of the strip and
// line handshakes, and makes bitonal test pages (bit lines, pixel 0 in the least significant
// bit).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace faxtest {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

inline std::size_t LineBytes(int width) {
    return static_cast<std::size_t>(width + 7) / 8;
}

inline void SetPixel(Bytes &line, int x) {
    line[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(1u << (x % 8));
}

// A page of "text": short black strokes and blocks on white, in rows like lines of type.
inline Lines TextPage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Lines page(static_cast<std::size_t>(height), Bytes(LineBytes(width), 0));
    for (int row = 2; row + 12 < height; row += 16) {
        for (int x = 4; x < width;) {
            int glyph = 3 + static_cast<int>(random() % 9);
            for (int y = row; y < row + 12; ++y) {
                for (int dx = 0; dx < glyph && x + dx < width; ++dx) {
                    if (random() % 3 != 0 || y == row || dx == 0) {
                        SetPixel(page[static_cast<std::size_t>(y)], x + dx);
                    }
                }
            }
            x += glyph + 2 + static_cast<int>(random() % 6);
        }
    }
    return page;
}

// A dithered grey ramp: ordered 4x4 dither of a horizontal gradient with noise, the hardest
// case for run-length coding.
inline Lines DitheredPage(int width, int height, unsigned seed) {
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::mt19937 random(seed);
    Lines page(static_cast<std::size_t>(height), Bytes(LineBytes(width), 0));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int level = width > 1 ? x * 16 / width : 8;
            level += static_cast<int>(random() % 3) - 1;
            if (level > kBayer[y % 4][x % 4]) {
                SetPixel(page[static_cast<std::size_t>(y)], x);
            }
        }
    }
    return page;
}

// Packs a string of '0' and '1' (other characters ignored) first bit first, the last byte
// zero-filled.
inline Bytes Bits(const std::string &bits) {
    Bytes out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') {
            continue;
        }
        if (n % 8 == 0) {
            out.push_back(0);
        }
        if (c == '1') {
            out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        }
        ++n;
    }
    return out;
}

// The same followed by four zero bytes, as a stream that goes on.
inline Bytes PaddedBits(const std::string &bits) {
    Bytes out = Bits(bits);
    out.insert(out.end(), 4, 0);
    return out;
}

inline std::vector<Bytes> Split(const Bytes &data, std::size_t piece) {
    std::vector<Bytes> strips;
    for (std::size_t i = 0; i < data.size(); i += piece) {
        strips.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i),
                            data.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(data.size(), i + piece)));
    }
    if (strips.empty()) {
        strips.emplace_back();
    }
    return strips;
}

struct DecodeOutcome {
    Lines lines;
    std::uint32_t stopCode = 0;
    int failure = 0;
    bool stalled = false; // the guard ran out: the decoder neither progressed nor stopped
};

// Plays the element's part for the decoder set up in s: hands the strips over one by one (the
// last one final) and maps at most linesPerCall lines per call, until the image is complete or
// the decoder stops. Lines the decoder never wrote hold 0xEE.
inline DecodeOutcome RunDecoder(FaxDecodeState &s, const std::vector<Bytes> &strips, int width,
                                int height, int linesPerCall) {
    DecodeOutcome outcome;
    Lines image(static_cast<std::size_t>(height), Bytes(LineBytes(width), 0xEE));
    std::size_t nextStrip = 0;
    auto give = [&]() {
        if (nextStrip < strips.size()) {
            s.stripData = strips[nextStrip].data();
            s.stripLength = static_cast<std::uint32_t>(strips[nextStrip].size());
            s.final = nextStrip + 1 == strips.size() ? 1 : 0;
            s.stripHandshake = kStripGiven;
            ++nextStrip;
        } else {
            s.stripHandshake = kStripNoMore;
        }
    };
    give();
    std::vector<std::uint8_t *> pointers;
    // Every call either completes a line, takes a strip or stops; the guard only catches a
    // decoder that does none of these.
    std::size_t guard = 4 * (strips.size() + static_cast<std::size_t>(height)) + 16;
    while (guard-- > 0) {
        pointers.clear();
        for (int k = 0; k < linesPerCall && s.linesDone + static_cast<unsigned>(k) <
                                                static_cast<unsigned>(height);
             ++k) {
            pointers.push_back(image[s.linesDone + static_cast<unsigned>(k)].data());
        }
        s.lines = pointers.data();
        s.mappedLines = static_cast<std::uint32_t>(pointers.size());
        int result = s.decoder(s);
        if (result < 0) {
            outcome.failure = result;
            break;
        }
        s.linesDone += static_cast<std::uint32_t>(result);
        if (s.stopCode != 0 || s.linesDone == static_cast<unsigned>(height)) {
            break;
        }
        if (s.stripHandshake == kStripWanted) {
            give();
        }
    }
    outcome.stalled = guard == static_cast<std::size_t>(-1);
    outcome.stopCode = s.stopCode;
    image.resize(s.linesDone);
    outcome.lines = image;
    return outcome;
}

// Decodes the strips with the technique's decoder, as RunDecoder does.
inline DecodeOutcome DecodeStrips(std::uint16_t technique, const std::vector<Bytes> &strips,
                                  int width, int height, int linesPerCall,
                                  std::uint8_t radiometric = 0) {
    FaxDecodeState s{};
    if (!PrepareFaxDecoder(s, technique, width, height, 2, 1, radiometric)) {
        DecodeOutcome outcome;
        outcome.failure = -2;
        return outcome;
    }
    DecodeOutcome outcome = RunDecoder(s, strips, width, height, linesPerCall);
    ReleaseFaxDecoder(s);
    return outcome;
}

} // namespace faxtest

namespace faxtest {

// Hands the encoder in s the buffer to fill.
inline void GiveOutput(FaxEncodeState &s, Bytes &buffer) {
    s.outputBuffer = buffer.data();
    s.outputLength = static_cast<std::uint32_t>(buffer.size());
    s.outputHandshake = kOutputGiven;
}

// Plays the element's part for the encoder set up in s, which has the buffer: hands it the
// lines, linesPerCall per call, and appends each buffer it fills to stream before giving it
// back. False where the encoder fails.
inline bool EncodeAllLines(FaxEncodeState &s, const Lines &lines, int width, Bytes &buffer,
                           Bytes &stream, std::size_t linesPerCall) {
    std::vector<const std::uint8_t *> pointers;
    std::size_t guard = 8 * (lines.size() + 1) * (1 + LineBytes(width) * 4 / buffer.size()) + 64;
    while (s.linesEncoded < lines.size() && guard-- > 0) {
        pointers.clear();
        for (std::size_t k = s.linesEncoded; k < lines.size() && pointers.size() < linesPerCall;
             ++k) {
            pointers.push_back(lines[k].data());
        }
        s.lines = pointers.data();
        s.lineCount = static_cast<std::uint32_t>(pointers.size());
        if (s.encoder(s) < 0) {
            return false;
        }
        if (s.outputHandshake == kOutputFull) {
            stream.insert(stream.end(), buffer.begin(), buffer.end());
            GiveOutput(s, buffer);
        }
    }
    return true;
}

// Encodes the lines with output buffers of bufferSize bytes, handing linesPerCall lines per
// call, then writes the last bits; returns the whole stream (empty with failure set on an
// encoder failure).
inline Bytes EncodeLines(std::uint16_t technique, const FaxEncodeParams &params,
                         const Lines &lines, int width, std::size_t bufferSize,
                         std::size_t linesPerCall, bool *failure = nullptr) {
    FaxEncodeState s{};
    Bytes stream;
    if (failure != nullptr) {
        *failure = false;
    }
    if (!PrepareFaxEncoder(s, technique, width, static_cast<std::int32_t>(lines.size()),
                           params)) {
        if (failure != nullptr) {
            *failure = true;
        }
        return stream;
    }
    Bytes buffer(bufferSize);
    auto give = [&]() { GiveOutput(s, buffer); };
    give();
    if (!EncodeAllLines(s, lines, width, buffer, stream, linesPerCall)) {
        if (failure != nullptr) {
            *failure = true;
        }
        ReleaseFaxEncoder(s);
        return Bytes();
    }
    // G3 writes the EOL after the last line on the next call, with no line handed over.
    s.lineCount = 0;
    for (;;) {
        int result = s.encoder(s);
        if (result < 0) {
            break;
        }
        if (s.outputHandshake != kOutputFull) {
            break;
        }
        stream.insert(stream.end(), buffer.begin(), buffer.end());
        give();
    }
    while (!FinishFaxEncode(s)) {
        stream.insert(stream.end(), buffer.begin(), buffer.end());
        give();
    }
    stream.insert(stream.end(), buffer.data(), s.output);
    ReleaseFaxEncoder(s);
    return stream;
}

} // namespace faxtest
