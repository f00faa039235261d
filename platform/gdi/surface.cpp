// Pixel surfaces, the screen surface and the device pixel of a colour.
#include "platform/gdi/surface.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "platform/gdi/display.h"

namespace platform {

namespace {

constexpr std::uint64_t kMaximumSurfaceBytes = std::uint64_t{1} << 30;
// From this size on a surface's pixels are mapped pages (zero until written) rather than
// zeroed heap memory: zeroing a gigabyte up front held the server for seconds.
constexpr std::size_t kMappedSurfaceBytes = std::size_t{1} << 20;

Surface screen;
DisplayMode screenMode = {0, 0, 0};

std::array<COLORREF, 256> MakeSystemPalette() {
    std::array<COLORREF, 256> palette{};
    const COLORREF low[10] = {RGB(0, 0, 0),      RGB(128, 0, 0),     RGB(0, 128, 0),
                              RGB(128, 128, 0),  RGB(0, 0, 128),     RGB(128, 0, 128),
                              RGB(0, 128, 128),  RGB(192, 192, 192), RGB(192, 220, 192),
                              RGB(166, 202, 240)};
    const COLORREF high[10] = {RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128),
                               RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
                               RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),
                               RGB(255, 255, 255)};
    for (int i = 0; i < 10; ++i) {
        palette[static_cast<std::size_t>(i)] = low[i];
        palette[static_cast<std::size_t>(246 + i)] = high[i];
    }
    return palette;
}

int Brightness(COLORREF colour) {
    return (GetRValue(colour) * 30 + GetGValue(colour) * 59 + GetBValue(colour) * 11) / 100;
}

} // namespace

int ReportedBitsPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::Mono:
        return 1;
    case PixelFormat::Indexed8:
        return 8;
    case PixelFormat::Rgb32:
        break;
    }
    return CurrentDisplayMode().bitsPerPixel > 8 ? CurrentDisplayMode().bitsPerPixel : 24;
}

void SurfaceFree::operator()(std::uint32_t *pixels) const {
    if (mappedBytes != 0) {
        (void)munmap(pixels, mappedBytes);
        return;
    }
    ::operator delete[](pixels, std::align_val_t{kSurfaceAlignment});
}

bool AllocateSurface(Surface &surface, PixelFormat format, int width, int height) {
    surface = Surface{};
    if (width < 0 || height < 0) {
        return false;
    }
    std::uint64_t stride =
        format == PixelFormat::Mono
            ? MonoRowWords(width) * 8
            : (static_cast<std::uint64_t>(width) *
                   static_cast<std::uint64_t>(BytesPerPixel(format)) +
               3) / 4 * 4;
    std::uint64_t bytes = stride * static_cast<std::uint64_t>(height);
    if (bytes > kMaximumSurfaceBytes) {
        return false;
    }
    std::size_t words = static_cast<std::size_t>(bytes / 4);
    const std::size_t size = (words == 0 ? 1 : words) * sizeof(std::uint32_t);
    std::unique_ptr<std::uint32_t[], SurfaceFree> storage;
    if (size >= kMappedSurfaceBytes) {
        void *pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
        if (pages == MAP_FAILED) {
            return false;
        }
        // In large pages where the system offers them: the first stores into a fresh surface
        // then take a fault every 2 MB instead of every 4 KB, which (on a virtual machine most
        // of all) cost far more than the stores themselves.
        (void)madvise(pages, size, MADV_HUGEPAGE);
        storage = std::unique_ptr<std::uint32_t[], SurfaceFree>(
            static_cast<std::uint32_t *>(pages), SurfaceFree{size});
    } else {
        storage.reset(static_cast<std::uint32_t *>(
            ::operator new[](size, std::align_val_t{kSurfaceAlignment}, std::nothrow)));
        if (storage == nullptr) {
            return false;
        }
        std::memset(storage.get(), 0, size);
    }
    surface.format = format;
    surface.width = width;
    surface.height = height;
    surface.stride = static_cast<std::size_t>(stride);
    surface.storage = std::move(storage);
    return true;
}

