// The effective earth radius of a sight line: the earth's radius of
// curvature in the line's azimuth, enlarged by refraction to R / (1 - k).
// The terrain viewshed and shadow analyses and the path tracer's earth
// curvature drop terrain by d² / (2·R_eff) over a distance d.
#pragma once

#include <string>

#include "foundation/core/result.hpp"
#include "geo/spheroid/earth_model.hpp"
#include "geo/spheroid/refraction_model.hpp"

namespace qv::geo::spheroid {

// Metres, +inf for a flat earth. Refused, with a message for the caller
// to raise: refraction over a flat earth (there is nothing to bend
// around), a non-finite azimuth, a sphere radius that is not finite and
// positive, an ellipsoid latitude outside [-90, 90], and the refusals of
// RefractionModel::k. The azimuth (degrees clockwise from north) may be any
// finite angle.
qv::Result<double, std::string> effective_radius_m(const EarthModel& earth, const RefractionModel& refraction,
                                                   double azimuth_deg);

}  // namespace qv::geo::spheroid
