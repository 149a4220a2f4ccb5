#include "vector/overlay/model/model.hpp"

#include <bit>
#include <cmath>

namespace qv::vector::overlay {

std::int64_t total_order_key(double value) noexcept {
    const auto bits = std::bit_cast<std::int64_t>(value);
    // Negative patterns grow as their magnitude does: flipping the 63 low
    // bits turns that into the signed order.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

int total_order_compare(double a, double b) noexcept {
    const std::int64_t ka = total_order_key(a);
    const std::int64_t kb = total_order_key(b);
    return (ka > kb) - (ka < kb);
}

double snap(double v, double step) noexcept {
    // std::nearbyint in the default rounding mode rounds ties to even; the
    // product of a signed zero keeps the sign, so -0.25 snaps to -0.0.
    return std::nearbyint(v / step) * step;
}

Point snap(const Point& p, double step) noexcept {
    return Point{snap(p.x, step), snap(p.y, step)};
}

}  // namespace qv::vector::overlay
