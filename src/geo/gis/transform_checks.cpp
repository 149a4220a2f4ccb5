/*
 * Puts checks around AffineTransform: unacceptable input returns a GisError before a result is
 * built, while a tolerated oddity travels as a warning inside the report.
 */
#include "geo/gis/transform_checks.hpp"

#include <cmath>

#include "geo/gis/affine.hpp"

namespace qv::geo::gis::affine {

GisResult<Bounds> array_bounds(std::uint32_t height, std::uint32_t width, const AffineTransform& transform) {
    if (height == 0 || width == 0) return fail(GisError::invalid_shape("height and width must be positive"));
    // bounds takes the width first, the reverse of this function's own parameter order.
    return validate_bounds_tuple(transform.bounds(width, height), false);
}

GisResult<TransformReport> check_transform(const AffineTransform& transform, bool require_north_up) {
    const bool rotated = transform.rotated_or_sheared();
    if (require_north_up && rotated) {
        return fail(GisError::invalid_transform("rotated_or_sheared_transform: north-up transform required"));
    }
    // A rotated transform gets here only when north-up was not required, so it is reported as a
    // warning instead of an error.
    TransformReport report{rotated, transform.resolution(), {}};
    if (rotated) {
        report.warnings.emplace_back("rotated_or_sheared_transform", "transform contains rotation or shear terms",
                                     "transform");
    }
    return report;
}

GisResult<AffineTransform> transform_from_origin(double west, double north, double xsize, double ysize) {
    const bool finite = std::isfinite(west) && std::isfinite(north) && std::isfinite(xsize) && std::isfinite(ysize);
    if (!finite || !(xsize > 0) || !(ysize > 0)) {
        return fail(GisError::invalid_transform("origin transform requires finite origin and positive pixel sizes"));
    }
    // The row step is negative because y falls as rows advance: with north 100 and ysize 10, row 3
    // starts at y = 70.
    return AffineTransform::create(xsize, 0.0, west, 0.0, -ysize, north);
}

}  // namespace qv::geo::gis::affine