void LoadPixels(const Surface &surface, int y, int x0, int count, std::uint32_t *pixels) {
    switch (surface.format) {
    case PixelFormat::Mono: {
        const std::uint8_t *row = surface.Row(y);
        int i = 0;
        for (; i < count && ((x0 + i) & 7) != 0; ++i) {
            pixels[i] = (row[(x0 + i) >> 3] >> ((x0 + i) & 7)) & 1u;
        }
        // Whole bytes: eight pixels from one load.
        for (; i + 8 <= count; i += 8) {
            const unsigned byte = row[(x0 + i) >> 3];
            for (int k = 0; k < 8; ++k) {
                pixels[i + k] = (byte >> k) & 1u;
            }
        }
        for (; i < count; ++i) {
            pixels[i] = (row[(x0 + i) >> 3] >> ((x0 + i) & 7)) & 1u;
        }
        return;
    }
    case PixelFormat::Indexed8: {
        const std::uint8_t *row = surface.Row(y) + x0;
        for (int i = 0; i < count; ++i) {
            pixels[i] = row[i];
        }
        return;
    }
    case PixelFormat::Rgb32:
        break;
    }
    std::memcpy(pixels, reinterpret_cast<const std::uint32_t *>(surface.Row(y)) + x0,
                static_cast<std::size_t>(count) * 4);
}

void StorePixels(Surface &surface, int y, int x0, int count, const std::uint32_t *pixels) {
    switch (surface.format) {
    case PixelFormat::Mono: {
        std::uint8_t *row = surface.Row(y);
        int i = 0;
        for (; i < count && ((x0 + i) & 7) != 0; ++i) {
            SetSurfacePixel(surface, x0 + i, y, pixels[i]);
        }
        for (; i + 8 <= count; i += 8) {
            unsigned byte = 0;
            for (int k = 0; k < 8; ++k) {
                byte |= (pixels[i + k] & 1u) << k;
            }
            row[(x0 + i) >> 3] = static_cast<std::uint8_t>(byte);
        }
        for (; i < count; ++i) {
            SetSurfacePixel(surface, x0 + i, y, pixels[i]);
        }
        return;
    }
    case PixelFormat::Indexed8: {
        std::uint8_t *row = surface.Row(y) + x0;
        for (int i = 0; i < count; ++i) {
            row[i] = static_cast<std::uint8_t>(pixels[i]);
        }
        return;
    }
    case PixelFormat::Rgb32:
        break;
    }
    std::memcpy(reinterpret_cast<std::uint32_t *>(surface.Row(y)) + x0, pixels,
                static_cast<std::size_t>(count) * 4);
}

namespace {

// Each byte with its bits in the opposite order.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            r |= ((i >> bit) & 1u) << (7 - bit);
        }
        table[i] = static_cast<std::uint8_t>(r);
    }
    return table;
}();

} // namespace

void StoreMonoMsbRow(Surface &surface, int y, int count, const std::uint8_t *bytes, bool invert) {
    std::uint8_t *row = surface.Row(y);
    const std::uint8_t flip = invert ? 0xFF : 0;
    const int whole = count / 8;
    for (int i = 0; i < whole; ++i) {
        row[i] = kReversed[bytes[i] ^ flip];
    }
    const int rest = count % 8;
    if (rest != 0) {
        const auto keep = static_cast<std::uint8_t>(0xFFu << rest);
        row[whole] = static_cast<std::uint8_t>((row[whole] & keep) |
                                               (kReversed[bytes[whole] ^ flip] & ~keep));
    }
}

void LoadMonoMsbRow(const Surface &surface, int y, int count, std::uint8_t *bytes) {
    const std::uint8_t *row = surface.Row(y);
    const int whole = count / 8;
    for (int i = 0; i < whole; ++i) {
        bytes[i] = kReversed[row[i]];
    }
    const int rest = count % 8;
    if (rest != 0) {
        bytes[whole] =
            static_cast<std::uint8_t>(kReversed[row[whole]] & (0xFF00u >> rest));
    }
}

void FillMonoBits(std::uint64_t *words, long long from, long long to, bool on) {
    if (from >= to) {
        return;
    }
    const long long first = from >> 6;
    const long long last = (to - 1) >> 6;
    const std::uint64_t value = on ? ~0ULL : 0ULL;
    const std::uint64_t head = BitRange(static_cast<int>(from & 63), 64);
    const std::uint64_t tail = BitRange(0, static_cast<int>(((to - 1) & 63) + 1));
    if (first == last) {
        const std::uint64_t mask = head & tail;
        words[first] = (words[first] & ~mask) | (value & mask);
        return;
    }
    words[first] = (words[first] & ~head) | (value & head);
    if (last > first + 1) {
        std::memset(words + first + 1, on ? 0xFF : 0,
                    static_cast<std::size_t>(last - first - 1) * sizeof(std::uint64_t));
    }
    words[last] = (words[last] & ~tail) | (value & tail);
}

