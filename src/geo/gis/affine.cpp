/*
 * Converts between world bounds and pixel windows, and keeps no state between calls. A raster's
 * stored coefficients enter through require_transform, which validates them, and world points
 * become pixel corners through InverseMapping, which holds a determinant that has already been
 * checked. window_from_bounds joins these pieces: it maps the corners of the bounds, snaps them to
 * whole pixels, clips them unless boundless, and moves the transform's origin to the result. The
 * first failing step ends a call with its GisError.
 */
#include "geo/gis/affine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::geo::gis::affine {

namespace {

GisError missing_transform_error() {
    return GisError::missing_transform("missing_transform: raster has no affine transform");
}

// a·e − b·d as two rounded products and one subtraction, refused when the
// transform cannot be inverted reliably.
GisResult<double> invertible_determinant(const AffineTransform& t) {
    const double det = t.a() * t.e() - t.b() * t.d();
    // The finite test is separate because a NaN determinant would compare false against the
    // threshold and pass. A north-up grid of 30-unit pixels gives -900 and is accepted; one of
    // 1e-8 units gives about -1e-16 and is refused.
    if (!std::isfinite(det) || std::fabs(det) <= kMinInvertibleDeterminant) {
        return fail(GisError::invalid_transform("transform is not invertible"));
    }
    return det;
}


// A floor or ceil result as a signed 64-bit integer: saturated at the ends
// of the range, NaN as 0.
std::int64_t saturating_i64(double value) {
    if (std::isnan(value)) return 0;
    // The limits are plus and minus 2^63, both exact as doubles, whereas the largest 64-bit
    // integer is not. Casting a value outside the range would be undefined, so both ends are
    // handled before the cast. The lower test is strict because -2^63 itself fits.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// end − start of window edges that may both be saturated: computed wide so
// that it cannot overflow before the range check.
bool fits_u32(std::int64_t start, std::int64_t end) {
    const __int128 span = static_cast<__int128>(end) - static_cast<__int128>(start);
    return span >= 0 && span <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

// The constructor is private, so an InverseMapping can only be made here, after the determinant
// check that lets apply divide without testing.
GisResult<InverseMapping> InverseMapping::create(const AffineTransform& transform) {
    const auto det = invertible_determinant(transform);
    if (!det) return fail(std::move(det).error());
    return InverseMapping(transform, *det);
}

GisResult<PixelPoint> inverse_apply(const AffineTransform& transform, double x, double y) {
    const auto inverse = InverseMapping::create(transform);
    if (!inverse) return fail(inverse.error());
    return inverse->apply(x, y);
}

GisResult<AffineTransform> require_transform(const RasterInfo& info) {
    if (!info.transform) return fail(missing_transform_error());
    // Going through create again refuses stored coefficients that are not finite or have a zero
    // pixel step, so callers need not test for them.
    return AffineTransform::create(*info.transform);
}

GisResult<Bounds> raster_bounds(const RasterInfo& info) {
    auto transform = require_transform(info);
    if (!transform) return fail(std::move(transform).error());
    // Finite coefficients can still overflow to an infinite corner, which this check turns into an
    // error.
    return validate_bounds_tuple(transform->bounds(info.width, info.height), false);
}

GisResult<Resolution> raster_resolution(const RasterInfo& info) {
    auto transform = require_transform(info);
    if (!transform) return fail(std::move(transform).error());
    return transform->resolution();
}

GisResult<AffineTransform> window_transform(const RasterInfo& info, std::int64_t col_off, std::int64_t row_off) {
    auto transform = require_transform(info);
    if (!transform) return fail(std::move(transform).error());
    return translated_transform(*transform, col_off, row_off);
}

GisResult<AffineTransform> translated_transform(const AffineTransform& t, std::int64_t col_off, std::int64_t row_off) {
    // Only c and f change. With a = 30, c = 500000, e = -30, f = 4600000 and no rotation, offset
    // (10, 20) gives the origin (500300, 4599400). Negative offsets work the same way.
    const WorldPoint origin = t.apply(static_cast<double>(col_off), static_cast<double>(row_off));
    return AffineTransform::create(t.a(), t.b(), origin.x, t.d(), t.e(), origin.y);
}

GisResult<AffineTransform> transform_from_bounds(const Bounds& bounds, std::uint32_t width, std::uint32_t height) {
    // This must come before the divisions below.
    if (width == 0 || height == 0) return fail(GisError::invalid_shape("width and height must be positive"));
    QV_TRY(validate_bounds_tuple(bounds, false));
    // Row 0 lies at the top edge, hence the negative row step. Bounds (0, 0, 100, 50) on a 10 × 5
    // grid give a = 10, e = -10 and the origin (0, 50).
    return AffineTransform::create((bounds.right - bounds.left) / width, 0.0, bounds.left, 0.0,
                                   -((bounds.top - bounds.bottom) / height), bounds.top);
}

GisResult<Bounds> validate_bounds_tuple(const Bounds& bounds, bool allow_antimeridian) {
    for (const double value : {bounds.left, bounds.bottom, bounds.right, bounds.top}) {
        if (!std::isfinite(value)) return fail(GisError::invalid_bounds("bounds values must be finite"));
    }
    // Top must exceed bottom in both modes; left 170 with right -170 passes only when the
    // antimeridian is allowed.
    if (!(bounds.top > bounds.bottom) || (!allow_antimeridian && !(bounds.left < bounds.right))) {
        return fail(GisError::invalid_bounds("bounds order must be (left, bottom, right, top)"));
    }
    return bounds;
}

GisResult<BoundsWindow> window_from_bounds(const RasterInfo& info, const Bounds& bounds, bool boundless) {
    QV_TRY(validate_bounds_tuple(bounds, false));
    auto transform = require_transform(info);
    if (!transform) return fail(std::move(transform).error());
    const auto inverse = InverseMapping::create(*transform);
    if (!inverse) return fail(inverse.error());

    // All four corners are mapped because under rotation or shear any of them can hold the
    // smallest or largest column or row.
    const PixelPoint corners[] = {
        inverse->apply(bounds.left, bounds.top),
        inverse->apply(bounds.right, bounds.top),
        inverse->apply(bounds.left, bounds.bottom),
        inverse->apply(bounds.right, bounds.bottom),
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    double min_col = inf, max_col = -inf, min_row = inf, max_row = -inf;
    for (const PixelPoint& p : corners) {
        // fmin and fmax pass over NaN.
        min_col = std::fmin(min_col, p.col);
        max_col = std::fmax(max_col, p.col);
        min_row = std::fmin(min_row, p.row);
        max_row = std::fmax(max_row, p.row);
    }
    // No tolerance: an edge on a pixel boundary adds nothing, any fraction
    // of a pixel takes the whole pixel.
    const std::int64_t col_start = saturating_i64(std::floor(min_col));
    // Columns from 2.3 to 5.0 give start 2 and stop 5, a width of 3.
    const std::int64_t col_stop = saturating_i64(std::ceil(max_col));
    const std::int64_t row_start = saturating_i64(std::floor(min_row));
    const std::int64_t row_stop = saturating_i64(std::ceil(max_row));
    // If no corner gave a usable number, the initial infinities saturate to a start at the maximum
    // and a stop at the minimum, which is refused here too.
    if (col_stop <= col_start || row_stop <= row_start) {
        return fail(GisError::invalid_bounds("bounds produce an empty raster window"));
    }

    std::int64_t col_off = col_start, row_off = row_start, col_end = col_stop, row_end = row_stop;
    if (!boundless) {
        const std::int64_t w = info.width;
        const std::int64_t h = info.height;
        // In a raster 10 columns wide, columns -3 to 4 become 0 to 4, while columns 12 to 15
        // become 10 to 10, which is empty and refused below.
        col_off = std::clamp<std::int64_t>(col_start, 0, w);
        row_off = std::clamp<std::int64_t>(row_start, 0, h);
        col_end = std::min(col_stop, w);
        row_end = std::min(row_stop, h);
        if (col_stop < 0 || col_end <= col_off || row_stop < 0 || row_end <= row_off) {
            return fail(GisError::invalid_bounds("bounds do not intersect raster extent"));
        }
    }
    // These checks must precede the subtractions below: boundless edges may be saturated, and
    // their 64-bit difference could overflow.
    if (!fits_u32(col_off, col_end)) return fail(GisError::invalid_bounds("window width exceeds supported range"));
    if (!fits_u32(row_off, row_end)) return fail(GisError::invalid_bounds("window height exceeds supported range"));
    const auto width = static_cast<std::uint32_t>(col_end - col_off);
    const auto height = static_cast<std::uint32_t>(row_end - row_off);

    // The origin moves to the clipped and snapped offset, so the returned transform and bounds
    // describe the window's whole pixels. The local variable hides the function of the same name.
    auto window_transform = translated_transform(*transform, col_off, row_off);
    if (!window_transform) return fail(std::move(window_transform).error());
    return BoundsWindow{PixelWindow{col_off, row_off, width, height}, *window_transform,
                        window_transform->bounds(width, height), {height, width}};
}

}  // namespace qv::geo::gis::affine
