// Transforms built and checked from plain numbers: the bounds of a grid of
// a given size, the report on a transform's shape, and the north-up
// transform of an origin and pixel sizes.
#pragma once

#include <cstdint>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::gis::affine {

// The envelope of a height × width grid's corners, checked as bounds.
// InvalidShape "height and width must be positive" for a zero size.
GisResult<Bounds> array_bounds(std::uint32_t height, std::uint32_t width, const AffineTransform& transform);

struct TransformReport {
    bool rotated_or_sheared = false;
    Resolution resolution;
    // Empty, or "rotated_or_sheared_transform" for a rotated or sheared one.
    std::vector<RasterWarning> warnings;
};
// Every transform that exists is valid, a singular one too; with
// `require_north_up` a rotated or sheared one is InvalidTransform
// "rotated_or_sheared_transform: north-up transform required".
GisResult<TransformReport> check_transform(const AffineTransform& transform, bool require_north_up);

// (xsize, 0, west, 0, −ysize, north): ysize is a positive pixel height.
// InvalidTransform "origin transform requires finite origin and positive
// pixel sizes" for a non-finite value or a size that is not positive.
GisResult<AffineTransform> transform_from_origin(double west, double north, double xsize, double ysize);

}  // namespace qv::geo::gis::affine
