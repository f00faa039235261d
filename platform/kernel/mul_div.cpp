// MulDiv: a scaled 32-bit product through 64-bit arithmetic.
#include <cstdint>
#include <limits>

#include <windows.h>

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) {
        return -1;
    }
    std::int64_t product = static_cast<std::int64_t>(nNumber) * nNumerator;
    std::int64_t denominator = nDenominator;
    bool negative = (product < 0) != (denominator < 0);
    std::uint64_t magnitude = product < 0 ? static_cast<std::uint64_t>(-product)
                                          : static_cast<std::uint64_t>(product);
    std::uint64_t divisor = denominator < 0 ? static_cast<std::uint64_t>(-denominator)
                                            : static_cast<std::uint64_t>(denominator);
    std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
    if (quotient > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        return -1;
    }
    return negative ? -static_cast<int>(quotient) : static_cast<int>(quotient);
}
