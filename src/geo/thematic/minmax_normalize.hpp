// Min-max normalisation: the valid cells rescaled onto 0…1 by the smallest
// and largest valid value, every other cell NaN, in 32-bit floats.
#pragma once

#include <string_view>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/thematic/raster_stats.hpp"

namespace qv::geo::thematic {

// Only "minmax", byte for byte; anything else is InvalidArgument
// "unsupported_option: normalize_raster supports only method='minmax'".
gis::GisResult<void> check_normalize_method(std::string_view method);

// Both bounds finite and low strictly below high; otherwise InvalidArgument
// "invalid_argument: clip must be finite and ordered as (min, max)".
gis::GisResult<ClipRange> clip_range(double low, double high);

// The float32 array of (value − min) / (max − min) on valid cells (0 on all
// of them when every valid value is the same) and NaN elsewhere, shaped
// (bands, height, width).
gis::GisResult<gis::RasterArray> minmax_array(const Stats& stats, std::size_t bands, std::size_t height, std::size_t width);

}  // namespace qv::geo::thematic
