// libtiff over a byte vector, for the benchmarks that measure a codec against libtiff's strip
// calls with no file system in the timed loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "core/codecs/bit_reverse_table.h"

namespace tiffbench {

using Bytes = std::vector<std::uint8_t>;

struct MemoryFile {
    Bytes data;
    toff_t position = 0;
};

inline tmsize_t MemRead(thandle_t h, void *buf, tmsize_t size) {
    auto *f = static_cast<MemoryFile *>(h);
    auto n = static_cast<tmsize_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                f->data.size() > f->position ? f->data.size() - f->position : 0));
    std::memcpy(buf, f->data.data() + f->position, static_cast<std::size_t>(n));
    f->position += static_cast<toff_t>(n);
    return n;
}

inline tmsize_t MemWrite(thandle_t h, void *buf, tmsize_t size) {
    auto *f = static_cast<MemoryFile *>(h);
    std::size_t end = f->position + static_cast<std::size_t>(size);
    if (end > f->data.size()) {
        f->data.resize(end);
    }
    std::memcpy(f->data.data() + f->position, buf, static_cast<std::size_t>(size));
    f->position = end;
    return size;
}

inline toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
    auto *f = static_cast<MemoryFile *>(h);
    if (whence == SEEK_CUR) {
        offset += f->position;
    } else if (whence == SEEK_END) {
        offset += f->data.size();
    }
    f->position = offset;
    return offset;
}

inline int MemClose(thandle_t) {
    return 0;
}

inline toff_t MemSize(thandle_t h) {
    return static_cast<MemoryFile *>(h)->data.size();
}

inline int MemMap(thandle_t, void **, toff_t *) {
    return 0;
}

inline void MemUnmap(thandle_t, void *, toff_t) {
}

// A libtiff handle on file, read or written from its start.
inline TIFF *OpenMemory(MemoryFile &file, const char *mode) {
    file.position = 0;
    return TIFFClientOpen("memory", mode, &file, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                          MemMap, MemUnmap);
}

// The plain strip coded by libtiff as a one-strip file that setFields(tiff) describes.
template <typename SetFields> MemoryFile EncodeStrip(const Bytes &plain, SetFields setFields) {
    MemoryFile file;
    TIFF *tiff = OpenMemory(file, "w");
    setFields(tiff);
    TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t *>(plain.data()),
                          static_cast<tmsize_t>(plain.size()));
    TIFFClose(tiff);
    return file;
}

// The file's strip decoded by libtiff into plain; what libtiff gives (bytes, or -1).
inline tmsize_t DecodeStrip(MemoryFile &file, Bytes &plain) {
    TIFF *tiff = OpenMemory(file, "r");
    const tmsize_t got =
        TIFFReadEncodedStrip(tiff, 0, plain.data(), static_cast<tmsize_t>(plain.size()));
    TIFFClose(tiff);
    return got;
}

// The file's strip as libtiff wrote it (the decoders' input on both sides).
inline Bytes RawStrip(MemoryFile &file) {
    TIFF *tiff = OpenMemory(file, "r");
    Bytes raw(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)));
    TIFFReadRawStrip(tiff, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(tiff);
    return raw;
}

// The page as libtiff's strip wants it: codec lines (first pixel in the least significant bit)
// one after the other, each byte reversed so that the first pixel is in the most significant.
inline Bytes Plain(const std::vector<Bytes> &lines) {
    Bytes plain;
    for (const Bytes &line : lines) {
        for (std::uint8_t b : line) {
            plain.push_back(BitReverseTable[b]);
        }
    }
    return plain;
}

} // namespace tiffbench
