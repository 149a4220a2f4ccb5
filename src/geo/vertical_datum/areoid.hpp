// The Mars areoid. Its coefficients (a degree-179 expansion) are not shipped
// with this build: no source the project may use carries them. The entry
// point exists so that callers are written against it and learn the reason;
// a model dropped in later parses with SphericalHarmonicSurface (magic
// "QVXAREO1", coefficients from degree 0, no correction series).
#pragma once

#include "foundation/core/error.hpp"

namespace qv::geo::vertical_datum {

// Areoid undulation in metres at a planetocentric latitude and east
// longitude in degrees: always Unsupported "areoid_unavailable: ..." here.
Result<double> areoid_undulation_deg(double latitude_deg, double longitude_deg);

}  // namespace qv::geo::vertical_datum
