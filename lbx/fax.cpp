// The T.6 codec of the "XC-FaxG42D" bitmap method: the encoder walks changing elements a byte
// at a time and writes the mode and run codes of the shared T.4/T.6 tables; the decoder reads
// a 64-bit window of the coded bits through the same tables and paints white spans, checking
// every changing element against its row and every code against the coded length.
#include "lbx/fax.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/codecs/bit_reverse_table.h"
#include "core/codecs/fax_tables.h"

namespace {

constexpr int kWhite = 1;
constexpr int kBlack = 0;

int PixelAt(const std::uint8_t *row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// b1: the first changing element of the reference line right of a0 (a0 = -1 at the row's
// start) whose colour is opposite to colour. A null reference line is all white, and the
// pixel left of the row is white.
int FindB1(const std::uint8_t *reference, int a0, int colour, int width) {
    if (reference == nullptr) {
        return width;
    }
    const int start = a0 + 1;
    int position = start;
    const int before = start == 0 ? kWhite : PixelAt(reference, start - 1);
    if (before != colour) {
        position = LbxFaxNextChange(reference, start, before, width);
    }
    return LbxFaxNextChange(reference, position, colour, width);
}

// b2: the changing element after b1 (whose pixel has the colour opposite to colour).
int FindB2(const std::uint8_t *reference, int b1, int colour, int width) {
    if (reference == nullptr || b1 >= width) {
        return width;
    }
    return LbxFaxNextChange(reference, b1, colour ^ 1, width);
}

// Sets pixels [from, to) of the row to white, whole bytes at a time between partial ends.
void PaintWhite(std::uint8_t *row, int from, int to) {
    if (from >= to) {
        return;
    }
    const int firstByte = from >> 3;
    const int lastByte = (to - 1) >> 3;
    const auto head = static_cast<std::uint8_t>(0xFF >> (from & 7));
    const auto tail = static_cast<std::uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (firstByte == lastByte) {
        row[firstByte] |= static_cast<std::uint8_t>(head & tail);
        return;
    }
    row[firstByte] |= head;
    if (lastByte > firstByte + 1) {
        std::memset(row + firstByte + 1, 0xFF, static_cast<std::size_t>(lastByte - firstByte - 1));
    }
    row[lastByte] |= tail;
}

// Code bits into a bounded output, most significant bit first.
struct BitWriter {
    std::span<std::uint8_t> out;
    std::size_t used = 0; // whole bytes written
    std::uint32_t pending = 0;
    int pendingBits = 0;
    bool overflow = false;

    void Put(std::uint32_t bits, int length) {
        if (overflow) {
            return;
        }
        pending = (pending << length) | bits;
        pendingBits += length;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            if (used >= out.size()) {
                overflow = true;
                pendingBits = 0;
                return;
            }
            out[used++] = static_cast<std::uint8_t>(pending >> pendingBits);
        }
        pending &= (1u << pendingBits) - 1;
    }
    void PutCode(const FaxCode &code) {
        Put(std::uint32_t{code.code} >> (16 - code.length), code.length);
    }
    void Finish() {
        if (pendingBits > 0) {
            Put(0, 8 - pendingBits);
        }
    }
};

// A run as 2560 make-up codes while it exceeds 2623, one make-up code for its multiple of 64
// when it exceeds 63, then the terminating code.
void PutRun(BitWriter &writer, int colour, int run) {
    const auto &table = colour == kWhite ? FaxWhiteCodeTable : FaxBlackCodeTable;
    while (run > kFaxLongestMakeUp + 63) {
        writer.PutCode(table[63 + kFaxLongestMakeUp / 64]);
        run -= kFaxLongestMakeUp;
    }
    if (run > 63) {
        writer.PutCode(table[63 + run / 64]);
        run %= 64;
    }
    writer.PutCode(table[run]);
}

void EncodeRow(BitWriter &writer, const std::uint8_t *row, const std::uint8_t *reference,
               int width) {
    int a0 = -1;
    int colour = kWhite;
    int a1 = LbxFaxNextChange(row, 0, kWhite, width);
    int b1 = FindB1(reference, a0, colour, width);
    while (a0 < width && !writer.overflow) {
        const int b2 = FindB2(reference, b1, colour, width);
        if (b2 < a1) {
            writer.PutCode(FaxPassCode);
            a0 = b2;
        } else if (b1 - a1 > 3 || a1 - b1 > 3) {
            const int a2 = a1 < width ? LbxFaxNextChange(row, a1, colour ^ 1, width) : width;
            writer.PutCode(FaxHorizontalCode);
            PutRun(writer, colour, a1 - std::max(a0, 0));
            PutRun(writer, colour ^ 1, a2 - a1);
            a0 = a2;
        } else {
            writer.PutCode(FaxVerticalCodeTable[a1 - b1 + 3]);
            a0 = a1;
        }
        if (a0 >= width) {
            break;
        }
        colour = PixelAt(row, a0);
        a1 = LbxFaxNextChange(row, a0, colour, width);
        b1 = FindB1(reference, a0, colour, width);
    }
}

// The coded bits, read through a 64-bit window; bits past the end read as zeros, and taking
// any of them marks the data as cut short.
struct BitReader {
    std::span<const std::uint8_t> in;
    std::size_t next = 0; // next byte to load
    std::uint64_t window = 0;
    int held = 0;            // bits in window, left-aligned
    std::uint64_t taken = 0; // bits consumed
    std::uint64_t total = 0; // bits in the data

