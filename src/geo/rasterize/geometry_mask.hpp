// A boolean mask of the cells a vector source covers on a target grid: the
// burn of rasterisation with a fixed value, then the polarity the caller
// asked for, stated in the result so that no reader has to guess it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"
#include "geo/rasterize/mask_polarity.hpp"

namespace qv::geo::rasterize {

struct GeometryMaskResult {
    gis::RasterInfo info;                  // one uint8 band without nodata, on the target's grid
    std::vector<std::uint8_t> mask;   // height·width flags (0 or 1), row-major
    std::vector<gis::RasterWarning> warnings;
    std::uint64_t true_count = 0;
    std::uint64_t false_count = 0;
    MaskPolarity polarity = MaskPolarity::TrueInside;  // what True means in `mask` as returned
};

// In this order: the polarity text (geometry_mask_polarity), the target
// grid, the vector source, the CRS agreement, the burn (centre rule, or
// every touched cell under `all_touched`), the output description. The mask
// is True on covered cells, negated for "true_outside" and negated again
// for `invert`; the polarity reported is "true_outside" when exactly one of
// the two holds. One warning "mask_polarity_explicit" always accompanies it.
gis::GisResult<GeometryMaskResult> geometry_mask(const nlohmann::json& source, const gis::RasterInfo& target, bool invert,
                                                 bool all_touched, std::string_view polarity);

}  // namespace qv::geo::rasterize
