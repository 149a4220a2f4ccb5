// Where pixel grids and world coordinates meet: inverse mapping, the world
// bounds and resolution of a raster, window transforms, the pixel window
// that covers world bounds, and the check of a bounds tuple. Every raster
// read, write, warp and grid function computes through these, so their
// rounding rules and messages are shared behaviour. All are pure functions.
#pragma once

#include <array>
#include <cstdint>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/pixel_window.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::gis::affine {

// The smallest determinant magnitude an invertible transform may have: an
// absolute threshold (the 64-bit machine epsilon), whatever the scale of the
// coefficients. A grid of pixels below about 1.5e-8 units counts as not
// invertible.
inline constexpr double kMinInvertibleDeterminant = 2.220446049250313e-16;

// Fractional pixel-corner coordinates.
struct PixelPoint {
    double col = 0;
    double row = 0;
    bool operator==(const PixelPoint&) const = default;
};

// The pixel window covering world bounds, with the window's own transform,
// its world bounds (those of the snapped window, not the request) and the
// array shape (height, width).
struct BoundsWindow {
    PixelWindow window;
    AffineTransform transform;
    Bounds bounds;
    std::array<std::uint32_t, 2> shape;
};

// The pixel corner of a world point. A determinant that is not finite or
// not above kMinInvertibleDeterminant in magnitude: "transform is not
// invertible".
GisResult<PixelPoint> inverse_apply(const AffineTransform& transform, double x, double y);

// The inverse of one transform for many world points: the determinant is
// checked and kept once, and every point gives exactly inverse_apply's
// pixel corner.
class InverseMapping {
public:
    // inverse_apply's refusal when the transform cannot be inverted.
    static GisResult<InverseMapping> create(const AffineTransform& transform);

    PixelPoint apply(double x, double y) const noexcept {
        const double dx = x - t_.c();
        const double dy = y - t_.f();
        return {(t_.e() * dx - t_.b() * dy) / det_, (t_.a() * dy - t_.d() * dx) / det_};
    }

private:
    InverseMapping(const AffineTransform& transform, double det) : t_(transform), det_(det) {}

    AffineTransform t_;
    double det_;
};

// The raster's validated transform; MissingTransform when it has none.
GisResult<AffineTransform> require_transform(const RasterInfo& info);
// The envelope of the raster's four corners, checked as bounds: a raster of
// zero width or height fails with the bounds-order message.
GisResult<Bounds> raster_bounds(const RasterInfo& info);
GisResult<Resolution> raster_resolution(const RasterInfo& info);
// The transform of the window whose upper-left pixel is (col_off, row_off);
// offsets are not checked against the raster.
GisResult<AffineTransform> window_transform(const RasterInfo& info, std::int64_t col_off, std::int64_t row_off);
// The same transform with its origin moved to that pixel corner; fails only
// when the new origin overflows to infinity.
GisResult<AffineTransform> translated_transform(const AffineTransform& transform, std::int64_t col_off,
                                                std::int64_t row_off);
// The north-up transform that maps a width × height grid onto the bounds.
GisResult<AffineTransform> transform_from_bounds(const Bounds& bounds, std::uint32_t width, std::uint32_t height);
// All four values finite and top > bottom, and left < right unless
// `allow_antimeridian` (a longitude span crossing the antimeridian may have
// left ≥ right). Returns the bounds unchanged.
GisResult<Bounds> validate_bounds_tuple(const Bounds& bounds, bool allow_antimeridian);
// The pixel window that covers the bounds, snapped outwards to whole pixels
// and, unless `boundless`, clipped to the raster.
GisResult<BoundsWindow> window_from_bounds(const RasterInfo& info, const Bounds& bounds, bool boundless);

}  // namespace qv::geo::gis::affine
