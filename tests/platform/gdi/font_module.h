// Builds Windows raster font files in memory for the font and text tests: little-endian
// fields, and the NE module that holds a FONT resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace font_module {

inline void Put16(std::vector<std::uint8_t> &b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(std::vector<std::uint8_t> &b, std::size_t at, unsigned v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Appends the bytes. (Not vector::insert at the end: GCC 12 at -O2 warns, wrongly, that the
// copy it inlines for a reallocation reads past its source.)
inline void Append(std::vector<std::uint8_t> &b, const void *bytes, std::size_t count) {
    const std::size_t at = b.size();
    b.resize(at + count);
    std::memcpy(b.data() + at, bytes, count);
}

// An NE module holding the FONT resource, with a resource table of shift 4.
inline std::vector<std::uint8_t> Module(const std::vector<std::uint8_t> &fnt) {
    std::vector<std::uint8_t> file(256, 0);
    Put16(file, 0, 0x5A4D);
    Put32(file, 60, 64);
    Put16(file, 64, 0x454E);
    Put16(file, 64 + 36, 64); // resource table at 128
    Put16(file, 128, 4);
    Put16(file, 130, 0x8008);
    Put16(file, 132, 1);
    Put16(file, 138, 256 >> 4);
    Put16(file, 140, static_cast<unsigned>((fnt.size() + 15) >> 4));
    Put16(file, 146, 0); // end of types
    Append(file, fnt.data(), fnt.size());
    file.resize((file.size() + 15) / 16 * 16, 0);
    return file;
}

} // namespace font_module
