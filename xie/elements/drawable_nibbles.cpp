// The one nibble order of 4-bit drawable pixels (see drawable_nibbles.h).
#include "xie/elements/drawable_nibbles.h"

#include "core/screen.h"

namespace {

constexpr int MSB_FIRST = 1;

} // namespace

bool NibbleHighFirst() {
    return ScreenInfo.imageByteOrder == MSB_FIRST;
}

void PackBytesToNibbles(std::uint8_t *output, const std::uint8_t *input, std::uint32_t width) {
    const unsigned first = NibbleHighFirst() ? 4 : 0;
    const unsigned second = 4 - first;
    for (std::uint32_t i = 0; i < width / 2; ++i) {
        output[i] = static_cast<std::uint8_t>(((input[2 * i] & 0x0F) << first) |
                                              ((input[2 * i + 1] & 0x0F) << second));
    }
    if (width % 2 != 0) {
        output[width / 2] = static_cast<std::uint8_t>((input[width - 1] & 0x0F) << first);
    }
}

void ExpandNibblesToBytes(std::uint8_t *line, std::uint32_t width) {
    const unsigned first = NibbleHighFirst() ? 4 : 0;
    const unsigned second = 4 - first;
    for (std::uint32_t x = width; x-- > 0;) {
        const std::uint8_t packed = line[x / 2];
        line[x] = static_cast<std::uint8_t>((packed >> (x % 2 == 0 ? first : second)) & 0x0F);
    }
}
