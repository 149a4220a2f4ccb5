/*
 * Maps a pixel index to the world position of its centre and a world point back to a pixel index,
 * through one affine transform. The two directions undo each other up to rounding: one adds half a
 * pixel before applying the transform, the other floors after inverting it. A result that can't be
 * represented comes back as an error in the GisResult.
 */
#include "geo/gis/grid_points.hpp"

#include <cmath>

#include "geo/gis/affine.hpp"

namespace qv::geo::gis::affine {

namespace {

// [-2^63, 2^63): the doubles that name a signed 64-bit integer once floored.
bool fits_i64(double value) { return value >= -9223372036854775808.0 && value < 9223372036854775808.0; }

}  // namespace

GisResult<WorldPoint> pixel_center(const AffineTransform& transform, std::int64_t row, std::int64_t col) {
    const double r = static_cast<double>(row) + 0.5;
    const double k = static_cast<double>(col) + 0.5;
    // The column goes first: row 2, col 5 is passed as (5.5, 2.5).
    const WorldPoint p = transform.apply(k, r);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        return fail(GisError::invalid_transform("pixel coordinate produced non-finite world coordinate"));
    }
    return p;
}

GisResult<PixelIndex> containing_pixel(const AffineTransform& transform, double x, double y) {
    auto corner = inverse_apply(transform, x, y);
    if (!corner) return fail(std::move(corner).error());
    const double row = std::floor(corner->row);
    const double col = std::floor(corner->col);
    // This test must precede the casts below, because converting a NaN or out-of-range double to
    // int64 is undefined. NaN fails both comparisons in fits_i64.
    if (!std::isfinite(x) || !std::isfinite(y) || !fits_i64(row) || !fits_i64(col)) {
        return fail(GisError::invalid_argument("rowcol coordinates must be finite and within range"));
    }
    return PixelIndex{static_cast<std::int64_t>(row), static_cast<std::int64_t>(col)};
}

RasterWarning pixel_convention_warning() {
    return {"pixel_convention_explicit", "xy uses pixel centers by default; affine coefficients map pixel corners",
            "transform"};
}

}  // namespace qv::geo::gis::affine
