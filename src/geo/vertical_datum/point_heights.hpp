// Undulations and height conversions at single points, with the checks that
// callers from outside the engine need (the synthesis itself checks
// nothing). Refusals are InvalidArgument with "invalid_argument: " texts.
#pragma once

#include "foundation/core/error.hpp"

namespace qv::geo::vertical_datum {

// EGM96 undulation (metres) at a latitude in [-90, 90] and a finite
// longitude, degrees; else "invalid_argument: latitude must be in [-90, 90]
// and longitude finite, got (LAT, LON)".
Result<double> checked_geoid_undulation(double latitude_deg, double longitude_deg);
// The same check, then the Mars areoid.
Result<double> checked_areoid_undulation(double latitude_deg, double longitude_deg);

// h - N and H + N; the height must be finite as well ("invalid_argument:
// height must be finite, latitude in [-90, 90], longitude finite").
Result<double> ellipsoidal_to_orthometric(double ellipsoidal_m, double latitude_deg, double longitude_deg);
Result<double> orthometric_to_ellipsoidal(double orthometric_m, double latitude_deg, double longitude_deg);

}  // namespace qv::geo::vertical_datum
