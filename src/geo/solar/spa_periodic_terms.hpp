// The periodic-term tables of the solar position algorithm, exactly the
// published ones (generated into data/spa_periodic_terms.inc, see its
// NOTICE): the Earth's heliocentric longitude, latitude and radius series
// and the 63 rows of the nutation series.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qv::geo::solar {

// One term A*cos(B + C*JME) of a series.
struct PeriodicTerm {
    double a;
    double b;
    double c;
};

// One nutation row: the multipliers of the five arguments X0..X4 and the
// coefficients of (a + b*T)*sin(argument) for the longitude and
// (c + d*T)*cos(argument) for the obliquity.
struct NutationRow {
    std::array<std::int8_t, 5> multipliers;
    double a;
    double b;
    double c;
    double d;
};

// L0..L5 (64, 34, 20, 7, 3 and 1 terms), B0..B1 (5 and 2), R0..R4 (40, 10,
// 6, 2 and 1).
std::span<const std::span<const PeriodicTerm>> longitude_series();
std::span<const std::span<const PeriodicTerm>> latitude_series();
std::span<const std::span<const PeriodicTerm>> radius_series();
std::span<const NutationRow> nutation_rows();

}  // namespace qv::geo::solar
