// The system's cursors: the arrow, the cross and the hourglass, made once and never destroyed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include <windows.h>

#include "platform/user/cursor.h"

namespace {

constexpr int kSize = 32;
constexpr std::size_t kRowBytes = kSize / 8;

// A white cross with a black outline around the hot spot at its centre.
HCURSOR MakeCross() {
    std::vector<std::uint8_t> andPlane(kRowBytes * kSize, 0xFF);
    std::vector<std::uint8_t> xorPlane(kRowBytes * kSize, 0x00);
    auto set = [&](int x, int y, bool white) {
        const std::size_t at = static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(x / 8);
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
        andPlane[at] &= static_cast<std::uint8_t>(~bit);
        if (white) {
            xorPlane[at] |= bit;
        } else {
            xorPlane[at] &= static_cast<std::uint8_t>(~bit);
        }
    };
    for (int i = 0; i < kSize; ++i) {
        set(i, kSize / 2, true);
        set(kSize / 2, i, true);
    }
    return CreateCursor(nullptr, kSize / 2, kSize / 2, kSize, kSize, andPlane.data(),
                        xorPlane.data());
}

// The arrow: a black triangle with a white edge, hot spot at its tip.
HCURSOR MakeArrow() {
    std::vector<std::uint8_t> andPlane(kRowBytes * kSize, 0xFF);
    std::vector<std::uint8_t> xorPlane(kRowBytes * kSize, 0x00);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x <= y / 2 + 1 && x < kSize; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(x / 8);
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            andPlane[at] &= static_cast<std::uint8_t>(~bit);
            if (x == 0 || x == y / 2 + 1 || y == 15) {
                xorPlane[at] |= bit;
            }
        }
    }
    return CreateCursor(nullptr, 0, 0, kSize, kSize, andPlane.data(), xorPlane.data());
}

// The hourglass: a black outline with white sand, hot spot at its centre.
HCURSOR MakeWait() {
    std::vector<std::uint8_t> andPlane(kRowBytes * kSize, 0xFF);
    std::vector<std::uint8_t> xorPlane(kRowBytes * kSize, 0x00);
    for (int y = 4; y < 28; ++y) {
        // Bars 20 pixels wide at the top and bottom, two triangles meeting in the middle.
        const int half = y < 6 || y >= 26 ? 10 : std::max(1, std::abs(y - 16) * 8 / 10 + 1);
        for (int x = 16 - half; x < 16 + half; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(x / 8);
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            andPlane[at] &= static_cast<std::uint8_t>(~bit);
            const bool edge = y < 6 || y >= 26 || x == 16 - half || x == 16 + half - 1;
            if (!edge) {
                xorPlane[at] |= bit;
            }
        }
    }
    return CreateCursor(nullptr, kSize / 2, kSize / 2, kSize, kSize, andPlane.data(),
                        xorPlane.data());
}

constexpr std::uintptr_t kArrow = 32512;
constexpr std::uintptr_t kWait = 32514;
constexpr std::uintptr_t kCross = 32515;

std::map<std::uintptr_t, HCURSOR> systemCursors;

} // namespace

const char *platform::SystemCursorName(HCURSOR cursor) {
    if (cursor == nullptr || !IsLiveCursor(cursor)) {
        return nullptr;
    }
    for (const auto &[number, made] : systemCursors) {
        if (made == cursor) {
            return number == kArrow ? "arrow" : number == kWait ? "wait" : "cross";
        }
    }
    return nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    std::map<std::uintptr_t, HCURSOR> &cursors = systemCursors;
    const auto number = reinterpret_cast<std::uintptr_t>(lpCursorName);
    if (hInstance != nullptr || (number != kArrow && number != kWait && number != kCross)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto found = cursors.find(number);
    if (found != cursors.end() && platform::IsLiveCursor(found->second)) {
        return found->second;
    }
    HCURSOR cursor = number == kCross ? MakeCross() : number == kWait ? MakeWait() : MakeArrow();
    cursors[number] = cursor;
    return cursor;
}
