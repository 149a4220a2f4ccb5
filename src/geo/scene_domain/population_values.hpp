// Population rasters: counts or densities, which cannot be negative, and
// their rescaling to the range 0 to 1 over all bands together.
#pragma once

#include <string_view>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"

namespace qv::geo::scene_domain {

// InvalidArgument "invalid_argument: population values must be
// non-negative" at the first value below 0 (NaN and -0.0 pass).
gis::GisResult<void> check_population_values(const gis::RasterArray& array);

// "minmax" is the one rescaling there is; any other text, letter case
// included, is InvalidArgument 'unsupported_option: unsupported population
// normalization "MinMax"'.
gis::GisResult<void> check_population_normalization(std::string_view name);

// (v - min) / (max - min) in doubles, rounded to float32, with min and max
// over the non-NaN values. NaN cells stay NaN; when every other cell holds
// the same value (or there is none) they become 0.
gis::GisResult<gis::RasterArray> minmax_normalized_f32(const gis::RasterArray& array);

}  // namespace qv::geo::scene_domain
