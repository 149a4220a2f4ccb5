// TEMPORARY: stand-ins for helpers the vector reader is about to provide
// (warning_once, the extent of a geometry, the union of extents). They are
// replaced by the reader's own once it lands; nothing else should use them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::gis {

void stand_in_warning_once(std::vector<RasterWarning>& warnings, std::string_view code, std::string_view message,
                           std::string_view field);
// Smaller minima, larger maxima; a NaN operand gives way to the other.
Bounds stand_in_bounds_union(const Bounds& a, const Bounds& b);
// The extent of the positions in a "coordinates" value (x, y of every
// array whose first two elements are numbers, non-finite ones skipped).
std::optional<Bounds> stand_in_coordinate_bounds(const nlohmann::json& coordinates);

}  // namespace qv::gis
