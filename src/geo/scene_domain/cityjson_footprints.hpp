// Building footprints of a CityJSON city model as GeoJSON Polygon features:
// one closed ring per building, from the first ring of its first geometry,
// in the model's own (unknown) coordinate system.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::scene_domain {

// The first array, in document order, whose members are all non-negative
// integers (an empty one included): the outer ring of the first surface of
// a MultiSurface, of the first shell of a Solid, and so on. None for a
// value that is not an array or holds no such array. Walked without
// recursion, so nesting depth costs heap.
std::optional<std::vector<std::uint64_t>> first_index_ring(const nlohmann::json& boundaries);

// One {"geometry": Polygon, "properties": attributes + "id", "type":
// "Feature"} per "Building" or "BuildingPart" city object, in ascending
// byte order of the identifiers. Integer vertices are scaled and translated
// by the model's "transform" when it has one. Refusals are InvalidArgument
// "unsupported_layout: CityJSON ...".
gis::GisResult<std::vector<nlohmann::json>> cityjson_building_features(const nlohmann::json& document);

}  // namespace qv::geo::scene_domain
