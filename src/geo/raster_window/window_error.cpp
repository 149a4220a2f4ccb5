/*
 * Sorts a failed window read by its error kind first, and consults the shared slot, under its
 * mutex, only for the kinds that do not settle the matter by themselves.
 */
#include "geo/raster_window/window_error.hpp"

#include <mutex>

namespace qv::geo::raster_window {

WindowErrorDecision classify_window_error(gis::GisError error, RangeErrorSlot& slot) {
    using Kind = gis::GisError::Kind;
    if (error.kind() == Kind::InvalidArgument || error.kind() == Kind::InvalidBounds) return error;
    if (error.kind() == Kind::BackendUnavailable) return RangeFallback{"unsupported_layout"};
    std::lock_guard lock(slot.mutex);
    if (!slot.error) return error;
    if (slot.error->kind() == cog::CogError::Kind::InvalidRangeResponse) return RangeFallback{"invalid_range_response"};
    return RangeFallback{"range_not_supported"};
}

}  // namespace qv::geo::raster_window
