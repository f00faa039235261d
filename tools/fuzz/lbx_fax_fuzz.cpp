// libFuzzer target: the "XC-FaxG42D" decoder of LbxPutImage on arbitrary coded bytes. The first
// four bytes pick the width (1-4096), the rows (1-64), the extra stride bytes (0-7) and the bit
// reversal; the rest is the coded data, in a block of exactly its size. A decoded image is
// encoded again and must decode to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lbx/fax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    constexpr std::size_t kHeader = 4;
    if (size < kHeader) {
        return 0;
    }
    const int width = ((data[0] << 8 | data[1]) & 0x0FFF) + 1;
    const int rows = (data[2] & 0x3F) + 1;
    const int stride = (width + 7) / 8 + (data[3] & 7);
    const bool reverse = (data[3] & 0x80) != 0;
    const std::vector<std::uint8_t> coded(data + kHeader, data + size);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(stride) * rows);
    if (LbxFaxG42DDecode(coded, image, width, stride, reverse) == 0) {
        return 0;
    }
    // Room for the worst case: a horizontal mode for every two pixels.
    std::vector<std::uint8_t> again(static_cast<std::size_t>(rows) * (2 * width + 16) + 16);
    long length = 0;
    if (LbxFaxG42DEncode(image, again, width, stride, reverse, &length) != LbxFaxEncodeDone) {
        std::abort();
    }
    again.resize(static_cast<std::size_t>(length));
    std::vector<std::uint8_t> second(image.size());
    if (LbxFaxG42DDecode(again, second, width, stride, reverse) == 0 || second != image) {
        std::abort();
    }
    return 0;
}
