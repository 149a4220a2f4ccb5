// What the operations that measure geometries share: the size at or below
// which a length or an area counts as zero, and the error for a geometry
// with nothing in it to measure.
#pragma once

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_geometry {

inline constexpr double kNegligibleMeasure = 1e-12;

inline gis::GisError empty_geometry_error() { return gis::GisError::invalid_geometry("empty_geometry: geometry is empty"); }

}  // namespace qv::geo::vector_geometry
