// The committed solar position oracle (tests/native/geo/solar/data/spa_oracle.csv,
// written by tools/solar/make_spa_data.sh): instants 2000-2050 at places from
// -89 to 89 degrees, each with pvlib's evaluation of the solar position
// algorithm and astropy's topocentric Sun. Read by the solar tests and by the
// lighting sun's comparison with them, from the checkout the build was
// configured from (support/build_settings.hpp).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geo/solar/solar_position.hpp"
#include "support/build_settings.hpp"

namespace qv::test {

struct SpaOracleRow {
    geo::solar::SolarTime time;  // local civil time as the algorithm takes it
    // The same instant in UTC.
    int utc_year = 0;
    unsigned utc_month = 0, utc_day = 0, utc_hour = 0, utc_minute = 0;
    double utc_second = 0.0;
    double pvlib_zenith_deg = 0.0;
    double pvlib_azimuth_deg = 0.0;
    double pvlib_true_elevation_deg = 0.0;
    double pvlib_equation_of_time_min = 0.0;
    double astropy_true_elevation_deg = 0.0;  // no refraction
    double astropy_azimuth_deg = 0.0;
};

inline std::vector<SpaOracleRow> load_spa_oracle() {
    const std::string path = (::qv::testing::source_dir() / "tests/native/geo/solar/data/spa_oracle.csv").string();
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::vector<SpaOracleRow> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {  // the column names
            header = false;
            continue;
        }
        std::vector<double> v;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) v.push_back(std::strtod(field.c_str(), nullptr));
        EXPECT_EQ(v.size(), 25u) << line;
        if (v.size() != 25) continue;
        SpaOracleRow r;
        r.time.year = static_cast<int>(v[0]);
        r.time.month = static_cast<unsigned>(v[1]);
        r.time.day = static_cast<unsigned>(v[2]);
        r.time.hour = static_cast<unsigned>(v[3]);
        r.time.minute = static_cast<unsigned>(v[4]);
        r.time.second = v[5];
        r.time.tz_offset_hours = v[6];
        r.time.delta_t_seconds = v[7];
        r.time.latitude = v[8];
        r.time.longitude = v[9];
        r.time.elevation_m = v[10];
        r.time.pressure_mbar = v[11];
        r.time.temperature_c = v[12];
        r.utc_year = static_cast<int>(v[13]);
        r.utc_month = static_cast<unsigned>(v[14]);
        r.utc_day = static_cast<unsigned>(v[15]);
        r.utc_hour = static_cast<unsigned>(v[16]);
        r.utc_minute = static_cast<unsigned>(v[17]);
        r.utc_second = v[18];
        r.pvlib_zenith_deg = v[19];
        r.pvlib_azimuth_deg = v[20];
        r.pvlib_true_elevation_deg = v[21];
        r.pvlib_equation_of_time_min = v[22];
        r.astropy_true_elevation_deg = v[23];
        r.astropy_azimuth_deg = v[24];
        rows.push_back(r);
    }
    return rows;
}

// The angle in degrees between the directions of two (azimuth, elevation)
// pairs: unlike a difference of azimuths it stays meaningful near the zenith.
inline double angle_between_deg(double azimuth_a, double elevation_a, double azimuth_b, double elevation_b) {
    const double k = 3.14159265358979323846 / 180.0;
    const auto unit = [k](double az, double el, double out[3]) {
        out[0] = std::cos(el * k) * std::sin(az * k);
        out[1] = std::cos(el * k) * std::cos(az * k);
        out[2] = std::sin(el * k);
    };
    double a[3], b[3];
    unit(azimuth_a, elevation_a, a);
    unit(azimuth_b, elevation_b, b);
    // atan2 of the cross and dot products keeps small angles accurate.
    const double cx = a[1] * b[2] - a[2] * b[1];
    const double cy = a[2] * b[0] - a[0] * b[2];
    const double cz = a[0] * b[1] - a[1] * b[0];
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot) / k;
}

}  // namespace qv::test
