#include "geo/solar/solar_position.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "geo/solar/julian_day.hpp"
#include "geo/solar/spa_periodic_terms.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo::solar {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

double radians(double degrees) { return degrees / kDegreesPerRadian; }
double degrees(double radians) { return radians * kDegreesPerRadian; }

// An angle in degrees brought into [0, 360). fmod keeps the sign of x; a
// tiny negative remainder plus 360 can round to 360 itself, which is 0.
double reduce(double x) {
    double r = std::fmod(x, 360.0);
    if (r < 0.0) r += 360.0;
    return r >= 360.0 ? 0.0 : r;
}

double sin_deg(double x) { return std::sin(radians(x)); }
double cos_deg(double x) { return std::cos(radians(x)); }
double tan_deg(double x) { return std::tan(radians(x)); }

// Sum over i of (sum of the terms of series i) * jme^i.
double series_value(std::span<const std::span<const PeriodicTerm>> series, double jme) {
    double total = 0.0;
    double power = 1.0;
    for (const auto terms : series) {
        double sum = 0.0;
        for (const PeriodicTerm& t : terms) sum += t.a * std::cos(t.b + t.c * jme);
        total += sum * power;
        power *= jme;
    }
    return total;
}

Error refuse(std::string_view message) { return Error::invalid_argument(message); }

// "latitude must be finite and in [-90, 90]": the bounds as the shortest
// decimals that read back to them.
bool within(double value, double lower, double upper) {
    return std::isfinite(value) && value >= lower && value <= upper;
}
Error out_of_bounds(std::string_view field, double lower, double upper) {
    std::string message(field);
    message.append(" must be finite and in [").append(foundation::util::plain_number(lower)).append(", ");
    message.append(foundation::util::plain_number(upper)).append("]");
    return refuse(message);
}

bool valid_civil_time(const SolarTime& t) {
    if (t.month < 1 || t.month > 12) return false;
    if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return false;
    if (t.hour >= 24 || t.minute >= 60) return false;
    return std::isfinite(t.second) && t.second >= 0.0 && t.second < 60.0;
}

Result<void> validate(const SolarTime& t) {
    if (t.year < -2000 || t.year > 6000) return unexpected(refuse("year must be in [-2000, 6000]"));
    if (!valid_civil_time(t)) return unexpected(refuse("invalid civil date/time"));
    if (!within(t.latitude, -90.0, 90.0)) return unexpected(out_of_bounds("latitude", -90.0, 90.0));
    if (!within(t.longitude, -180.0, 180.0)) return unexpected(out_of_bounds("longitude", -180.0, 180.0));
    if (!within(t.tz_offset_hours, -18.0, 18.0)) return unexpected(out_of_bounds("tz_offset_hours", -18.0, 18.0));
    if (!std::isfinite(t.delta_t_seconds) || !std::isfinite(t.elevation_m))
        return unexpected(refuse("delta_t_seconds and elevation_m must be finite"));
    if (!(std::isfinite(t.pressure_mbar) && t.pressure_mbar > 0.0))
        return unexpected(refuse("pressure_mbar must be finite and positive"));
    // The refraction model divides by 273 + temperature: between -273.15 and
    // -273 degrees it would turn refraction negative or infinite, so the
    // model's own zero is refused with absolute zero.
    if (!(std::isfinite(t.temperature_c) && t.temperature_c > -273.15 && 273.0 + t.temperature_c > 0.0))
        return unexpected(refuse("temperature_c must be above absolute zero"));
    return {};
}

// Nutation in longitude and obliquity, in degrees, for Julian ephemeris
// century jce.
struct Nutation {
    double longitude;
    double obliquity;
};

Nutation nutation(double jce) {
    const double t = jce;
    const double t2 = t * t;
    const double t3 = t2 * t;
    // Mean elongation of the Moon, mean anomalies of the Sun and the Moon,
    // the Moon's argument of latitude and the longitude of its ascending node.
    const double x[5] = {
        297.85036 + 445267.11148 * t - 0.0019142 * t2 + t3 / 189474.0,
        357.52772 + 35999.05034 * t - 0.0001603 * t2 - t3 / 300000.0,
        134.96298 + 477198.867398 * t + 0.0086972 * t2 + t3 / 56250.0,
        93.27191 + 483202.017538 * t - 0.0036825 * t2 + t3 / 327270.0,
        125.04452 - 1934.136261 * t + 0.0020708 * t2 + t3 / 450000.0,
    };
    double dpsi = 0.0;
    double deps = 0.0;
    for (const NutationRow& row : nutation_rows()) {
        double argument = 0.0;
        for (int j = 0; j < 5; ++j) argument += x[j] * row.multipliers[j];
        dpsi += (row.a + row.b * t) * sin_deg(argument);
        deps += (row.c + row.d * t) * cos_deg(argument);
    }
    return {dpsi / 36000000.0, deps / 36000000.0};
}

// Mean obliquity of the ecliptic in arcseconds, U in units of 10000 Julian
// years from J2000.
double mean_obliquity_arcsec(double u) {
    static constexpr double kCoefficients[] = {84381.448, -4680.93, -1.55, 1999.25, -51.38, -249.67,
                                                -39.05,    7.12,     27.87, 5.79,    2.45};
    double total = 0.0;
    double power = 1.0;
    for (double c : kCoefficients) {
        total += c * power;
        power *= u;
    }
    return total;
}

// The Sun's true elevation below which no refraction is added: its radius
// (0.26667) plus the refraction at the horizon (0.5667).
constexpr double kRefractionFloorDeg = -(0.26667 + 0.5667);