    std::uint32_t Peek(int bits) {
        if (held < bits) {
            while (held <= 56) {
                const std::uint64_t byte = next < in.size() ? in[next] : 0;
                ++next;
                window |= byte << (56 - held);
                held += 8;
            }
        }
        return static_cast<std::uint32_t>(window >> (64 - bits));
    }
    void Skip(int bits) {
        window <<= bits;
        held -= bits;
        taken += static_cast<std::uint64_t>(bits);
    }
    [[nodiscard]] bool Overrun() const { return taken > total; }
};

// One run of the colour: make-up codes accumulate until a terminating code. -1 for bad data.
int ReadRun(BitReader &reader, int colour, int width) {
    int run = 0;
    for (;;) {
        const FaxDecodeEntry &entry = colour == kWhite
                                          ? FaxWhiteDecodeTable[reader.Peek(kFaxWhiteWindowBits)]
                                          : FaxBlackDecodeTable[reader.Peek(kFaxBlackWindowBits)];
        if (entry.run < 0) {
            return -1;
        }
        reader.Skip(entry.length);
        if (reader.Overrun()) {
            return -1;
        }
        // Capped just past the row: any longer run is clipped to it anyway.
        run = std::min(run + entry.run, width + 1);
        if (entry.makeUp == 0) {
            return run;
        }
    }
}

constexpr std::uint32_t kExtensionUncompressed = 0x00F; // 0000001111
constexpr int kExtensionBits = 10;

// The changing elements of a decoded line: the positions where its colour changes, the first a
// change to black (lines begin white), strictly increasing (a zero-length span cancels the
// change before it), then kSentinels entries at the width. capacity counts the changes only.
struct ChangeList {
    std::int32_t *at;
    int count;
    int capacity;

