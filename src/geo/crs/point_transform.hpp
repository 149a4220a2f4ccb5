// Coordinates from one CRS to another through the built-in projections and
// geocentric conversions, with no datum shift (every Earth datum the engine
// knows is a null translation from WGS 84). Axis order is always x then y:
// longitude or easting first, in degrees or metres; z is a height in
// metres. Pure functions, safe on any thread.
#pragma once

#include "foundation/math/vector.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

struct Point2 {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point2&) const = default;
};

// One point in 2D, after the gate. Non-finite input: TransformFailed
// "coordinate values must be finite". A point a projection refuses:
// InvalidBounds with the projection's message; other projection failures,
// and any non-finite result ("coordinate transform produced non-finite
// values"): TransformFailed. Pairs without a 2D path (the geocentric frame,
// planetary geographic to body-fixed): BackendUnavailable.
// Many points of one pair: PreparedTransform, which gives the same values.
gis::GisResult<Point2> transform_point(const CrsSpec& source, const CrsSpec& target, double x, double y);

// One point in 3D: geographic to geocentric and back on WGS 84 (EPSG:4326
// and 4979 with 4978), and planetary CRSs with their body-fixed frame. The
// pair is checked by the gate here too, so no caller can obtain coordinates
// on the wrong body. Every projection or conversion failure is
// TransformFailed with its display text; pairs without a 3D path are
// BackendUnavailable "... has no built-in 3D path".
gis::GisResult<foundation::math::DVec3> transform_point3(const CrsSpec& source, const CrsSpec& target, double x, double y, double z);

}  // namespace qv::geo::crs
