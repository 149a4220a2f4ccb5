// The chain of frames from a J2000 catalogue direction (or a geocentric
// vector) to an observer's horizon: IAU 2006 precession with frame bias,
// the abridged IAU 1980 nutation with the IAU 2006 mean obliquity, annual
// aberration to first order, Greenwich sidereal time from the IAU 2000
// Earth rotation angle, the observer's geocentric place on WGS 84, and
// azimuth and altitude.
//
// Every function recomputes its angles and matrices from the dates it is
// given; callers that transform many directions at one instant compute the
// per-date quantities they take as arguments (θ, the Earth's velocity)
// once. Directions are renormalised after each rotation, so a unit vector
// stays one through the whole chain.
#pragma once

#include "geo/astro/astro_error.hpp"
#include "geo/astro/observer.hpp"
#include "geo/astro/frame_rotations.hpp"

namespace qv::geo::astro::frames {

inline constexpr double kArcsecond = 4.84813681109536e-6;         // radians
inline constexpr double kSpeedOfLightAuPerDay = 173.1446326846693;
inline constexpr double kMetresPerAu = 1.495978707e11;
inline constexpr double kWgs84SemiMajorM = 6378137.0;
inline constexpr double kWgs84EccentricitySquared = 0.0066943799901413165;

// Julian centuries of TT from J2000.0.
double centuries_tt(double jd_tt);

// Mean obliquity of the ecliptic ε_A (IAU 2006), radians.
double mean_obliquity(double jd_tt);

struct Nutation {
    double delta_psi;    // nutation in longitude, radians
    double delta_eps;    // nutation in obliquity, radians
    double mean_obliquity;
};

// The four largest terms of the IAU 1980 series (good to about 0.5″ in
// longitude and 0.1″ in obliquity), with ε_A.
Nutation nutation(double jd_tt);

// The bias-precession matrix from the J2000 (GCRS) axes to the mean
// equator and equinox of date: R₁(−ε_A)·R₃(−ψ̄)·R₁(φ̄)·R₃(γ̄) with the
// Fukushima–Williams angles.
foundation::math::DMat3 precession_matrix(double jd_tt);
foundation::math::DVec3 precess_j2000_to_date(const foundation::math::DVec3& v, double jd_tt);

// Mean to true equator and equinox of date: R₁(−(ε_A + Δε))·R₃(−Δψ)·R₁(ε_A).
foundation::math::DVec3 nutate_mean_to_true(const foundation::math::DVec3& v, double jd_tt);

// Earth rotation angle (IAU 2000), reduced to [0, 2π).
double earth_rotation_angle(double jd_ut1);
// Greenwich mean sidereal time (IAU 2006), [0, 2π).
double gmst(double jd_ut1, double jd_tt);
// Greenwich apparent sidereal time: GMST plus the equation of the equinoxes
// Δψ·cos ε_A (no complementary terms), [0, 2π).
double gast(double jd_ut1, double jd_tt);

// The Earth's heliocentric velocity (au/day) on the mean equator of date:
// a central difference of the planetary theory over ±0.01 day, rotated
// from the ecliptic by ε_A. Fails only if the theory does.
AstroResult<foundation::math::DVec3> earth_velocity(double jd_tt);
// Annual aberration to first order of a unit direction u: u + β − (u·β)·u
// with β = v/c, renormalised.
foundation::math::DVec3 aberrate(const foundation::math::DVec3& u, const foundation::math::DVec3& earth_velocity_au_per_day);

// The observer's geocentric position (au) on the true equator of date,
// turned by the sidereal time θ.
foundation::math::DVec3 observer_position(const Observer& observer, double theta);
// A geocentric true-of-date vector (au) seen from the observer.
foundation::math::DVec3 geocentric_to_topocentric(const foundation::math::DVec3& geocentric_au, const Observer& observer, double theta);

struct Horizontal {
    double azimuth_deg;   // from north through east, [0, 360)
    double altitude_deg;
};
// Azimuth and altitude of a true-of-date direction for the observer.
Horizontal equatorial_to_horizontal(const foundation::math::DVec3& v, double theta, const Observer& observer);

}  // namespace qv::geo::astro::frames
