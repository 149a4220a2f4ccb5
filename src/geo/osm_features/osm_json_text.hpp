// Overpass answers and cached payloads arrive as JSON text: from the network,
// from a caller's cache dict or as a str handed to the parser. All of them
// are decoded here, with one nesting limit and one wording of the failure.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::osm_features {

// The decoded value, or InvalidArgument "malformed_payload: invalid OSM
// JSON: " and the decoder's text (a nesting deeper than the engine's JSON
// limit is refused so, before parsing).
gis::GisResult<nlohmann::json> decode_osm_json(std::string_view text);

}  // namespace qv::geo::osm_features
