// Pixels and world points one at a time, in the engine's one pixel
// convention: transform coefficients map pixel corners, a pixel's world
// position is its centre, and the pixel of a world point is the one whose
// half-open square [col, col+1) × [row, row+1) contains it.
#pragma once

#include <cstdint>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::gis::affine {

struct PixelIndex {
    std::int64_t row = 0;
    std::int64_t col = 0;
    bool operator==(const PixelIndex&) const = default;
};

// The centre of pixel (row, col), for any row and column (no extent):
// InvalidTransform "pixel coordinate produced non-finite world coordinate"
// when it overflows.
GisResult<WorldPoint> pixel_center(const AffineTransform& transform, std::int64_t row, std::int64_t col);

// The pixel containing (x, y): floor of the inverse mapping, so a point on
// a pixel's right or bottom edge belongs to the next pixel. Errors in this
// order: "transform is not invertible"; InvalidArgument "rowcol coordinates
// must be finite and within range" for a non-finite x or y, or a row or
// column outside the signed 64-bit range (a saturated or zero pixel would
// name a pixel the point is not in).
GisResult<PixelIndex> containing_pixel(const AffineTransform& transform, double x, double y);

// The note every pixel-convention report carries: code
// "pixel_convention_explicit", field "transform".
RasterWarning pixel_convention_warning();

}  // namespace qv::geo::gis::affine
