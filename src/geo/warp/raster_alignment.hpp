// Alignment of a raster onto another raster's grid in the same CRS, and the
// report of how two grids differ. Reprojection is raster_reprojection.hpp:
// alignment never changes the CRS.
#pragma once

#include <vector>

#include "foundation/core/result.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/gis/resampling_method.hpp"
#include "geo/warp/grid_budget.hpp"
#include "geo/warp/operation_result.hpp"

namespace qv::geo::warp {

// Class codes cannot be blended: a categorical source with bilinear is
// InvalidArgument "categorical_resampling_requires_nearest: categorical
// rasters require nearest resampling". Checked before the source is read.
Result<void, gis::GisError> check_categorical_method(bool categorical, gis::ResamplingMethod method);

// The CRS the metadata records, or MissingCrs "missing_crs: raster has no
// CRS metadata".
gis::GisResult<crs::CrsSpec> recorded_crs(const gis::RasterInfo& info);

// In order: both CRSs recorded and equivalent (CrsMismatch "crs_mismatch:
// align_raster_to does not reproject rasters"), a source transform that can
// be inverted, a target transform; then the source sampled onto the target
// grid. The diagnostics say how the grids differed (none when they match).
GridResult<RasterOperationResult> align_raster(const gis::RasterInfo& info, const gis::RasterArray& array,
                                               const gis::RasterInfo& target, gis::ResamplingMethod method);

// "crs_mismatch" (field "crs") when one raster lacks a CRS or they are not
// equivalent, then alignment_diagnostics without "nodata_mismatch" unless
// nodata is compared. Empty when the grids are compatible.
std::vector<gis::RasterWarning> grid_differences(const gis::RasterInfo& left, const gis::RasterInfo& right,
                                                 bool compare_nodata);

}  // namespace qv::geo::warp
