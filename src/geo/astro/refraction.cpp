/*
 * Computes how far the air lifts an altitude, and inverts that relation for one fixed apparent
 * altitude by repeated correction.
 */
#include "geo/astro/refraction.hpp"

#include <cmath>
#include <numbers>

namespace qv::geo::astro::frames {

double refraction_arcminutes(double true_altitude_deg) {
    const double h = true_altitude_deg;
    if (!std::isfinite(h) || h < -1.0 || h >= 89.0) return 0.0;
    return 1.02 / std::tan((h + 10.3 / (h + 5.11)) * std::numbers::pi / 180.0);
}

double refracted_altitude(double true_altitude_deg) {
    return true_altitude_deg + refraction_arcminutes(true_altitude_deg) / 60.0;
}

std::optional<double> refraction_of_true_altitude_arcminutes(double true_altitude_deg) {
    if (!std::isfinite(true_altitude_deg)) return std::nullopt;
    return (refracted_altitude(true_altitude_deg) - true_altitude_deg) * 60.0;
}

Unrefracted unrefract_altitude() {
    constexpr double kTarget = 5.0;
    double h = 4.8352809294303;
    for (int i = 0; i < 64; ++i) {
        const double excess = refracted_altitude(h) - kTarget;
        if (std::abs(excess) < 1e-12) return {true, h};
        // Refraction changes slowly with altitude here, so subtracting the whole excess nearly
        // cancels it: the start value overshoots 5° by about 0.0006°, and the first step already
        // lands near 4.8347°.
        h -= excess;
    }
    return {false, h};
}

}  // namespace qv::geo::astro::frames
