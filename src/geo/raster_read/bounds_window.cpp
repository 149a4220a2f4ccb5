/*
 * Compares CRSs before any window arithmetic, so a mismatch is reported ahead of whatever the
 * affine step would say about the bounds.
 */
#include "geo/raster_read/bounds_window.hpp"

namespace qv::geo::raster_read {

gis::GisResult<gis::affine::BoundsWindow> window_for_bounds(const gis::RasterInfo& info, const gis::Bounds& bounds,
                                                            const std::optional<crs::CrsSpec>& bounds_crs,
                                                            bool boundless) {
    // Without a bounds CRS the raster's own is not even looked up, so a raster lacking CRS
    // metadata still works here.
    if (bounds_crs) {
        const auto raster_crs = crs::CrsSpec::from_raster_info(info);
        if (!raster_crs) return gis::fail(gis::GisError::missing_crs("missing_crs: raster has no CRS metadata"));
        if (!bounds_crs->equivalent_to(*raster_crs)) {
            return gis::fail(gis::GisError::crs_mismatch("crs_mismatch: bounds CRS does not match raster CRS"));
        }
    }
    return gis::affine::window_from_bounds(info, bounds, boundless);
}

}  // namespace qv::geo::raster_read
