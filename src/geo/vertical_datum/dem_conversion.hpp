// Orthometric (EGM96) DEM heights to ellipsoidal heights over a raster in
// EPSG:4326 degrees, sampled at pixel centres with row 0 at the top.
//
// A full synthesis costs 7381 Legendre terms per point; a raster's rows share
// their latitude and its columns their longitude, so the series is collapsed
// to one sum per order once per row (Legendre functions, radial and gravity
// factors; once per row of each 2048-column tile on wider rasters, which
// bounds the column tables' memory) and cos/sin of m*lambda are computed once
// per column. A pixel then costs one sum of 2 x 121 products. Results equal the per-point synthesis to
// rounding (well below a nanometre).
#pragma once

#include <cstddef>
#include <span>

#include "foundation/core/error.hpp"

namespace qv::geo::vertical_datum {

struct GeographicBounds {
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;
    double top = 0.0;
};

// Valid when |bottom| <= 90, |top| <= 90, top > bottom, left < right and both
// finite; else InvalidArgument "invalid_bounds: expected (left, bottom,
// right, top) EPSG:4326 degrees, got (L, B, R, T)".
Result<void> check_dem_bounds(const GeographicBounds& bounds);

// Adds the undulation at each pixel centre to `heights`, `rows` x `cols`
// values in row-major order, in place. NaN heights stay NaN. Runs without
// any lock of its own; the caller owns `heights` for the whole call.
Result<void> add_geoid_to_dem(std::span<double> heights, std::size_t rows, std::size_t cols,
                              const GeographicBounds& bounds);

}  // namespace qv::geo::vertical_datum
