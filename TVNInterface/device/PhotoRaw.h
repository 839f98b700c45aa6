#pragma once
// The raw photo values the controller hands out as whole counts.
#include <cmath>
#include <cstdint>
#include <limits>

namespace TVNSVII {

// Truncated toward zero; NaN gives 0 and values beyond the int32 range its ends (a plain
// conversion of those is undefined).
inline int32_t PhotoCount(float value) {
    if (std::isnan(value)) return 0;
    constexpr double kLow = std::numeric_limits<int32_t>::min(), kHigh = std::numeric_limits<int32_t>::max();
    const double truncated = std::trunc(static_cast<double>(value));
    if (truncated <= kLow) return std::numeric_limits<int32_t>::min();
    if (truncated >= kHigh) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(truncated);
}

}  // namespace TVNSVII
