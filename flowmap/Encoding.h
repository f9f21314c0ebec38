#pragma once

#include <array>
#include <cstdint>

// The one mapping from a direction component v to a colour level: the integer part, truncated toward zero,
// of (v + 1) / 2 * (2^bits - 1), evaluated exactly for the given double. Rounding v + 1 first would turn
// several common averages into the next level up, so the product is never taken at face value: a plain
// double estimate, off by at most one level, is settled against a table of the exact thresholds. There is no
// extended precision and no change of the FPU's mode, so the cost is a few instructions wherever the code
// lands.
namespace tarn {

namespace encoding_detail {

// The sign (-1, 0 or 1) of (2^bits - 1) * (v + 1) - 2 * level, computed exactly for |v| < 2^40.
int compareScaled(double v, std::int64_t level, int bits);

// The level of a component outside [-1, 1], including values that are not numbers. The integer part is
// reduced modulo 2^bits, and parts that do not fit a 32-bit integer, as well as NaN, give 0.
std::uint32_t encodeOutOfRange(double v, int bits);

template <int Bits> using ThresholdTable = std::array<double, (1u << Bits)>;

// threshold[k] is the smallest double whose level is at least k, for k = 0 .. 2^bits - 1.
template <int Bits> ThresholdTable<Bits> makeThresholds();

template <int Bits> const ThresholdTable<Bits> &thresholds()
{
    static const ThresholdTable<Bits> table = makeThresholds<Bits>();
    return table;
}

} // namespace encoding_detail

template <int Bits> std::uint32_t encodeLevel(double v)
{
    static_assert(Bits > 0 && Bits <= 16, "levels are read from a table of 2^bits thresholds");
    constexpr std::uint32_t top = (1u << Bits) - 1;
    if (!(v >= -1.0 && v <= 1.0))
        return encoding_detail::encodeOutOfRange(v, Bits);
    const auto &threshold = encoding_detail::thresholds<Bits>();
    // Within one level of the exact answer: both roundings together are far below one level.
    auto level = std::uint32_t((v + 1.0) * (0.5 * double(top)));
    if (level > top)
        level = top;
    if (v < threshold[level])
        --level;
    else if (level < top && v >= threshold[level + 1])
        ++level;
    return level;
}

// The byte of a direction component in 8-bit flow maps.
inline unsigned char encodeComponent(double v)
{
    return static_cast<unsigned char>(encodeLevel<8>(v));
}

// The same mapping with 16 bits per channel: floor((v + 1) / 2 * 65535), exactly.
inline std::uint16_t encodeComponent16(double v)
{
    return static_cast<std::uint16_t>(encodeLevel<16>(v));
}

} // namespace tarn
