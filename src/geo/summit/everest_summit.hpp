// The summit of Mount Everest in Earth-centred, Earth-fixed WGS 84 metres:
// the far-from-origin point where binary32 positions are half a metre apart,
// used to show what double-float camera-relative coordinates buy.
#pragma once

#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"

namespace qv::geo::summit {

inline constexpr double kSummitLatitudeDeg = 27.9881;
inline constexpr double kSummitLongitudeDeg = 86.925;
// Above the geoid; the ellipsoidal height adds the geoid undulation there.
inline constexpr double kSummitOrthometricHeightM = 8848.86;

// The EGM96 geoid undulation at the summit, in metres.
Result<double> summit_geoid_undulation();

// The summit at ellipsoidal height 8848.86 m + undulation, converted on WGS
// 84 with the closed form in binary64. A non-finite height fails with
// "Everest ECEF conversion failed: " + the conversion's error (Render).
Result<foundation::math::DVec3> everest_summit_ecef(double undulation_m);

}  // namespace qv::geo::summit
