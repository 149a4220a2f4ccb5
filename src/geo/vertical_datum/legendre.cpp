/*
 * Fills one triangle of Legendre values in place, where each pass reads entries that an earlier
 * pass or step has written, so the passes cannot be reordered.
 */
#include "geo/vertical_datum/legendre.hpp"

#include <cassert>
#include <cmath>

#include "geo/vertical_datum/harmonic_surface.hpp"

namespace qv::geo::vertical_datum {

void normalized_legendre(std::uint32_t degree, double t, double u, std::span<double> out) {
    assert(out.size() >= legendre_count(degree));
    double* p = out.data();
    p[0] = 1.0;
    if (degree == 0) return;
    const double root3 = std::sqrt(3.0);
    p[triangle_index(1, 0)] = root3 * t;
    p[triangle_index(1, 1)] = root3 * u;
    for (std::size_t n = 2; n <= degree; ++n) {
        const double nd = static_cast<double>(n);
        // The diagonal comes first because the other two passes start from it.
        p[triangle_index(n, n)] = std::sqrt((2.0 * nd + 1.0) / (2.0 * nd)) * u * p[triangle_index(n - 1, n - 1)];
    }
    for (std::size_t n = 2; n <= degree; ++n) {
        const double nd = static_cast<double>(n);
        p[triangle_index(n, n - 1)] = std::sqrt(2.0 * nd + 1.0) * t * p[triangle_index(n - 1, n - 1)];
    }
    for (std::size_t m = 0; m + 2 <= degree; ++m) {
        const double md = static_cast<double>(m);
        // Each column needs its two entries above, (m, m) and (m + 1, m), which the passes before
        // supplied. For n = 2, m = 0: a = sqrt(5/4), b = sqrt(3), c = 1, which gives sqrt(5) *
        // (3t² - 1) / 2.
        for (std::size_t n = m + 2; n <= degree; ++n) {
            const double nd = static_cast<double>(n);
            const double a = std::sqrt((2.0 * nd + 1.0) / ((nd - md) * (nd + md)));
            const double b = std::sqrt(2.0 * nd - 1.0);
            const double c = std::sqrt((nd + md - 1.0) * (nd - md - 1.0) / (2.0 * nd - 3.0));
            p[triangle_index(n, m)] = a * (b * t * p[triangle_index(n - 1, m)] - c * p[triangle_index(n - 2, m)]);
        }
    }
}

}  // namespace qv::geo::vertical_datum