PixelFormat DisplayFormat() {
    int bits = CurrentDisplayMode().bitsPerPixel;
    if (bits == 1) {
        return PixelFormat::Mono;
    }
    return bits <= 8 ? PixelFormat::Indexed8 : PixelFormat::Rgb32;
}

Surface &ScreenSurface() {
    DisplayMode mode = CurrentDisplayMode();
    if (screen.storage == nullptr || mode.width != screenMode.width ||
        mode.height != screenMode.height || mode.bitsPerPixel != screenMode.bitsPerPixel) {
        if (!AllocateSurface(screen, DisplayFormat(), mode.width, mode.height)) {
            // The display's sides are bounded, so this is the host out of memory.
            std::abort();
        }
        screenMode = mode;
    }
    return screen;
}

std::array<COLORREF, 256> &SystemPalette() {
    static std::array<COLORREF, 256> palette = MakeSystemPalette();
    return palette;
}

namespace {

bool SixteenColours() {
    return CurrentDisplayMode().bitsPerPixel == 4;
}

// The squared distance of two colours in RGB.
long ColourDistance(COLORREF a, COLORREF b) {
    long dr = static_cast<long>(GetRValue(a)) - GetRValue(b);
    long dg = static_cast<long>(GetGValue(a)) - GetGValue(b);
    long db = static_cast<long>(GetBValue(a)) - GetBValue(b);
    return dr * dr + dg * dg + db * db;
}

// The 16-colour display matches a colour against its registers only (the first wins ties).
std::uint8_t NearestRegister(COLORREF colour) {
    int best = 0;
    long bestDistance = -1;
    for (int index = 0; index < kColourRegisters && bestDistance != 0; ++index) {
        COLORREF entry = ColourRegisterColour(index);
        long distance = ColourDistance(entry, colour);
        if (bestDistance < 0 || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint8_t>(best);
}

} // namespace

COLORREF ShownColour(std::uint8_t index) {
    return SixteenColours() ? ColourRegisterColour(index) : SystemPalette()[index];
}

std::uint8_t NearestSystemIndex(COLORREF colour) {
    if (SixteenColours()) {
        return NearestRegister(colour);
    }
    const std::array<COLORREF, 256> &palette = SystemPalette();
    int best = 0;
    long bestDistance = -1;
    // Static colours first, so that they win over equal entries between them.
    static const auto order = [] {
        std::array<std::uint8_t, 256> o{};
        int n = 0;
        for (int i = 0; i < 10; ++i) {
            o[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(i);
        }
        for (int i = 246; i < 256; ++i) {
            o[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(i);
        }
        for (int i = 10; i < 246; ++i) {
            o[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(i);
        }
        return o;
    }();
    for (std::uint8_t index : order) {
        COLORREF entry = palette[index];
        long distance = ColourDistance(entry, colour);
        if (bestDistance < 0 || distance < bestDistance) {
            best = index;
            bestDistance = distance;
            if (distance == 0) {
                break;
            }
        }
    }
    return static_cast<std::uint8_t>(best);
}

std::uint32_t DevicePixel(COLORREF colour, PixelFormat format) {
    bool paletteIndex = (colour & 0xFF000000u) == 0x01000000u;
    switch (format) {
    case PixelFormat::Mono:
        if (paletteIndex) {
            return colour & 1u;
        }
        return Brightness(colour & 0xFFFFFFu) >= 128 ? 1u : 0u;
    case PixelFormat::Indexed8:
        if (paletteIndex) {
            return colour & 0xFFu;
        }
        return NearestSystemIndex(colour & 0xFFFFFFu);
    case PixelFormat::Rgb32:
        if (paletteIndex) {
            return ShownColour(static_cast<std::uint8_t>(colour & 0xFFu)) & 0xFFFFFFu;
        }
        return colour & 0xFFFFFFu;
    }
    return 0;
}

COLORREF PixelColour(std::uint32_t pixel, PixelFormat format) {
    switch (format) {
    case PixelFormat::Mono:
        return (pixel & 1u) != 0 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    case PixelFormat::Indexed8:
        return ShownColour(static_cast<std::uint8_t>(pixel & 0xFFu));
    case PixelFormat::Rgb32:
        return pixel & 0xFFFFFFu;
    }
    return 0;
}

} // namespace platform
