/*
 * Converts latitude to the conformal quantities t and τ', and back again. Each forward function is
 * a closed formula, and each inverse iterates on the same formula, so the two directions stay
 * consistent. The t pair shares eccentricity_factor, while the τ pair works on tangents alone.
 */
#include "geo/projection/isometric_latitude.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::geo::projection {

namespace {

constexpr double kQuarterPi = std::numbers::pi / 4.0;
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr int kMaxIsometricIterations = 25;
constexpr double kIsometricTolerance = 1e-16;

// Equals 1 on a sphere (e = 0), so the latitude iteration there repeats its starting value and
// settles in the first round.
double eccentricity_factor(double phi, double e) {
    const double es = e * std::sin(phi);
    return std::pow((1.0 - es) / (1.0 + es), e / 2.0);
}

}  // namespace

double isometric_t(double phi, double e) { return std::tan(kQuarterPi - phi / 2.0) / eccentricity_factor(phi, e); }

ProjResult<double> latitude_from_isometric_t(double t, double e) {
    double phi = kHalfPi - 2.0 * std::atan(t);
    for (int i = 0; i < kMaxIsometricIterations; ++i) {
        const double next = kHalfPi - 2.0 * std::atan(t * eccentricity_factor(phi, e));
        // Above 0.5 rad neighbouring doubles lie more than 1e-16 apart, so there two rounds must
        // agree exactly.
        const bool settled = std::abs(next - phi) < kIsometricTolerance;
        phi = next;
        if (settled) return phi;
    }
    return qv::unexpected(ProjError::convergence("latitude iteration from isometric parameter did not converge"));
}

double conformal_tau(double tau, double e) {
    const double sigma = std::sinh(e * std::atanh(e * tau / std::sqrt(1.0 + tau * tau)));
    return tau * std::sqrt(1.0 + sigma * sigma) - sigma * std::sqrt(1.0 + tau * tau);
}

double tau_from_conformal_tau(double tau_p, double e) {
    // The derivative of τ'(τ) is (1 − e²)·√(1 + τ'²)·√(1 + τ²) / (1 + (1 − e²)·τ²).
    constexpr int kMaxTauSteps = 8;
    const double one_minus_e2 = 1.0 - e * e;
    // Absolute up to |τ'| = 1, relative beyond: 1e-11 at τ' = 1000.
    const double tolerance = std::max(1.0, std::abs(tau_p)) * 1e-14;
    // Near the equator τ' ≈ (1 − e²)·τ, so this start is already right to first order.
    double tau = tau_p / one_minus_e2;
    for (int i = 0; i < kMaxTauSteps; ++i) {
        const double tau_i = conformal_tau(tau, e);
        const double delta = (tau_p - tau_i) * (1.0 + one_minus_e2 * tau * tau) /
                             (one_minus_e2 * std::sqrt(1.0 + tau_i * tau_i) * std::sqrt(1.0 + tau * tau));
        tau += delta;
        if (std::abs(delta) < tolerance) break;
    }
    return tau;
}

}  // namespace qv::geo::projection
