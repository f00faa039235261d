// The numeric rules every XIE kernel shares: client floats become integers by truncation toward
// zero through one saturating conversion (a NaN gives 0, values past the type's range give its
// limit), so that no client value reaches a conversion C++ leaves undefined; and the extended
// precision type used where a result must be rounded once from a wider intermediate.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// The wider intermediate of the kernels that compute in extended precision (80-bit on x86).
using XieExtended = long double;

// Truncates value toward zero into Int, saturating at Int's limits; NaN gives 0.
template <typename Int, typename Float>
[[nodiscard]] constexpr Int SaturatingTruncate(Float value) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (std::isnan(value)) {
        return 0;
    }
    // The minimum converts exactly (0 or -2^n); the maximum converts exactly or rounds up to
    // 2^n, so any value strictly between the two truncates into range.
    constexpr Float low = static_cast<Float>(std::numeric_limits<Int>::min());
    constexpr Float high = static_cast<Float>(std::numeric_limits<Int>::max());
    if (value <= low) {
        return std::numeric_limits<Int>::min();
    }
    if (value >= high) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}

// Truncates value toward zero and clamps it to low .. high (NaN gives low): the conversion of a
// floating-point result into a sample of bounded levels.
template <typename Int, typename Float>
[[nodiscard]] constexpr Int ClampedTruncate(Float value, Int low, Int high) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (std::isnan(value)) {
        return low;
    }
    const auto wide = SaturatingTruncate<std::int64_t>(value);
    if (wide <= static_cast<std::int64_t>(low)) {
        return low;
    }
    if (wide >= static_cast<std::int64_t>(high)) {
        return high;
    }
    return static_cast<Int>(wide);
}
