// Building and editing interchange streams by segment, for tests of the marker level.
#pragma once

#include <cstdint>
#include <vector>

namespace jpegtest {

using Bytes = std::vector<std::uint8_t>;

// A marker segment: 0xFF, code, the length (payload + 2), the payload.
inline Bytes Segment(int code, const Bytes &payload) {
    Bytes out = {0xFF, static_cast<std::uint8_t>(code),
                 static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                 static_cast<std::uint8_t>((payload.size() + 2) & 0xFF)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Offset of the nth (from 0) header segment with this marker code, or -1. Only the segments
// before the entropy data are searched.
inline long FindSegment(const Bytes &stream, int code, int nth = 0) {
    std::size_t i = 2;
    while (i + 3 < stream.size() && stream[i] == 0xFF) {
        if (stream[i + 1] == code && nth-- == 0) {
            return long(i);
        }
        if (stream[i + 1] == 0xDA) {
            break;
        }
        i += 2 + std::size_t(stream[i + 2] << 8 | stream[i + 3]);
    }
    return -1;
}

// Offset just past the SOS segment (the first entropy byte), or -1.
inline long EntropyStart(const Bytes &stream) {
    long sos = FindSegment(stream, 0xDA);
    if (sos < 0) {
        return -1;
    }
    return sos + 2 + long(stream[std::size_t(sos) + 2] << 8 | stream[std::size_t(sos) + 3]);
}

inline Bytes Insert(Bytes stream, long at, const Bytes &piece) {
    stream.insert(stream.begin() + at, piece.begin(), piece.end());
    return stream;
}

inline Bytes RemoveSegment(Bytes stream, long at) {
    std::size_t length =
        std::size_t(stream[std::size_t(at) + 2] << 8 | stream[std::size_t(at) + 3]);
    stream.erase(stream.begin() + at, stream.begin() + at + long(length) + 2);
    return stream;
}

// A one-component 8-bit frame of width x height with every quantiser q, the given DC and AC
// tables (counts 1-16 and symbols) and the entropy-coded data, ended by EOI.
inline Bytes GreyStream(std::uint16_t width, std::uint16_t height, std::uint8_t q,
                        const Bytes &dcCounts, const Bytes &dcSymbols, const Bytes &acCounts,
                        const Bytes &acSymbols, const Bytes &entropy) {
    Bytes stream = {0xFF, 0xD8};
    Bytes dqt = {0x00};
    dqt.insert(dqt.end(), 64, q);
    Bytes sof = {8,
                 static_cast<std::uint8_t>(height >> 8),
                 static_cast<std::uint8_t>(height & 0xFF),
                 static_cast<std::uint8_t>(width >> 8),
                 static_cast<std::uint8_t>(width & 0xFF),
                 1,
                 1,
                 0x11,
                 0};
    Bytes dht = {0x00};
    Bytes counts = dcCounts;
    counts.resize(16, 0);
    dht.insert(dht.end(), counts.begin(), counts.end());
    dht.insert(dht.end(), dcSymbols.begin(), dcSymbols.end());
    dht.push_back(0x10);
    counts = acCounts;
    counts.resize(16, 0);
    dht.insert(dht.end(), counts.begin(), counts.end());
    dht.insert(dht.end(), acSymbols.begin(), acSymbols.end());
    for (const Bytes &segment : {Segment(0xDB, dqt), Segment(0xC0, sof), Segment(0xC4, dht),
                                 Segment(0xDA, Bytes{1, 1, 0x00, 0, 63, 0})}) {
        stream.insert(stream.end(), segment.begin(), segment.end());
    }
    stream.insert(stream.end(), entropy.begin(), entropy.end());
    stream.insert(stream.end(), {0xFF, 0xD9});
    return stream;
}

} // namespace jpegtest
