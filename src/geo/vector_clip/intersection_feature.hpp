// One output feature of intersect: the geometry two features share with
// the properties of both, names present on both sides told apart by a
// suffix per side.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_clip {

// (left suffix, right suffix), used exactly as given.
using SuffixPair = std::pair<std::string, std::string>;

// {"geometry", "properties", "type": "Feature"} and nothing else of the
// inputs (no "id", no "bbox"). The properties: the left-only names, then
// the right-only ones, each under its own name, then every shared name as
// name + left suffix (left value) and name + right suffix (right value),
// each group in ascending byte order. Both features need an object
// "properties" (left checked first; else InvalidGeometry "invalid_geometry:
// Feature properties must be an object"); a generated name already present
// fails with InvalidArgument "property_collision: generated property key
// {key} already exists" rather than overwriting.
gis::GisResult<nlohmann::json> intersection_feature(const nlohmann::json& left, const nlohmann::json& right,
                                                    nlohmann::json geometry, const SuffixPair& suffixes);

}  // namespace qv::geo::vector_clip
