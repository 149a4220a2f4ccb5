/*
 * Works out the Sun's direction in one pass without state: the UTC instant becomes a Julian Day,
 * then centuries since J2000.0, from which follow the Sun's position on the ecliptic, its
 * declination and the equation of time. The place enters only afterwards, through the hour angle
 * and the final change to azimuth and elevation. Angles are held in degrees unless a name ends in
 * _rad, and the file-local helpers convert just before each sine or cosine.
 */
#include "render/lighting/ephemeris.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/solar/julian_day.hpp"

namespace qv::render::lighting::ephemeris {

namespace {

// Divide by this to get radians, multiply to get degrees.
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

double sin_deg(double x) { return std::sin(x / kDegreesPerRadian); }
double cos_deg(double x) { return std::cos(x / kDegreesPerRadian); }

}  // namespace

SunPosition sun_position(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                         std::uint32_t minute, std::uint32_t second, double latitude, double longitude) {
    const double phi = std::clamp(latitude, -90.0, 90.0);
    const double lon = std::clamp(longitude, -180.0, 180.0);
    // Fraction of the UTC day in hours: 12:30:36 gives 0.01 + 12.5 = 12.51.
    const double hours = second / 3600.0 + (hour + minute / 60.0);
    const double jd = geo::solar::julian_day(year, month, day, hours);
    // Julian centuries from 2000-01-01 12:00, where the day number is 2451545.0 and t is 0;
    // earlier instants give a negative t.
    const double t = (jd - 2451545.0) / 36525.0;

    // Obliquity of the ecliptic, corrected by the Moon's node.
    const double mean_obliquity = 23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - 0.001813 * t))) / 60.0) / 60.0;
    const double node = 125.04 - 1934.136 * t;
    const double obliquity = mean_obliquity + 0.00256 * cos_deg(node);

    // The Sun's mean longitude and anomaly, the orbit's eccentricity.
    const double mean_longitude = std::fmod(280.46646 + t * (36000.76983 + 0.0003032 * t), 360.0);
    const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
    // Left unwrapped, unlike the mean longitude, because it is only used inside sines.
    const double mean_anomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);

    // Equation of time in minutes.
    const double y = std::pow(std::tan(obliquity / 2.0 / kDegreesPerRadian), 2);
    const double m_rad = mean_anomaly / kDegreesPerRadian;
    const double l_rad = mean_longitude / kDegreesPerRadian;
    const double equation_of_time =
        4.0 * kDegreesPerRadian *
        (y * std::sin(2.0 * l_rad) - 2.0 * eccentricity * std::sin(m_rad) +
         4.0 * eccentricity * y * std::sin(m_rad) * std::cos(2.0 * l_rad) - 0.5 * y * y * std::sin(4.0 * l_rad) -
         1.25 * eccentricity * eccentricity * std::sin(2.0 * m_rad));

    // Apparent longitude and declination.
    const double centre = sin_deg(mean_anomaly) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                          sin_deg(2.0 * mean_anomaly) * (0.019993 - 0.000101 * t) +
                          0.000289 * sin_deg(3.0 * mean_anomaly);
    const double apparent_longitude = mean_longitude + centre - 0.00569 - 0.00478 * sin_deg(node);
    const double declination = std::asin(sin_deg(obliquity) * sin_deg(apparent_longitude)) * kDegreesPerRadian;

    // Hour angle from the true solar time of the place.
    const double true_solar_minutes = std::fmod(std::fmod(hours * 60.0 + 4.0 * lon + equation_of_time, 1440.0) + 1440.0,
                                                1440.0);
    // The Sun moves one degree in four minutes, so this lies in [-180, 180) with 0 at solar noon.
    // At 00:00 UTC and longitude -90, ignoring the equation of time, -360 minutes wraps to 1080
    // and gives 90, six hours past noon.
    const double hour_angle = true_solar_minutes / 4.0 - 180.0;

    // Rounding can carry the sum just past 1 or -1, where acos would return NaN.
    const double cos_zenith =
        std::clamp(sin_deg(phi) * sin_deg(declination) + cos_deg(phi) * cos_deg(declination) * cos_deg(hour_angle),
                   -1.0, 1.0);
    const double zenith = std::acos(cos_zenith) * kDegreesPerRadian;

    // Azimuth from the zenith angle; at the poles and under the zenith the
    // quotient is undefined and the sign of its numerator decides.
    const double denominator = cos_deg(phi) * sin_deg(zenith);
    const double numerator = sin_deg(phi) * cos_deg(zenith) - sin_deg(declination);
    const double cos_azimuth = std::abs(denominator) < 1e-10 ? (numerator >= 0.0 ? 1.0 : -1.0)
                                                             : std::clamp(numerator / denominator, -1.0, 1.0);
    const double a = std::acos(cos_azimuth) * kDegreesPerRadian;
    // The arc cosine only covers 0 to 180, so the hour angle picks the side: the afternoon Sun
    // lies west, the morning Sun east. With a = 90 that gives 270 or 450 - 360 = 90, and at noon a
    // = 0 gives 180.
    const double azimuth = hour_angle > 0.0 ? std::fmod(180.0 + a, 360.0) : std::fmod(540.0 - a, 360.0);

    // A Sun below the horizon has a zenith angle over 90 and so a negative elevation.
    return {azimuth, 90.0 - zenith};
}

}  // namespace qv::render::lighting::ephemeris
