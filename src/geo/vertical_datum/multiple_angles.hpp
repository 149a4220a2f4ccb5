// cos(m*lambda) and sin(m*lambda) for m = 0..M by the Chebyshev recurrences
// cos((m+1)x) = 2 cos x cos(mx) - cos((m-1)x) (and the same for sine), from
// the library's cos and sin of lambda: one pair of library calls for a whole
// harmonic series instead of one per order.
#pragma once

#include <cstdint>
#include <span>

namespace qv::geo::vertical_datum {

// Fills cos_m[0..max_order] and sin_m[0..max_order].
void multiple_angles(double lambda_rad, std::uint32_t max_order, std::span<double> cos_m, std::span<double> sin_m);

}  // namespace qv::geo::vertical_datum
