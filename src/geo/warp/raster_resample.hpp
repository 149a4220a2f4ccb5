// Resampling within one CRS: an in-memory array to another shape, or a
// raster read from a file to another shape or resolution over the same
// extent. The result carries its own metadata and no diagnostics.
#pragma once

#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/resample_target.hpp"
#include "geo/gis/resampling_method.hpp"
#include "geo/warp/grid_budget.hpp"
#include "geo/warp/operation_result.hpp"

namespace qv::geo::warp {

// An array has no grid: a resolution is MissingTransform "missing_transform:
// array sources need an affine transform for resolution targets", a shape
// with a zero InvalidShape "target shape must be positive", more than 65535
// bands InvalidShape "array shape is too large for raster metadata". The
// result has no path, transform, CRS or nodata.
GridResult<RasterOperationResult> resample_array(const gis::RasterArray& array, const gis::ResampleTarget& target,
                                                 gis::ResamplingMethod method);

// A resolution needs a north-up transform and sets the pixel counts only
// (target_size.hpp); a shape scales the transform's axes, rotation
// included. The source's CRS and nodata are kept.
GridResult<RasterOperationResult> resample_raster(const gis::RasterInfo& info, const gis::RasterArray& array,
                                                  const gis::ResampleTarget& target, gis::ResamplingMethod method);

}  // namespace qv::geo::warp
