// Degrees and radians. Angles cross every interface of the projections in
// degrees; the formulas work in radians. The two factors are fixed values
// (not a division by π at each use) so that every conversion rounds the
// same way in both directions.
#pragma once

namespace qv::geo::projection {

inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace qv::geo::projection