    // The colour from the last change on.
    [[nodiscard]] int ColourAtEnd() const { return (count & 1) == 0 ? kWhite : kBlack; }
    bool Add(int x) {
        if (count > 0 && at[count - 1] == x) {
            --count;
            return true;
        }
        if (count >= capacity) {
            return false;
        }
        at[count++] = x;
        return true;
    }
    // Makes the line have colour from x on.
    bool SetColourFrom(int x, int colour) { return ColourAtEnd() == colour || Add(x); }
    void Close(int width, int sentinels) {
        for (int i = 0; i < sentinels; ++i) {
            at[count + i] = width;
        }
    }
};

constexpr int kSentinels = 3;

// Uncompressed mode from pixel x: T.4 pattern codes (0 to 4 white pixels and a black one, or
// five white pixels) up to an exit code (0 to 4 white pixels, then the colour bit of what
// follows). Returns false for bad data; else *position and *colour follow it.
bool ReadUncompressed(BitReader &reader, ChangeList &line, int width, int *position, int *colour) {
    int x = *position;
    for (;;) {
        const std::uint32_t bits = reader.Peek(12);
        const int zeros = std::countl_zero(bits << 20);
        if (zeros <= 5) {
            // zeros white pixels, then one black unless the code is five white pixels.
            const int pixels = zeros == 5 ? 5 : zeros + 1;
            if (x + pixels > width) {
                return false;
            }
            if (zeros > 0 && !line.SetColourFrom(x, kWhite)) {
                return false;
            }
            x += zeros;
            if (zeros < 5) {
                if (!line.SetColourFrom(x, kBlack)) {
                    return false;
                }
                ++x;
            }
            reader.Skip(zeros + 1);
        } else if (zeros <= 10) {
            const int whites = zeros - 6;
            if (x + whites > width) {
                return false;
            }
            if (whites > 0 && !line.SetColourFrom(x, kWhite)) {
                return false;
            }
            x += whites;
            reader.Skip(zeros + 1);
            *colour = reader.Peek(1) != 0 ? kBlack : kWhite;
            reader.Skip(1);
            *position = x;
            return !reader.Overrun() && line.SetColourFrom(x, *colour);
        } else {
            return false;
        }
        if (reader.Overrun()) {
            return false;
        }
    }
}

// Decodes one line's changing elements into line against those of the reference line (both
// closed by sentinels); false for bad data.
bool DecodeRow(BitReader &reader, ChangeList &line, const ChangeList &reference, int width) {
    int a0 = -1;
    int colour = kWhite;
    int r = 0; // index of b1 in reference.at, moved forward and back with a0
    line.count = 0;
    while (a0 < width) {
        const int start = std::max(a0, 0);
        const std::uint16_t entry = FaxModeDecodeTable[reader.Peek(8)];
        const int mode = entry & 0xFF;
        if (mode == kFaxModeNone) {
            if (reader.Peek(kExtensionBits) == kExtensionUncompressed) {
                reader.Skip(kExtensionBits);
                int position = start;
                if (reader.Overrun() ||
                    !ReadUncompressed(reader, line, width, &position, &colour)) {
                    return false;
                }
                a0 = position;
                continue;
            }
            // An EOL (or no code at all) inside an unfinished row.
            return false;
        }
        reader.Skip(entry >> 8);
        if (reader.Overrun()) {
            return false;
        }
        if (mode == kFaxModeHorizontal) {
            const int run1 = ReadRun(reader, colour, width);
            const int run2 = run1 < 0 ? -1 : ReadRun(reader, colour ^ 1, width);
            if (run2 < 0) {
                return false;
            }
            const int a1 = std::min(start + run1, width);
            const int a2 = std::min(a1 + run2, width);
            if (!line.Add(a1) || !line.Add(a2)) {
                return false;
            }
            a0 = a2;
            continue;
        }
        // b1: the first change right of a0 to the colour opposite a0's; changes to black sit
        // at even indexes.
        while (r > 0 && reference.at[r - 1] > a0) {
            --r;
        }
        while (reference.at[r] <= a0) {
            ++r;
        }
        if ((r & 1) != (colour == kWhite ? 0 : 1)) {
            ++r;
        }
        const int b1 = reference.at[r];
        if (mode == kFaxModePass) {
            a0 = reference.at[r + 1];
            continue;
        }
        const int a1 = b1 + (mode - kFaxModeV0);
        if (a1 < start || a1 > width || !line.Add(a1)) {
            return false;
        }
        a0 = a1;
        colour ^= 1;
    }
    line.Close(width, kSentinels);
    return true;
}

// Paints the white spans of a line's changing elements into row (cleared, black).
void PaintLine(std::uint8_t *row, const ChangeList &line, int width) {
    int from = 0;
    for (int k = 0; k <= line.count; k += 2) {
        const int to = k < line.count ? std::min<int>(line.at[k], width) : width;
        PaintWhite(row, from, to);
        if (k + 1 >= line.count) {
            break;
        }
        from = std::min<int>(line.at[k + 1], width);
    }
}

} // namespace

