// The extent of GeoJSON geometries and feature lists (min x, min y, max x,
// max y), absent where nothing holds a usable position.
#pragma once

#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "geo/gis/affine_transform.hpp"

namespace qv::geo::vector_read {

// Null and non-objects: none. A "GeometryCollection": the union of its
// "geometries" members' bounds (nested collections included). Any other
// object: the positions of its "coordinates" (collect_coordinate_bounds).
std::optional<gis::Bounds> geometry_bounds(const nlohmann::json& geometry);

// The union of geometry_bounds of the "geometry" member of every feature
// that is an object and has one.
std::optional<gis::Bounds> bounds_for_features(std::span<const nlohmann::json> features);

}  // namespace qv::geo::vector_read
