// The SYNC extension's 64-bit signed values, kept as the two 32-bit halves they travel in.
#pragma once

#include <cstdint>

// hi × 2^32 + lo.
struct SyncValue {
    std::int32_t hi;
    std::uint32_t lo;
};

inline constexpr SyncValue SyncMinValue{INT32_MIN, 0};
inline constexpr SyncValue SyncMaxValue{INT32_MAX, 0xFFFFFFFF};

[[nodiscard]] constexpr std::int64_t SyncValueToInt64(SyncValue value) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(value.hi)) << 32) | value.lo);
}
[[nodiscard]] constexpr SyncValue SyncValueFromInt64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)),
            static_cast<std::uint32_t>(bits)};
}

// -1, 0 or 1: hi compared as signed, then lo as unsigned.
[[nodiscard]] constexpr int SyncValueCompare(SyncValue a, SyncValue b) {
    if (a.hi != b.hi) {
        return a.hi < b.hi ? -1 : 1;
    }
    if (a.lo != b.lo) {
        return a.lo < b.lo ? -1 : 1;
    }
    return 0;
}
[[nodiscard]] constexpr bool SyncValueLess(SyncValue a, SyncValue b) {
    return SyncValueCompare(a, b) < 0;
}
[[nodiscard]] constexpr bool SyncValueEqual(SyncValue a, SyncValue b) {
    return a.hi == b.hi && a.lo == b.lo;
}
[[nodiscard]] constexpr bool SyncValueIsZero(SyncValue a) {
    return a.hi == 0 && a.lo == 0;
}
[[nodiscard]] constexpr bool SyncValueIsNegative(SyncValue a) {
    return a.hi < 0;
}
[[nodiscard]] constexpr bool SyncValueIsPositive(SyncValue a) {
    return a.hi > 0 || (a.hi == 0 && a.lo != 0);
}

// a + b and a − b; *overflow tells whether the true result lies outside the 64-bit range (the
// result then wraps).
[[nodiscard]] SyncValue SyncValueAdd(SyncValue a, SyncValue b, bool *overflow);
[[nodiscard]] SyncValue SyncValueSubtract(SyncValue a, SyncValue b, bool *overflow);
