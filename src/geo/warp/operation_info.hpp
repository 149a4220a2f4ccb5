// The RasterInfo that describes an operation's result (a resampled,
// aligned or reprojected raster, or a window read as a raster of its own):
// the template's path, band count and layout, the new size, grid, CRS and
// dtype, and warnings re-derived for the result alone.
#pragma once

#include <cstdint>
#include <optional>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::warp {

// Without a CRS the template's WKT and authority are kept; with one, they
// are the CRS's. Warnings, each at most once and in this order:
// "rotated_or_sheared_transform", "per_band_nodata_mismatch",
// "missing_crs", "missing_transform", "not_georeferenced"; the template's
// own warnings are not carried over. Never fails.
gis::RasterInfo operation_info(const gis::RasterInfo& source, std::uint32_t width, std::uint32_t height,
                               const std::optional<gis::AffineTransform>& transform,
                               std::optional<crs::CrsSpec> crs, gis::DType dtype);

}  // namespace qv::geo::warp
