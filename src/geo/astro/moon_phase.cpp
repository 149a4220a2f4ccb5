#include "geo/astro/moon_phase.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/astro/moon_theory.hpp"
#include "geo/astro/time_scales.hpp"
#include "geo/astro/vsop_theory.hpp"

namespace qv::geo::astro {
namespace {

constexpr double kLunarRadiusKm = 1737.4;
constexpr double kArcsecondsPerRadian = 180.0 * 3600.0 / std::numbers::pi;

}  // namespace

AstroResult<MoonPhase> moon_phase(const UtcDateTime& utc) {
    const auto jd_tt = time::julian_day_tt(utc);
    if (!jd_tt) return unexpected(jd_tt.error());
    const auto moon = moon::geocentric_ecliptic(*jd_tt);
    if (!moon) return unexpected(moon.error());
    const auto earth = vsop::heliocentric_ecliptic(vsop::Planet::Earth, *jd_tt);
    if (!earth) return unexpected(earth.error());

    // Both vectors are in the ecliptic of date, the Moon's from the Earth and
    // the Earth's from the Sun, so the Moon-to-Sun vector is −e − m.
    const foundation::math::DVec3& m = moon->position_au;
    const foundation::math::DVec3 to_sun = -*earth - m;
    const foundation::math::DVec3 to_earth = -m;
    const double cos_i = std::clamp(dot(to_earth, to_sun) / (length(to_earth) * length(to_sun)), -1.0, 1.0);
    const double i = std::acos(cos_i);
    return MoonPhase{(1.0 + cos_i) / 2.0, i * 180.0 / std::numbers::pi,
                     std::asin(kLunarRadiusKm / moon->distance_km) * kArcsecondsPerRadian};
}

}  // namespace qv::geo::astro
