#include "geo/projection/isometric_latitude.hpp"

#include <cmath>
#include <numbers>

namespace qv::geo::projection {

namespace {

constexpr double kQuarterPi = std::numbers::pi / 4.0;
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr int kMaxIsometricIterations = 25;
constexpr double kIsometricTolerance = 1e-16;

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
        const bool settled = std::abs(next - phi) < kIsometricTolerance;
        phi = next;
        if (settled) return phi;
    }
    return qv::unexpected(ProjError::convergence("latitude iteration from isometric parameter did not converge"));
}

}  // namespace qv::geo::projection
