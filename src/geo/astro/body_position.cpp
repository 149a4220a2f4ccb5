#include "geo/astro/body_position.hpp"

#include <cmath>

#include "geo/astro/frames.hpp"
#include "geo/astro/moon_theory.hpp"
#include "geo/astro/refraction.hpp"
#include "geo/astro/sky_instant.hpp"
#include "geo/astro/vsop_theory.hpp"

namespace qv::geo::astro {
namespace {

vsop::Planet planet_of(Body body) {
    switch (body) {
        case Body::Mercury: return vsop::Planet::Mercury;
        case Body::Venus: return vsop::Planet::Venus;
        case Body::Mars: return vsop::Planet::Mars;
        case Body::Jupiter: return vsop::Planet::Jupiter;
        case Body::Saturn: return vsop::Planet::Saturn;
        case Body::Sun:
        case Body::Moon: break;
    }
    return vsop::Planet::Earth;  // not reached: the Sun and Moon do not come here
}

// Time light takes to cross `distance_au`, in days.
double light_days(double distance_au) { return distance_au / frames::kSpeedOfLightAuPerDay; }

// The Moon where it was when the light now arriving left it.
AstroResult<foundation::math::DVec3> moon_retarded(double jd_tt) {
    const auto first = moon::geocentric_ecliptic(jd_tt);
    if (!first) return unexpected(first.error());
    const auto second = moon::geocentric_ecliptic(jd_tt - light_days(length(first->position_au)));
    if (!second) return unexpected(second.error());
    const auto third = moon::geocentric_ecliptic(jd_tt - light_days(length(second->position_au)));
    if (!third) return unexpected(third.error());
    return third->position_au;
}

// A planet where it was when the light now arriving left it, seen from the
// Earth at `jd_tt` (ecliptic of date, au).
AstroResult<foundation::math::DVec3> planet_retarded(vsop::Planet planet, const foundation::math::DVec3& earth, double jd_tt) {
    const auto p0 = vsop::heliocentric_ecliptic(planet, jd_tt);
    if (!p0) return p0;
    const auto p1 = vsop::heliocentric_ecliptic(planet, jd_tt - light_days(length(*p0 - earth)));
    if (!p1) return p1;
    const auto p2 = vsop::heliocentric_ecliptic(planet, jd_tt - light_days(length(*p1 - earth)));
    if (!p2) return p2;
    return *p2 - earth;
}

// The body's geocentric vector on the ecliptic of date (au).
AstroResult<foundation::math::DVec3> geocentric_ecliptic(Body body, double jd_tt) {
    if (body == Body::Moon) return moon_retarded(jd_tt);
    const auto earth = vsop::heliocentric_ecliptic(vsop::Planet::Earth, jd_tt);
    if (!earth) return earth;
    if (body == Body::Sun) return -*earth;
    return planet_retarded(planet_of(body), *earth, jd_tt);
}

// From the ecliptic of date to the mean equator of date.
foundation::math::DVec3 ecliptic_to_equator(const foundation::math::DVec3& g, double obliquity) {
    const double c = std::cos(obliquity), s = std::sin(obliquity);
    return {g[0], c * g[1] - s * g[2], s * g[1] + c * g[2]};
}

}  // namespace

AstroResult<GeocentricPlace> geocentric_place(Body body, double jd_tt, bool annual_aberration) {
    const auto g = geocentric_ecliptic(body, jd_tt);
    if (!g) return unexpected(g.error());
    foundation::math::DVec3 u = frames::nutate_mean_to_true(ecliptic_to_equator(*g, frames::mean_obliquity(jd_tt)), jd_tt);
    if (annual_aberration && body != Body::Moon) {
        const auto velocity = frames::earth_velocity(jd_tt);
        if (!velocity) return unexpected(velocity.error());
        u = frames::aberrate(u, *velocity);
    }
    return GeocentricPlace{u, length(*g)};
}

AstroResult<BodyPosition> body_position(Body body, const UtcDateTime& utc, const Observer& observer,
                                        bool refraction) {
    const auto instant = sky_instant(utc);
    if (!instant) return unexpected(instant.error());
    const auto place = geocentric_place(body, instant->jd_tt);
    if (!place) return unexpected(place.error());
    const foundation::math::DVec3 topocentric =
        frames::geocentric_to_topocentric(place->distance_au * place->direction, observer, instant->theta);
    const frames::Horizontal horizontal = frames::equatorial_to_horizontal(topocentric, instant->theta, observer);
    const double altitude =
        refraction ? frames::refracted_altitude(horizontal.altitude_deg) : horizontal.altitude_deg;
    return BodyPosition{horizontal.azimuth_deg, altitude, length(topocentric)};
}

}  // namespace qv::geo::astro
