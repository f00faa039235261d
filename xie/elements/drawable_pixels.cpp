// Pixel lines between the server's image layout and XIE's canonical lines.
#include "xie/elements/drawable_pixels.h"

#include <bit>
#include <cstring>

#include "core/screen.h"

namespace {

constexpr bool HostIsLsbFirst = std::endian::native == std::endian::little;

std::uint32_t ReadCanonical(const std::uint8_t *line, std::uint32_t x, int stride) {
    switch (stride) {
    case 1:
        return (line[x / 8] >> (x % 8)) & 1U;
    case 8:
        return line[x];
    case 16: {
        std::uint16_t pair;
        std::memcpy(&pair, line + 2 * std::size_t{x}, sizeof pair);
        return pair;
    }
    default: {
        std::uint32_t quad;
        std::memcpy(&quad, line + 4 * std::size_t{x}, sizeof quad);
        return quad;
    }
    }
}

void WriteCanonical(std::uint8_t *line, std::uint32_t x, int stride, std::uint32_t value) {
    switch (stride) {
    case 1:
        if ((value & 1U) != 0) {
            line[x / 8] = static_cast<std::uint8_t>(line[x / 8] | (1U << (x % 8)));
        }
        break;
    case 8:
        line[x] = static_cast<std::uint8_t>(value);
        break;
    case 16: {
        const auto pair = static_cast<std::uint16_t>(value);
        std::memcpy(line + 2 * std::size_t{x}, &pair, sizeof pair);
        break;
    }
    default:
        std::memcpy(line + 4 * std::size_t{x}, &value, sizeof value);
        break;
    }
}

// Pixels of 8 bits and more: bytes in the image byte order.
std::uint32_t ReadBytes(const std::uint8_t *at, int bytes, int byteOrder) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const int from = byteOrder == 1 ? i : bytes - 1 - i;
        value = (value << 8) | at[from];
    }
    return value;
}

void WriteBytes(std::uint8_t *at, int bytes, int byteOrder, std::uint32_t value) {
    for (int i = 0; i < bytes; ++i) {
        const int to = byteOrder == 1 ? bytes - 1 - i : i;
        at[to] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t ReadImage(const std::uint8_t *line, std::uint32_t x, int bitsPerPixel,
                        ImageOrder order) {
    switch (bitsPerPixel) {
    case 1: {
        const int bit = order.bitOrder == 1 ? 7 - static_cast<int>(x % 8) : static_cast<int>(x % 8);
        return (line[x / 8] >> bit) & 1U;
    }
    case 4: {
        // The first pixel of a byte is its high nibble when the most significant comes first.
        const bool high = (x % 2 == 0) == (order.byteOrder == 1);
        return high ? line[x / 2] >> 4 : line[x / 2] & 0x0FU;
    }
    default:
        return ReadBytes(line + std::size_t{x} * (bitsPerPixel / 8), bitsPerPixel / 8,
                         order.byteOrder);
    }
}

void WriteImage(std::uint8_t *line, std::uint32_t x, int bitsPerPixel, ImageOrder order,
                std::uint32_t value) {
    switch (bitsPerPixel) {
    case 1:
        if ((value & 1U) != 0) {
            const int bit =
                order.bitOrder == 1 ? 7 - static_cast<int>(x % 8) : static_cast<int>(x % 8);
            line[x / 8] = static_cast<std::uint8_t>(line[x / 8] | (1U << bit));
        }
        break;
    case 4: {
        const bool high = (x % 2 == 0) == (order.byteOrder == 1);
        const std::uint32_t nibble = value & 0x0FU;
        line[x / 2] = static_cast<std::uint8_t>(line[x / 2] | (high ? nibble << 4 : nibble));
        break;
    }
    default:
        WriteBytes(line + std::size_t{x} * (bitsPerPixel / 8), bitsPerPixel / 8, order.byteOrder,
                   value);
        break;
    }
}

std::size_t LineBytes(std::uint32_t width, int bitsPerPixel) {
    return (std::size_t{width} * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
}

} // namespace

ImageOrder ServerImageOrder() {
    return ImageOrder{ScreenInfo.imageByteOrder, ScreenInfo.bitmapBitOrder};
}

bool ImageLineIsCanonical(int bitsPerPixel, int stride, ImageOrder order) {
    if (bitsPerPixel != stride) {
        return false;
    }
    switch (stride) {
    case 1:
        return order.bitOrder == 0;
    case 8:
        return true;
    case 16:
    case 32:
        return (order.byteOrder == 0) == HostIsLsbFirst;
    default:
        return false;
    }
}

void ImageLineToCanonical(const std::uint8_t *image, std::uint8_t *canonical, std::uint32_t width,
                          int bitsPerPixel, int stride, ImageOrder order) {
    if (stride < 8) {
        std::memset(canonical, 0, LineBytes(width, stride));
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        WriteCanonical(canonical, x, stride, ReadImage(image, x, bitsPerPixel, order));
    }
}

void CanonicalLineToImage(const std::uint8_t *canonical, std::uint8_t *image, std::uint32_t width,
                          int stride, int bitsPerPixel, ImageOrder order) {
    if (bitsPerPixel < 8) {
        std::memset(image, 0, LineBytes(width, bitsPerPixel));
    }
    const std::uint32_t mask =
        bitsPerPixel >= 32 ? 0xFFFFFFFFU : (std::uint32_t{1} << bitsPerPixel) - 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        WriteImage(image, x, bitsPerPixel, order, ReadCanonical(canonical, x, stride) & mask);
    }
}
