// Which values a raster of each sample type can hold, for everything a burn
// writes (fill, burn values, merged sums) and for nodata: a value that does
// not fit is refused before any cell holds it, so converting the burned grid
// to the output type never rounds or clamps.
#pragma once

#include <string_view>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"

namespace qv::geo::rasterize {

// Integer types: finite, integral (truncation leaves it unchanged; -0 is 0)
// and in range. float32: NaN, or finite up to the largest finite 32-bit
// float in magnitude. float64: NaN or finite. Infinities never fit.
bool dtype_accepts(gis::DType dtype, double value) noexcept;

// InvalidArgument "invalid_argument: fill value 300 does not fit uint8",
// the name and the value's shortest plain decimal text filled in.
gis::GisResult<void> validate_value_for_dtype(gis::DType dtype, std::string_view name, double value);
// InvalidNodata "invalid_nodata: nodata value -1 does not fit uint8".
gis::GisResult<void> validate_nodata_for_dtype(gis::DType dtype, double value);

}  // namespace qv::geo::rasterize
