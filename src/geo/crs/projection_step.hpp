// One projection or conversion step of a point transform, in the engine's
// error terms: shared by the 2D road (prepared once per CRS pair) and the
// 3D conversions, so both report failures alike.
#pragma once

#include <cmath>
#include <utility>

#include "geo/gis/gis_error.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/geocentric.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo::crs {

// How projection failures read: in 2D a refused point is a bounds problem
// the caller can act on; in 3D every failure is a failed transform.
enum class Dimensions { Two, Three };

gis::GisError from_proj_error(const projection::ProjError& error, Dimensions dimensions);

inline bool finite(const projection::LonLat& p) { return std::isfinite(p.lon) && std::isfinite(p.lat); }
inline bool finite(const projection::ProjectedXY& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool finite(const projection::BodyFixedXYZ& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
inline bool finite(const projection::LonLatHeight& p) {
    return std::isfinite(p.lon) && std::isfinite(p.lat) && std::isfinite(p.height);
}

// The step's error in the engine's terms, and a non-finite value (a
// degenerate definition such as a Lambert cone with equal standard parallels
// computes NaN without complaint) refused rather than handed on as a
// coordinate.
template <class T>
gis::GisResult<T> step(projection::ProjResult<T> result, Dimensions dimensions) {
    if (!result) return gis::fail(from_proj_error(result.error(), dimensions));
    if (!finite(*result)) {
        return gis::fail(gis::GisError::transform_failed("coordinate transform produced non-finite values"));
    }
    return std::move(*result);
}

// TransformFailed "coordinate values must be finite".
qv::Unexpected<gis::GisError> not_finite_input();

}  // namespace qv::geo::crs
