// One geometry type name for a GeoJSON geometry or a feature list, read from
// the JSON values themselves (no geometry is built), so that malformed input
// is named rather than refused.
#pragma once

#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv::geo::vector_summary {

// The "type" of a geometry ("Point" ... "MultiPolygon",
// "GeometryCollection") when its "coordinates" (or "geometries") array has
// at least one element; "Empty" for null and for an empty or missing array;
// "Unknown" for anything else (no "type" text, another spelling).
std::string geometry_type_from_value(const nlohmann::json& geometry);

// "Empty" for no features; otherwise the one name all features' "geometry"
// members share ("Empty" for a feature that is no object or has none), or
// "Mixed" when they differ.
std::string geometry_type_for_features(std::span<const nlohmann::json> features);

}  // namespace qv::geo::vector_summary
