/*
 * Builds both tables upward from orders 0 and 1, each new entry coming from the two before it.
 */
#include "geo/vertical_datum/multiple_angles.hpp"

#include <cassert>
#include <cmath>

namespace qv::geo::vertical_datum {

void multiple_angles(double lambda_rad, std::uint32_t max_order, std::span<double> cos_m, std::span<double> sin_m) {
    assert(cos_m.size() > max_order && sin_m.size() > max_order);
    cos_m[0] = 1.0;
    sin_m[0] = 0.0;
    if (max_order == 0) return;
    const double c1 = std::cos(lambda_rad);
    const double s1 = std::sin(lambda_rad);
    cos_m[1] = c1;
    sin_m[1] = s1;
    // The loop stops below max_order because it writes m + 1. At 60 degrees, cos_m[2] = 2 * 0.5 *
    // 0.5 - 1 = -0.5.
    for (std::uint32_t m = 1; m < max_order; ++m) {
        cos_m[m + 1] = 2.0 * c1 * cos_m[m] - cos_m[m - 1];
        sin_m[m + 1] = 2.0 * c1 * sin_m[m] - sin_m[m - 1];
    }
}

}  // namespace qv::geo::vertical_datum
