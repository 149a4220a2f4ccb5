#include <algorithm>
#include <cmath>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {

WindowShift window_shift(std::span<const double> values, int window) noexcept {
    int top = std::numeric_limits<int>::min();
    int bottom = std::numeric_limits<int>::max();
    for (const double v : values) {
        if (v == 0.0) continue;
        const int exponent = std::ilogb(v);
        top = std::max(top, exponent);
        // The lowest bit a double can hold: 52 places below its leading
        // one, and never below the smallest subnormal.
        bottom = std::min(bottom, std::max(exponent - 52, -1074));
    }
    if (top == std::numeric_limits<int>::min()) return {true, 0};
    // After the shift every lowest bit is at least 2^-window and every
    // magnitude below 2^(top - bottom - window + 1).
    const int shift = -window - bottom;
    return {top + shift + 1 <= window, shift};
}

}  // namespace qv::vector::exact::predicates
