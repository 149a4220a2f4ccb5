// A bounding box from one CRS to another: the box's edges sampled densely,
// each sample transformed, the envelope of the results. Curved images of
// straight edges (a UTM box in degrees, a geographic box in a conic
// projection) are covered as closely as the sampling allows.
#pragma once

#include <cstdint>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::crs {

// Equivalent CRSs: the bounds unchanged, unchecked. Otherwise `densify`
// must be at least 1 (InvalidArgument "invalid_argument: transform_bounds
// densify must be at least 1"); each edge is sampled at densify + 1 points,
// corners included, bottom, top, left and right edge at each step; the
// first failing point ends the operation with its error. The envelope must
// be finite and have positive width and height (InvalidBounds).
gis::GisResult<gis::Bounds> transform_bounds_densified(const gis::Bounds& bounds, const CrsSpec& source,
                                                       const CrsSpec& target, std::uint32_t densify);

}  // namespace qv::crs
