// Bounding boxes into Web Mercator (EPSG:3857). Mercator cannot show the
// poles, and a geographic box across the antimeridian has no single
// envelope there, so a WGS 84 source is checked for both before the corners
// are transformed; other sources are left to the engine.
#pragma once

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

// The latitude limit of Web Mercator in degrees: the square world.
inline constexpr double kWebMercatorMaxLatitude = 85.05112878;

// The checks that need no CRS: all four values finite and bottom below
// top (InvalidBounds); left and right wait for the source.
gis::GisResult<gis::Bounds> check_web_mercator_box(const gis::Bounds& bounds);

// A WGS 84 source (epsg_code 4326) may have left ≥ right only to be told
// "antimeridian_bounds_unsupported: split antimeridian bounds before
// transforming", and its latitudes must lie within ±85.05112878 (the limits
// included); any other source must have left below right. The four corners
// are then transformed.
gis::GisResult<gis::Bounds> web_mercator_bounds(const gis::Bounds& bounds, const CrsSpec& source);

}  // namespace qv::geo::crs
