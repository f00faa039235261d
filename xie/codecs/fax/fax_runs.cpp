// The run helpers of the fax codecs: painting a transition list into a bit line, splitting a
// bit line into runs, and choosing the next code of a run.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "xie/codecs/fax/fax.h"

namespace {

// Inverts pixels [from, to) of the line, whole bytes at a time between partial ends.
void InvertPixels(std::uint8_t *line, int from, int to) {
    if (from >= to) {
        return;
    }
    int firstByte = from / 8;
    int lastByte = (to - 1) / 8;
    auto headMask = static_cast<std::uint8_t>(0xFF << (from % 8));
    auto tailMask = static_cast<std::uint8_t>(0xFF >> (7 - (to - 1) % 8));
    if (firstByte == lastByte) {
        line[firstByte] ^= static_cast<std::uint8_t>(headMask & tailMask);
        return;
    }
    line[firstByte] ^= headMask;
    for (int i = firstByte + 1; i < lastByte; ++i) {
        line[i] = static_cast<std::uint8_t>(~line[i]);
    }
    line[lastByte] ^= tailMask;
}

} // namespace

void PaintRuns(std::uint8_t *line, const std::int32_t *transitions, int count, int width,
               int radiometric) {
    if (width <= 0) {
        return;
    }
    std::memset(line, radiometric != 0 ? 0xFF : 0x00, static_cast<std::size_t>(width + 7) / 8);
    for (int k = 0; k + 1 < count; k += 2) {
        int from = std::clamp(transitions[k], 0, width);
        int to = std::clamp(transitions[k + 1], 0, width);
        InvertPixels(line, from, to);
    }
}

int LineToRuns(const std::uint8_t *line, int width, std::int32_t *runs, int radiometric) {
    int count = 0;
    int position = 0;
    // The pixel value that counts as white.
    int white = radiometric != 0 ? 1 : 0;
    int colour = white;
    while (position < width) {
        int start = position;
        while (position < width && ((line[position / 8] >> (position % 8)) & 1) == colour) {
            ++position;
        }
        runs[count++] = position - start;
        colour ^= 1;
    }
    int total = 0;
    for (int i = 0; i < count; ++i) {
        total += runs[i];
    }
    return total == width ? count : -1;
}

int LookupRunCode(int colour, int &run, FaxCode &code, bool &terminating) {
    if (run < 0) {
        return -1;
    }
    const std::array<FaxCode, kFaxCodeTableSize> &table =
        colour == 0 ? FaxWhiteCodeTable : FaxBlackCodeTable;
    terminating = false;
    if (run > kFaxLongestMakeUp) {
        code = table[63 + kFaxLongestMakeUp / 64];
        run -= kFaxLongestMakeUp;
    } else if (run >= 64) {
        code = table[63 + run / 64];
        run %= 64;
    } else {
        code = table[run];
        run = 0;
        terminating = true;
    }
    return code.length;
}
