// The EPSG projected coordinate systems with built-in definitions: the
// WGS 84 UTM zones and a curated few (2154, 3395, 3857, 5041, 5042, 5070).
// Geographic codes such as 4326 are not projections and are not listed.
#pragma once

#include <cstdint>
#include <optional>

#include "geo/projection/projection_definition.hpp"

namespace qv::geo::projection {

inline constexpr double kWgs84SemiMajor = 6378137.0;
inline constexpr double kWgs84Flattening = 0.0033528106647474805;  // 1/298.257223563
inline constexpr double kGrs80Flattening = 0.003352810681182319;   // 1/298.257222101

std::optional<ProjectionDefinition> epsg_projection_definition(std::uint32_t code);

}  // namespace qv::geo::projection
