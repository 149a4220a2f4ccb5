// Plain double measures of polygon sets, for the report's conservation and
// oracle bounds (not exact: the bounds allow for their rounding).
#pragma once

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::verification {

// |0.5 * sum(x_k y_{k+1} - y_k x_{k+1})| over consecutive points of a closed
// ring (no closing term); 0 for fewer than two points.
double ring_area(const model::Ring& ring);
// Exterior area minus the holes', summed over the polygons.
double area(const model::MultiPolygon& polygons);
// The summed edge lengths of every ring, from -0.0.
double perimeter(const model::MultiPolygon& polygons);

// The larger of the two where NaN never replaces the running value.
inline double max_ignoring_nan(double running, double value) { return value > running ? value : running; }

}  // namespace qv::vector::overlay::verification
