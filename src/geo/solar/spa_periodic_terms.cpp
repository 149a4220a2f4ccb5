/*
 * Keeps the generated tables local to this file by including them inside the unnamed namespace,
 * and hands out views of static arrays, which stay valid for the whole run.
 */
#include "geo/solar/spa_periodic_terms.hpp"

namespace qv::geo::solar {

namespace {

#include "geo/solar/data/spa_periodic_terms.inc"

// Position i must hold series i, because callers see only the index.
constexpr std::span<const PeriodicTerm> kLongitude[] = {kL0, kL1, kL2, kL3, kL4, kL5};
constexpr std::span<const PeriodicTerm> kLatitude[] = {kB0, kB1};
constexpr std::span<const PeriodicTerm> kRadius[] = {kR0, kR1, kR2, kR3, kR4};

}  // namespace

std::span<const std::span<const PeriodicTerm>> longitude_series() { return kLongitude; }
std::span<const std::span<const PeriodicTerm>> latitude_series() { return kLatitude; }
std::span<const std::span<const PeriodicTerm>> radius_series() { return kRadius; }
std::span<const NutationRow> nutation_rows() { return kNutation; }

}  // namespace qv::geo::solar
