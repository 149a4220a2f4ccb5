#include "geo/spheroid/degree_math.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace qv::geo::spheroid {

namespace {


// The nearest whole number of quarter turns in x degrees, ties to even
// (the default rounding mode), and x less those quarter turns.
struct QuarterTurns {
    long quarters = 0;
    double rest = 0.0;
};

QuarterTurns split_quarter_turns(double x) {
    const double q = std::nearbyint(x / 90.0);
    return {static_cast<long>(q), x - 90.0 * q};
}

// Turns (sin r, cos r) by the given quarter turns: exact, only signs and
// the order change.
SinCos rotate(double s, double c, long quarters, double x) {
    SinCos out;
    switch (((quarters % 4) + 4) % 4) {
        case 0: out = {s, c}; break;
        case 1: out = {c, -s}; break;
        case 2: out = {-s, -c}; break;
        default: out = {-c, s}; break;
    }
    out.cos += 0.0;  // -0 becomes +0
    if (out.sin == 0.0) out.sin = std::copysign(out.sin, x);
    return out;
}

}  // namespace

double normalise_degrees(double x) {
    const double y = std::fmod(std::fmod(x, 360.0) + 540.0, 360.0) - 180.0;
    return y == -180.0 ? 180.0 : y;
}

double round_small_angle(double x) {
    constexpr double kGrid = 1.0 / 16.0;
    // volatile: z - (z - y) must not be folded to y; the rounding is the
    // point of it.
    volatile double y = std::abs(x);
    if (y < kGrid) {
        const volatile double w = kGrid - y;
        y = kGrid - w;
    }
    return std::copysign(static_cast<double>(y), x);
}

double fix_latitude(double lat) {
    return std::abs(lat) > 90.0 ? std::numeric_limits<double>::quiet_NaN() : lat;
}

SinCos sincos_degrees(double x) {
    const double r = std::isfinite(x) ? std::fmod(x, 360.0) : std::numeric_limits<double>::quiet_NaN();
    const QuarterTurns turns = std::isnan(r) ? QuarterTurns{0, r} : split_quarter_turns(r);
    const double rad = turns.rest * kRadiansPerDegree;
    return rotate(std::sin(rad), std::cos(rad), turns.quarters, x);
}

SinCos sincos_degrees(double x, double error) {
    const QuarterTurns turns = std::isfinite(x) ? split_quarter_turns(x) : QuarterTurns{0, x};
    const double rad = round_small_angle(turns.rest + error) * kRadiansPerDegree;
    return rotate(std::sin(rad), std::cos(rad), turns.quarters, x);
}

double atan2_degrees(double y, double x) {
    // Fold into the octant |y| <= x, where atan2 is most accurate, and
    // unfold with exact additions of 90 and 180.
    const bool swapped = std::abs(y) > std::abs(x);
    if (swapped) std::swap(x, y);
    const bool behind = x < 0.0;
    if (behind) x = -x;
    const double angle = std::atan2(y, x) * kDegreesPerRadian;
    if (!swapped) return behind ? std::copysign(180.0, y) - angle : angle;
    return behind ? -90.0 + angle : 90.0 - angle;
}

ExactSum exact_sum(double u, double v) {
    const double s = u + v;
    double up = s - v;
    double vpp = s - up;
    up -= u;
    vpp -= v;
    return {s, s == 0.0 ? s : 0.0 - (up + vpp)};
}

ExactSum longitude_difference(double lon1, double lon2) {
    const ExactSum first = exact_sum(std::remainder(-lon1, 360.0), std::remainder(lon2, 360.0));
    ExactSum d = exact_sum(std::remainder(first.sum, 360.0), first.error);
    if (d.sum == 0.0 || std::abs(d.sum) == 180.0) {
        d.sum = std::copysign(d.sum, d.error == 0.0 ? lon2 - lon1 : -d.error);
    }
    return d;
}

void normalise_pair(double& y, double& x) {
    const double r = std::hypot(y, x);
    y /= r;
    x /= r;
}

}  // namespace qv::geo::spheroid
