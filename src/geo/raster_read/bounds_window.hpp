// The pixel window of world bounds on a raster, with the CRS the caller
// gave for the bounds checked against the raster's. Bounds are never
// reprojected: a CRS that differs is refused, bounds without one are taken
// to be in the raster's CRS.
#pragma once

#include <optional>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::raster_read {

// With a CRS: MissingCrs "missing_crs: raster has no CRS metadata" for a
// raster without one, CrsMismatch "crs_mismatch: bounds CRS does not match
// raster CRS" when they differ; then affine::window_from_bounds.
gis::GisResult<gis::affine::BoundsWindow> window_for_bounds(const gis::RasterInfo& info, const gis::Bounds& bounds,
                                                            const std::optional<crs::CrsSpec>& bounds_crs,
                                                            bool boundless);

}  // namespace qv::geo::raster_read
