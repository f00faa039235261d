// The system's cursors: the arrow, the cross, the hourglass and the sizing arrows, made once and
// never destroyed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <map>
#include <utility>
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

// Double-headed arrows through the centre (the hot spot), black with a white outline, one for
// each direction given as a step (dx, dy); the four-headed one has two.
HCURSOR MakeSizing(std::initializer_list<std::pair<int, int>> directions) {
    constexpr int kNeighbours[4][2] = {
        {1,  0 },
        {-1, 0 },
        {0,  1 },
        {0,  -1}
    };
    constexpr int kReach = 9; // from the centre to each tip
    constexpr int kHead = 4;  // the arrowheads' depth
    bool black[kSize][kSize] = {};
    auto put = [&](int x, int y) {
        if (x >= 0 && x < kSize && y >= 0 && y < kSize) {
            black[y][x] = true;
        }
    };
    const int c = kSize / 2;
    for (const auto &[dx, dy] : directions) {
        for (int i = -kReach; i <= kReach; ++i) {
            put(c + i * dx, c + i * dy);
        }
        // Each head widens back from its tip across the shaft (perpendicular step (-dy, dx)).
        for (int tip : {kReach, -kReach}) {
            const int back = tip > 0 ? -1 : 1;
            for (int depth = 0; depth <= kHead; ++depth) {
                const int along = tip + back * depth;
                for (int side = -depth; side <= depth; ++side) {
                    put(c + along * dx - side * dy, c + along * dy + side * dx);
                }
            }
        }
    }
    std::vector<std::uint8_t> andPlane(kRowBytes * kSize, 0xFF);
    std::vector<std::uint8_t> xorPlane(kRowBytes * kSize, 0x00);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            bool edge = false;
            for (const auto &step : kNeighbours) {
                const int nx = x + step[0];
                const int ny = y + step[1];
                edge = edge || (nx >= 0 && nx < kSize && ny >= 0 && ny < kSize && black[ny][nx]);
            }
            if (!black[y][x] && !edge) {
                continue;
            }
            const std::size_t at =
                static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(x / 8);
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            andPlane[at] &= static_cast<std::uint8_t>(~bit);
            if (!black[y][x]) {
                xorPlane[at] |= bit;
            }
        }
    }
    return CreateCursor(nullptr, c, c, kSize, kSize, andPlane.data(), xorPlane.data());
}

constexpr std::uintptr_t kArrow = 32512;
constexpr std::uintptr_t kWait = 32514;
constexpr std::uintptr_t kCross = 32515;
constexpr std::uintptr_t kSizeNwse = 32642;
constexpr std::uintptr_t kSizeNesw = 32643;
constexpr std::uintptr_t kSizeWe = 32644;
constexpr std::uintptr_t kSizeNs = 32645;
constexpr std::uintptr_t kSizeAll = 32646;

struct SystemCursor {
    std::uintptr_t number;
    const char *name;
};
constexpr SystemCursor kSystemCursors[] = {
    {kArrow,    "arrow"    },
    {kWait,     "wait"     },
    {kCross,    "cross"    },
    {kSizeNwse, "size-nwse"},
    {kSizeNesw, "size-nesw"},
    {kSizeWe,   "size-we"  },
    {kSizeNs,   "size-ns"  },
    {kSizeAll,  "size-all" },
};

constexpr std::pair<int, int> kDown{0, 1};
constexpr std::pair<int, int> kRight{1, 0};
constexpr std::pair<int, int> kDownRight{1, 1};
constexpr std::pair<int, int> kUpRight{1, -1};

HCURSOR MakeSystemCursor(std::uintptr_t number) {
    switch (number) {
    case kCross:
        return MakeCross();
    case kWait:
        return MakeWait();
    case kSizeNwse:
        return MakeSizing({kDownRight});
    case kSizeNesw:
        return MakeSizing({kUpRight});
    case kSizeWe:
        return MakeSizing({kRight});
    case kSizeNs:
        return MakeSizing({kDown});
    case kSizeAll:
        return MakeSizing({kRight, kDown});
    default:
        return MakeArrow();
    }
}

std::map<std::uintptr_t, HCURSOR> systemCursors;

} // namespace

const char *platform::SystemCursorName(HCURSOR cursor) {
    if (cursor == nullptr || !IsLiveCursor(cursor)) {
        return nullptr;
    }
    for (const auto &[number, made] : systemCursors) {
        if (made != cursor) {
            continue;
        }
        for (const SystemCursor &known : kSystemCursors) {
            if (known.number == number) {
                return known.name;
            }
        }
    }
    return nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    std::map<std::uintptr_t, HCURSOR> &cursors = systemCursors;
    const auto number = reinterpret_cast<std::uintptr_t>(lpCursorName);
    const bool known = std::any_of(std::begin(kSystemCursors), std::end(kSystemCursors),
                                   [&](const SystemCursor &c) { return c.number == number; });
    if (hInstance != nullptr || !known) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto found = cursors.find(number);
    if (found != cursors.end() && platform::IsLiveCursor(found->second)) {
        return found->second;
    }
    HCURSOR cursor = MakeSystemCursor(number);
    cursors[number] = cursor;
    return cursor;
}