int LbxFaxNextChange(const std::uint8_t *row, int from, int value, int width) {
    if (from >= width) {
        return width;
    }
    const auto flip = static_cast<std::uint8_t>(value != 0 ? 0xFF : 0x00);
    int index = from >> 3;
    auto bits = static_cast<std::uint8_t>((row[index] ^ flip) & (0xFF >> (from & 7)));
    const int lastIndex = (width - 1) >> 3;
    while (bits == 0) {
        if (++index > lastIndex) {
            return width;
        }
        bits = static_cast<std::uint8_t>(row[index] ^ flip);
    }
    return std::min(index * 8 + std::countl_zero(bits), width);
}

void LbxReverseBits(std::span<std::uint8_t> data) {
    for (std::uint8_t &byte : data) {
        byte = BitReverseTable[byte];
    }
}

int LbxFaxG42DEncode(std::span<std::uint8_t> image, std::span<std::uint8_t> output, int width,
                     int stride, bool reverse, long *outLength) {
    *outLength = 0;
    if (width <= 0 || stride < (width + 7) / 8) {
        return LbxFaxEncodeNoRoom;
    }
    const std::size_t rows = image.size() / static_cast<std::size_t>(stride);
    if (reverse) {
        LbxReverseBits(image);
    }
    BitWriter writer{output};
    const std::uint8_t *reference = nullptr;
    for (std::size_t y = 0; y < rows && !writer.overflow; ++y) {
        const std::uint8_t *row = image.data() + y * static_cast<std::size_t>(stride);
        EncodeRow(writer, row, reference, width);
        reference = row;
    }
    writer.PutCode(FaxEolCode);
    writer.PutCode(FaxEolCode);
    writer.Finish();
    if (reverse) {
        LbxReverseBits(image);
    }
    // At least one byte of the capacity must stay unused.
    if (writer.overflow || writer.used >= output.size()) {
        return LbxFaxEncodeNoRoom;
    }
    *outLength = static_cast<long>(writer.used);
    return LbxFaxEncodeDone;
}

long LbxFaxG42DDecode(std::span<const std::uint8_t> coded, std::span<std::uint8_t> output,
                      int width, int stride, bool reverse) {
    const std::size_t rowBytes = static_cast<std::size_t>(width + 7) / 8;
    if (width <= 0 || stride <= 0 || static_cast<std::size_t>(stride) < rowBytes ||
        output.empty()) {
        return 0;
    }
    const std::size_t rows =
        (output.size() + static_cast<std::size_t>(stride) - 1) / static_cast<std::size_t>(stride);
    if ((rows - 1) * static_cast<std::size_t>(stride) + rowBytes > output.size()) {
        return 0;
    }
    // A line has at most width + 1 changes (positions 0 to width), then the sentinels.
    const int capacity = width + 1;
    const std::size_t entries = static_cast<std::size_t>(capacity + kSentinels);
    std::unique_ptr<std::int32_t[]> storage(new (std::nothrow) std::int32_t[2 * entries]);
    if (storage == nullptr) {
        return 0;
    }
    ChangeList reference{storage.get(), 0, capacity};
    ChangeList line{storage.get() + entries, 0, capacity};
    reference.Close(width, kSentinels);
    std::memset(output.data(), 0, output.size());
    BitReader reader{coded};
    reader.total = std::uint64_t{coded.size()} * 8;
    for (std::size_t y = 0; y < rows; ++y) {
        if (!DecodeRow(reader, line, reference, width)) {
            return 0;
        }
        PaintLine(output.data() + y * static_cast<std::size_t>(stride), line, width);
        std::swap(reference, line);
    }
    if (reverse) {
        LbxReverseBits(output);
    }
    return static_cast<long>(rows * static_cast<std::size_t>(stride));
}
