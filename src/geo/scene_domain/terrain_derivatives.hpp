// Shading layers of an elevation raster on its own grid: the slope in
// degrees and a hillshade lit from the north-west at 45 degrees, both from
// central differences whose divisor is the distance they actually span (one
// cell on the border, two inside). Cell sizes come from the affine
// transform; in a geographic CRS they are turned into metres at each row's
// latitude, since heights are metres.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/projection/ellipsoid.hpp"

namespace qv::geo::scene_domain {

// The ellipsoid a CRS measures longitude and latitude on, when it is
// geographic: WGS 84 for EPSG geographic codes (4000-4999; the engine knows
// no other Earth ellipsoid for them) and geographic WGS 84 WKT, the body's
// own for the IAU geographic codes; none for projected and unknown CRSs.
std::optional<geo::projection::Ellipsoid> geographic_ellipsoid(const geo::crs::CrsSpec& crs);

struct TerrainGrid {
    std::span<const double> heights;  // the first band, row by row
    std::size_t rows = 0;
    std::size_t cols = 0;
    gis::AffineTransform transform;
    // Set for a geographic CRS: cell sizes in metres at each row's latitude.
    std::optional<geo::projection::Ellipsoid> geographic;
    // The band's nodata as its samples hold it (a NaN nodata marks NaN
    // samples): no height at all, never a height to take differences of.
    std::optional<double> nodata;
};

// Degrees from 0 to 90 as float32, shape (1, rows, cols). NaN samples give
// NaN slopes at the neighbours whose differences span them. With a nodata
// value, every cell whose 3 x 3 window (clamped at the border) holds a
// nodata sample is NaN, as gdaldem leaves such cells: a missing height is
// not a cliff.
gis::GisResult<gis::RasterArray> slope_array(const TerrainGrid& grid);

// Grey values 255 · max(0, sin 45° cos s + cos 45° sin s cos(315° − aspect)),
// rounded half away from zero, as uint8, shape (1, rows, cols); flat ground
// is 180, a NaN slope 0, and 0 too (gdaldem's nodata of a hillshade)
// wherever the slope's window touches a nodata sample. The aspect is the compass direction the ground
// falls toward, with north taken from the transform's row direction.
gis::GisResult<gis::RasterArray> hillshade_array(const TerrainGrid& grid);

}  // namespace qv::geo::scene_domain
