// GeoJSON text as one JSON value of the geospatial layer's value model
// (members in byte order of their names, the last of repeated names kept,
// integers and floating-point numbers told apart).
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_read {

// Arrays and objects of a GeoJSON text may nest this many levels.
inline constexpr std::size_t kMaxGeoJsonNesting = 128;

// Exactly one value with only white space around it. Refusals are
// InvalidArgument "invalid_geometry: invalid GeoJSON document: " and the
// reader's text, which names the line and column; deeper nesting is refused
// before any value is built.
gis::GisResult<nlohmann::json> parse_geojson_text(std::string_view text);

// The same reading for JSON documents of other kinds (a CityJSON model
// beside GeoJSON, say), whose refusals begin with `refusal_prefix` instead.
gis::GisResult<nlohmann::json> parse_json_document(std::string_view text, std::string_view refusal_prefix);

// The reader's text of a refusal without its
// "[json.exception.parse_error.101] " tag, which says nothing to the person
// reading the message.
std::string_view json_reader_text(std::string_view what);

}  // namespace qv::geo::vector_read
