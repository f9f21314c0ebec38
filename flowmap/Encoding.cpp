#include "flowmap/Encoding.h"

#include <cmath>
#include <limits>

namespace tarn::encoding_detail {

namespace {

// a + b as the rounded sum and its exact error.
struct ExactSum
{
    double sum;
    double error;
};

ExactSum twoSum(double a, double b)
{
    const double sum = a + b;
    const double bPart = sum - a;
    const double aPart = sum - bPart;
    return ExactSum{sum, (a - aPart) + (b - bPart)};
}

int signOf(double value)
{
    return (value > 0.0) - (value < 0.0);
}

} // namespace

int compareScaled(double v, std::int64_t level, int bits)
{
    // (2^bits - 1) v = 2^bits v - v, whose exact value is the pair product (its bits fit two doubles).
    const ExactSum product = twoSum(std::ldexp(v, bits), -v);
    const auto top = (std::int64_t(1) << bits) - 1;
    const ExactSum difference = twoSum(product.sum, double(top - 2 * level));
    // A non-zero rounded difference outweighs both errors: where it is small, it was computed exactly and
    // is a multiple of the product's last place, which is more than twice the product's error.
    if (difference.sum != 0.0)
        return signOf(difference.sum);
    return signOf(product.error);
}

std::uint32_t encodeOutOfRange(double v, int bits)
{
    // Beyond 2^33 the integer part no longer fits 32 bits in either direction; neither does NaN.
    if (!(std::fabs(v) < 0x1p33))
        return 0;
    const auto top = (std::int64_t(1) << bits) - 1;
    auto level = std::int64_t((v + 1.0) * (0.5 * double(top)));
    if (compareScaled(v, 0, bits) >= 0) {
        // Not negative: the largest level at or below the exact value.
        while (compareScaled(v, level, bits) < 0)
            --level;
        while (compareScaled(v, level + 1, bits) >= 0)
            ++level;
    } else {
        // Negative: truncation toward zero is the smallest level at or above the exact value.
        while (compareScaled(v, level, bits) > 0)
            ++level;
        while (compareScaled(v, level - 1, bits) <= 0)
            --level;
    }
    if (level > std::numeric_limits<std::int32_t>::max() || level < std::numeric_limits<std::int32_t>::min())
        return 0;
    return std::uint32_t(level) & std::uint32_t(top);
}

template <int Bits> ThresholdTable<Bits> makeThresholds()
{
    constexpr std::int64_t top = (std::int64_t(1) << Bits) - 1;
    ThresholdTable<Bits> table{};
    for (std::int64_t level = 0; level <= top; ++level) {
        // The nearest double to the real threshold, then the last step to the smallest one at or above it.
        double t = double(2 * level - top) / double(top);
        while (compareScaled(t, level, Bits) < 0)
            t = std::nextafter(t, INFINITY);
        while (compareScaled(std::nextafter(t, -INFINITY), level, Bits) >= 0)
            t = std::nextafter(t, -INFINITY);
        table[std::size_t(level)] = t;
    }
    return table;
}

template ThresholdTable<8> makeThresholds<8>();
template ThresholdTable<16> makeThresholds<16>();

} // namespace tarn::encoding_detail
