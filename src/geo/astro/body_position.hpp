// Where a solar-system body stands in an observer's sky at a UTC instant:
// the theories' geocentric vectors corrected for light time, turned from the
// ecliptic of date to the true equator of date, aberrated by the Earth's
// motion, seen from the observer's place on the ellipsoid and turned into
// azimuth and altitude, optionally refracted.
#pragma once

#include "geo/astro/astro_error.hpp"
#include "geo/astro/body.hpp"
#include "geo/astro/observer.hpp"
#include "geo/astro/utc_date_time.hpp"
#include "geo/astro/frame_rotations.hpp"

namespace qv::geo::astro {

struct BodyPosition {
    double azimuth_deg;   // from north through east, [0, 360)
    double altitude_deg;  // geometric, or apparent when refraction was asked for
    double distance_au;   // from the observer
};

// The body's apparent geocentric place at `jd_tt`, on the true equator and
// equinox of date.
struct GeocentricPlace {
    foundation::math::DVec3 direction;      // unit vector
    double distance_au;  // the light-time-corrected distance
};

// Light time: none for the Sun (its vector is minus the Earth's), two
// iterations for the Moon and the planets (the Earth stays at `jd_tt`).
// Annual aberration applies to the Sun and the planets; the Moon's light
// time already accounts for its motion relative to the Earth, so it never
// gets the annual term. `annual_aberration` false leaves the step out for
// every body, to measure what it is worth. Errors of the theories are
// passed on.
AstroResult<GeocentricPlace> geocentric_place(Body body, double jd_tt, bool annual_aberration = true);

// The topocentric place. The observer is not checked here: callers that take
// it from outside check it first. With `refraction`, an altitude within
// Sæmundsson's range (−1° to 89°) becomes the apparent altitude; azimuth and
// distance never change. Only the time scales and the theories can fail.
AstroResult<BodyPosition> body_position(Body body, const UtcDateTime& utc, const Observer& observer,
                                        bool refraction);

}  // namespace qv::geo::astro
