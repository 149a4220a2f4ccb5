/*
 * Evaluates a trigonometric series to place the Moon at a given Julian Day. The overload taking
 * only the day fetches the term lists from theory(), which unpacks the embedded bytes on its first
 * call, and hands them to the overload that does the arithmetic. That one computes the fundamental
 * angles once, weights them by each record's small integers and accumulates sines and cosines in
 * the table's own integer units. Conversion to degrees, kilometres and finally Cartesian
 * astronomical units comes last. The parsed lists are the only shared state and are constant once
 * built.
 */
#include "geo/astro/moon_theory.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "foundation/util/le_bytes.hpp"

namespace qv::geo::astro::moon {
namespace {

constexpr std::size_t kTermsEach = 60;
constexpr std::size_t kLongitudeOffset = 16;
// The latitude block begins where the longitude block ends, 16 + 60 · 12 = 736, and itself ends at
// 736 + 60 · 8 = 1216, the size of the table. Changing a count or record size moves all of these.
constexpr std::size_t kLatitudeOffset = 736;
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kKmPerAu = 149597870.7;

// Read unsigned, then reinterpreted as two's complement, so the bytes FF FF FF FF give −1.
std::int32_t load_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(foundation::util::load_le<std::uint32_t>(p)); }

Multipliers load_multipliers(const std::uint8_t* p) {
    return {static_cast<std::int8_t>(p[0]), static_cast<std::int8_t>(p[1]), static_cast<std::int8_t>(p[2]),
            static_cast<std::int8_t>(p[3])};
}

// An angle in degrees reduced to [0, 360).
double reduce_degrees(double angle) {
    // fmod keeps the sign of its first operand: −725 leaves −5, which the next line lifts to 355.
    const double r = std::fmod(angle, 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

struct Arguments {
    double l_prime, d, m, m_prime, f;  // degrees
};

// Meeus 47.1 to 47.5.
Arguments fundamental_arguments(double t) {
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t;
    return {
        reduce_degrees(218.3164477 + 481267.88123421 * t - 0.0015786 * t2 + t3 / 538841.0 - t4 / 65194000.0),
        reduce_degrees(297.8501921 + 445267.1114034 * t - 0.0018819 * t2 + t3 / 545868.0 - t4 / 113065000.0),
        reduce_degrees(357.5291092 + 35999.0502909 * t - 0.0001536 * t2 + t3 / 24490000.0),
        reduce_degrees(134.9633964 + 477198.8675055 * t + 0.0087414 * t2 + t3 / 69699.0 - t4 / 14712000.0),
        reduce_degrees(93.2720950 + 483202.0175233 * t - 0.0036539 * t2 - t3 / 3526000.0 + t4 / 863310000.0),
    };
}

// The Earth's orbital eccentricity shrinks; terms in M are scaled by E per
// unit of their M multiplier.
double eccentricity_factor(double e, std::int8_t m) {
    // Only the size of the multiplier counts: 0 leaves the term unscaled, and both 2 and −2 give
    // e².
    double factor = 1.0;
    for (int i = 0; i < std::abs(static_cast<int>(m)); ++i) factor *= e;
    return factor;
}

double argument_radians(const Multipliers& k, const Arguments& a) {
    return (k.d * a.d + k.m * a.m + k.m_prime * a.m_prime + k.f * a.f) * kDegree;
}

}  // namespace

Theory parse_theory(std::span<const std::uint8_t, embedded::kLunarBytes> table) {
    Theory theory;
    theory.longitude_distance.reserve(kTermsEach);
    theory.latitude.reserve(kTermsEach);
    for (std::size_t i = 0; i < kTermsEach; ++i) {
        const std::uint8_t* p = table.data() + kLongitudeOffset + 12 * i;
        theory.longitude_distance.push_back({load_multipliers(p), load_i32(p + 4), load_i32(p + 8)});
    }
    for (std::size_t i = 0; i < kTermsEach; ++i) {
        const std::uint8_t* p = table.data() + kLatitudeOffset + 8 * i;
        theory.latitude.push_back({load_multipliers(p), load_i32(p + 4)});
    }
    return theory;
}

AstroResult<const Theory*> theory() {
    // A local static is initialised once even when several threads make the first call together,
    // and callers receive a pointer they must not free.
    static const Theory parsed = parse_theory(embedded::lunar_terms());
    return &parsed;
}

MoonPosition geocentric_ecliptic(const Theory& theory, double jd_tt) {
    // Julian centuries of 36525 days from J2000.0: day 2488070 gives t = 1, and earlier dates give
    // negative t.
    const double t = (jd_tt - 2451545.0) / 36525.0;
    const Arguments a = fundamental_arguments(t);
    const double e = 1.0 - 0.002516 * t - 0.0000074 * t * t;

    double sum_l = 0.0, sum_r = 0.0, sum_b = 0.0;
    for (const LongitudeDistanceTerm& term : theory.longitude_distance) {
        const double scale = eccentricity_factor(e, term.arguments.m);
        const double arg = argument_radians(term.arguments, a);
        sum_l += term.longitude * scale * std::sin(arg);
        sum_r += term.distance * scale * std::cos(arg);
    }
    // Additive terms: Venus (A1), Jupiter (A2) and the Earth's flattening.
    const double a1 = (119.75 + 131.849 * t) * kDegree;
    const double a2 = (53.09 + 479264.290 * t) * kDegree;
    const double a3 = (313.45 + 481266.484 * t) * kDegree;
    const double l_prime = a.l_prime * kDegree, m_prime = a.m_prime * kDegree, f = a.f * kDegree;
    // These amplitudes are in 10⁻⁶ degree like the table's, so they must join the sum before it is
    // divided by 1e6.
    sum_l += 3958.0 * std::sin(a1) + 1962.0 * std::sin(l_prime - f) + 318.0 * std::sin(a2);

    for (const LatitudeTerm& term : theory.latitude) {
        sum_b += term.latitude * eccentricity_factor(e, term.arguments.m) * std::sin(argument_radians(term.arguments, a));
    }
    sum_b += -2235.0 * std::sin(l_prime) + 382.0 * std::sin(a3) + 175.0 * std::sin(a1 - f) +
             175.0 * std::sin(a1 + f) + 127.0 * std::sin(l_prime - m_prime) - 115.0 * std::sin(l_prime + m_prime);

    // A sum of −1500000 shifts the mean longitude by −1.5°. The result may leave 0 to 360, which
    // needs no reduction because only its sine and cosine are used.
    const double lambda = (a.l_prime + sum_l / 1e6) * kDegree;
    const double beta = (sum_b / 1e6) * kDegree;
    const double distance_km = 385000.56 + sum_r / 1000.0;
    const double rho = distance_km / kKmPerAu;
    return {{rho * std::cos(beta) * std::cos(lambda), rho * std::cos(beta) * std::sin(lambda), rho * std::sin(beta)},
            distance_km};
}

AstroResult<MoonPosition> geocentric_ecliptic(double jd_tt) {
    const auto parsed = theory();
    if (!parsed) return unexpected(parsed.error());
    return geocentric_ecliptic(**parsed, jd_tt);
}

}  // namespace qv::geo::astro::moon