double refraction_deg(double true_elevation, double pressure_mbar, double temperature_c) {
    if (true_elevation < kRefractionFloorDeg) return 0.0;
    return (pressure_mbar / 1010.0) * (283.0 / (273.0 + temperature_c)) * 1.02 /
           (60.0 * tan_deg(true_elevation + 10.3 / (true_elevation + 5.11)));
}

// Equation of time in minutes from the Sun's mean longitude; the raw value
// is brought into (-1420, 20].
double equation_of_time_min(double jme, double right_ascension, double dpsi, double obliquity) {
    const double tau = jme;
    const double mean_longitude = reduce(280.4664567 + 360007.6982779 * tau + 0.03032028 * tau * tau +
                                         std::pow(tau, 3) / 49931.0 - std::pow(tau, 4) / 15300.0 -
                                         std::pow(tau, 5) / 2000000.0);
    double e = 4.0 * (mean_longitude - 0.0057183 - right_ascension + dpsi * cos_deg(obliquity));
    e = std::fmod(e, 1440.0);
    if (e < 0.0) e += 1440.0;
    if (e > 20.0) e -= 1440.0;
    return e;
}

}  // namespace

Result<SolarPosition> solar_position(const SolarTime& time) {
    if (auto valid = validate(time); !valid) return unexpected(std::move(valid).error());

    // Julian day, ephemeris day, century and millennium.
    const double hours = time.second / 3600.0 + time.hour + time.minute / 60.0 - time.tz_offset_hours;
    const double jd = julian_day(time.year, time.month, time.day, hours);
    const double jde = jd + time.delta_t_seconds / 86400.0;
    const double jc = (jd - 2451545.0) / 36525.0;
    const double jce = (jde - 2451545.0) / 36525.0;
    const double jme = jce / 10.0;

    // The Earth's heliocentric position, then the Sun's geocentric one.
    const double earth_longitude = reduce(degrees(series_value(longitude_series(), jme) / 1e8));
    const double earth_latitude = reduce(degrees(series_value(latitude_series(), jme) / 1e8));
    const double radius_au = series_value(radius_series(), jme) / 1e8;
    const double sun_longitude = reduce(earth_longitude + 180.0);
    const double sun_latitude = -earth_latitude;

    const Nutation nut = nutation(jce);
    const double obliquity = mean_obliquity_arcsec(jme / 10.0) / 3600.0 + nut.obliquity;
    const double aberration = -20.4898 / (3600.0 * radius_au);
    const double apparent_longitude = sun_longitude + nut.longitude + aberration;

    // Apparent sidereal time at Greenwich.
    const double mean_sidereal = reduce(280.46061837 + 360.98564736629 * (jd - 2451545.0) + 0.000387933 * jc * jc -
                                        jc * jc * jc / 38710000.0);
    const double sidereal = mean_sidereal + nut.longitude * cos_deg(obliquity);

    // Geocentric right ascension and declination, local hour angle.
    const double right_ascension =
        reduce(degrees(std::atan2(sin_deg(apparent_longitude) * cos_deg(obliquity) -
                                      tan_deg(sun_latitude) * sin_deg(obliquity),
                                  cos_deg(apparent_longitude))));
    const double declination =
        degrees(std::asin(sin_deg(sun_latitude) * cos_deg(obliquity) +
                          cos_deg(sun_latitude) * sin_deg(obliquity) * sin_deg(apparent_longitude)));
    const double hour_angle = reduce(sidereal + time.longitude - right_ascension);

    // Parallax of the observer's place on the ellipsoid.
    const double phi = time.latitude;
    const double xi = 8.794 / (3600.0 * radius_au);
    const double u = std::atan(0.99664719 * tan_deg(phi));
    const double height = time.elevation_m / 6378140.0;
    const double x = std::cos(u) + height * cos_deg(phi);
    const double y = 0.99664719 * std::sin(u) + height * sin_deg(phi);
    const double denominator = cos_deg(declination) - x * sin_deg(xi) * cos_deg(hour_angle);
    const double parallax_ra = degrees(std::atan2(-x * sin_deg(xi) * sin_deg(hour_angle), denominator));
    const double topo_declination =
        degrees(std::atan2((sin_deg(declination) - y * sin_deg(xi)) * cos_deg(parallax_ra), denominator));
    const double topo_hour_angle = hour_angle - parallax_ra;

    // Elevation, refraction, azimuth.
    const double q = std::clamp(cos_deg(topo_declination) * cos_deg(phi) * cos_deg(topo_hour_angle) +
                                    sin_deg(topo_declination) * sin_deg(phi),
                                -1.0, 1.0);
    const double true_elevation = 90.0 - degrees(std::acos(q));
    const double apparent_elevation =
        true_elevation + refraction_deg(true_elevation, time.pressure_mbar, time.temperature_c);
    const double gamma = degrees(std::atan2(sin_deg(topo_hour_angle), cos_deg(topo_hour_angle) * sin_deg(phi) -
                                                                          tan_deg(topo_declination) * cos_deg(phi)));

    SolarPosition out;
    out.zenith_deg = 90.0 - apparent_elevation;
    out.azimuth_deg = reduce(gamma + 180.0);
    out.apparent_elevation_deg = apparent_elevation;
    out.true_elevation_deg = true_elevation;
    out.distance_au = radius_au;
    out.equation_of_time_min = equation_of_time_min(jme, right_ascension, nut.longitude, obliquity);
    return out;
}

}  // namespace qv::geo::solar
