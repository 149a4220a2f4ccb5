// What True means in a boolean mask. The masking functions never guess it:
// a mask crosses the Python boundary only together with the name of its
// polarity, so a mask made by one convention is not read by another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::rasterize {

// True marks a valid pixel, a cell covered by the geometries, or a cell no
// geometry covers. The order is that of the names.
enum class MaskPolarity : std::uint8_t { TrueValid, TrueInside, TrueOutside };

// "true_valid", "true_inside" or "true_outside".
std::string_view mask_polarity_name(MaskPolarity polarity) noexcept;

// A mask made from geometries is "true_inside" or "true_outside", matched
// exactly; any other text is InvalidArgument "mask_polarity_explicit:
// mask_polarity must be 'true_inside' or 'true_outside'".
gis::GisResult<MaskPolarity> geometry_mask_polarity(std::string_view text);

// A mask applied to a raster may carry any of the three names, matched
// exactly; none at all, or another text, is InvalidArgument
// "mask_polarity_explicit: mask_polarity must be explicit: 'true_valid',
// 'true_inside', or 'true_outside'".
gis::GisResult<MaskPolarity> mask_raster_polarity(const std::optional<std::string>& text);

}  // namespace qv::geo::rasterize
