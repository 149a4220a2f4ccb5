// How two raster grids differ, as warnings: the alignment and grid checks
// report these instead of a yes or no, so callers see what to fix.
#pragma once

#include <vector>

#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::warp {

// Exact comparisons (no tolerance; a NaN coefficient never matches), in
// this order: "shape_mismatch", "transform_mismatch",
// "resolution_mismatch", "bounds_mismatch", "nodata_mismatch" (two NaN
// nodata values match). CRS and dtypes are compared elsewhere.
std::vector<gis::RasterWarning> alignment_diagnostics(const gis::RasterInfo& source, const gis::RasterInfo& target);

}  // namespace qv::geo::warp
